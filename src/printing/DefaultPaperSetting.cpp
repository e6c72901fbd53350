#include "printing/DefaultPaperSetting.h"

namespace {
const QString GroupName = QStringLiteral("DefaultPaperGroup");
const QString PaperName = QStringLiteral("DefaultPaperName");
}

void TEnvPaperExt::LoadFromRegistry(Registry& registry)
{
    try {
        DefaultPaperGroup = registry.ReadString(GroupName);
        DefaultPaperName = registry.ReadString(PaperName);
    } catch (const Exception&) {
    }
}

void TEnvPaperExt::SaveToRegistry(Registry& registry)
{
    try {
        registry.WriteString(GroupName, DefaultPaperGroup);
        registry.WriteString(PaperName, DefaultPaperName);
    } catch (const Exception&) {
    }
}
