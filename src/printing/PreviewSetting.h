#pragma once
// The settings extension that remembers the print preview: its window placement
// ("PreviewMaximized", "PreviewWin...") and its resolution ("PreviewDPI").

#include "base/Environ.h"

class TEnvPreviewerExt : public TEnvWindowSetting {
    VREL_CLASS(TEnvPreviewerExt, TEnvWindowSetting)
public:
    TEnvPreviewerExt();

    // A resolution that cannot be read gives the screen's pixels per inch.
    void LoadFromRegistry(Registry& registry) override;
    // Registry errors are ignored.
    void SaveToRegistry(Registry& registry) override;

    static qint32 ScreenDpi();

    qint32 PreviewDPI;
};

// The preview settings the preview window starts from and stores into; none by default, and
// then the window opens at the screen's resolution and remembers nothing. The extension
// must outlive its installation.
void InstallPreviewerSettings(TEnvPreviewerExt* settings);
TEnvPreviewerExt* InstalledPreviewerSettings();
