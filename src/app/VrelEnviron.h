#pragma once
// The program's settings object: its registry key and its seven data paths.

#include "base/Environ.h"

// Data paths 0 to 6, stored under "DataPaths" by these value names.
class TVrelPathSettings : public TEnvPathSettings {
    VREL_CLASS(TVrelPathSettings, TEnvPathSettings)
public:
    enum Path { MyCard = 0, Template, Design, Illust, Pattern, Title, MyIllust, PathCount };

    TVrelPathSettings();

    QString GetUserDataPath() const override { return GetPath(MyCard); }
    QString GetUserIllustPath() const override { return GetPath(MyIllust); }

    // The caption of a path in the settings dialog.
    static QString Caption(int index);
};

class TVrelEnviron : public TEnviron {
public:
    TVrelEnviron();

    static QString BaseKey();
};
