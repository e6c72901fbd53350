#include "printing/PreviewSetting.h"

#include <QGuiApplication>
#include <QScreen>

namespace {
const QString DpiName = QStringLiteral("PreviewDPI");
TEnvPreviewerExt* g_installed = nullptr;
}

TEnvPreviewerExt::TEnvPreviewerExt()
    : TEnvWindowSetting(QStringLiteral("PreviewMaximized"), QStringLiteral("PreviewWin")), PreviewDPI(ScreenDpi())
{
}

qint32 TEnvPreviewerExt::ScreenDpi()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? qint32(std::lround(screen->logicalDotsPerInch())) : 96;
}

void TEnvPreviewerExt::LoadFromRegistry(Registry& registry)
{
    TEnvWindowSetting::LoadFromRegistry(registry);
    try {
        PreviewDPI = registry.ReadInteger(DpiName);
    } catch (const Exception&) {
        PreviewDPI = ScreenDpi();
    }
}

void TEnvPreviewerExt::SaveToRegistry(Registry& registry)
{
    TEnvWindowSetting::SaveToRegistry(registry);
    try {
        registry.WriteInteger(DpiName, PreviewDPI);
    } catch (const Exception&) {
    }
}

void InstallPreviewerSettings(TEnvPreviewerExt* settings) { g_installed = settings; }
TEnvPreviewerExt* InstalledPreviewerSettings() { return g_installed; }
