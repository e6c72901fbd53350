/*
 * Ties the settings object to its registry key and gives the data paths their stored names and
 * dialog captions, both lists in the order of the Path enum.
 */
#include "app/VrelEnviron.h"

TVrelPathSettings::TVrelPathSettings()
    : TEnvPathSettings({QStringLiteral("MyCard"), QStringLiteral("Template"), QStringLiteral("Design"),
                        QStringLiteral("Illust"), QStringLiteral("Pattern"), QStringLiteral("Title"),
                        QStringLiteral("MyIllust")})
{
}

QString TVrelPathSettings::Caption(int index)
{
    // Built once, on the first call; an entry's position must match the constructor's list.
    static const QStringList captions = {
        QStringLiteral("データ・パス"),         QStringLiteral("テンプレートパス"),
        QStringLiteral("デザイン・データパス"), QStringLiteral("イラスト・データパス"),
        QStringLiteral("パターン・データパス"), QStringLiteral("タイトル・データパス"),
        QStringLiteral("ユーザーイラスト・データパス"),
    };
    // With seven captions, index 6 is the last; -1 or PathCount gives a null string.
    return index >= 0 && index < captions.size() ? captions[index] : QString();
}

TVrelEnviron::TVrelEnviron()
{
    SetBaseKey(BaseKey());
    SetPathSettings(std::make_unique<TVrelPathSettings>());
}

QString TVrelEnviron::BaseKey()
{
    return QStringLiteral("Software\\Korvane Brisel\\VistrelⅡ\\1.0");
}
