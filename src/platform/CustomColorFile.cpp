/*
 * Loads and saves the sixteen custom colours as text, the letter A to P in each key giving the
 * slot. Loading passes over what it cannot read, while saving throws on failure.
 */
#include "platform/CustomColorFile.h"

#include "platform/Exception.h"

#include <QFile>
#include <QSaveFile>

namespace CustomColorFile {

UserPrompts::CustomColors load(const QString& path)
{
    UserPrompts::CustomColors colors{};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return colors;
    // The file is a handful of short lines; anything much longer is not ours.
    const QByteArray data = file.read(64 * 1024);
    for (QByteArray line : data.split('\n')) {
        line = line.trimmed();
        // The shortest valid line is "ColorA=" and one digit, eight characters; the size test also
        // keeps at(5) and at(6) inside the line.
        if (line.size() < 8 || !line.startsWith("Color") || line.at(6) != '=')
            continue;
        const char key = line.at(5);
        if (key < 'A' || key > 'P')
            continue;
        const QByteArray digits = line.mid(7);
        if (digits.isEmpty() || digits.size() > 8)
            continue;
        bool ok = false;
        const uint value = digits.toUInt(&ok, 16);
        if (ok)
            colors[size_t(key - 'A')] = quint32(value);
    }
    return colors;
}

void save(const QString& path, const UserPrompts::CustomColors& colors)
{
    QByteArray text;
    for (int i = 0; i < 16; ++i) {
        if (!colors[size_t(i)])
            continue;
        text += "Color";
        text += char('A' + i);
        text += '=';
        // 0xFF is written as "0000FF".
        text += QByteArray::number(*colors[size_t(i)], 16).toUpper().rightJustified(6, '0');
        text += "\r\n";
    }
    // QSaveFile replaces the old file only at commit, so a failed write leaves it as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw EFCreateError(path + QStringLiteral("が作成できません"));
}

} // namespace CustomColorFile
