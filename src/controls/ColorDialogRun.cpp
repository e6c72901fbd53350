/*
 * Wraps the shared colour prompt with loading and saving of the custom colour file, whose path is
 * rebuilt on each use from one folder text held for the whole process.
 */
#include "controls/ColorDialogRun.h"

#include "base/Helpers.h"
#include "platform/CustomColorFile.h"
#include "platform/UserPrompts.h"

namespace {
QString& folderText()
{
    // Constructed on the first call, so the folder can be set or read whatever the order of static
    // initialisation.
    static QString folder;
    return folder;
}
} // namespace

void SetCustomColorFolder(const QString& folder) { folderText() = folder; }
QString CustomColorFolder() { return folderText(); }
QString CustomColorFilePath() { return JoinPath(folderText(), QStringLiteral("_CUSTUM.COL")); }

bool RunCustomColorDialog(quint32 initial, const std::function<void(quint32)>& apply)
{
    const QString path = CustomColorFilePath();
    UserPrompts::CustomColors colors = CustomColorFile::load(path);
    const std::optional<quint32> chosen = UserPrompts::instance().colorDialog(initial, colors);
    if (chosen)
        apply(*chosen);
    CustomColorFile::save(path, colors);
    return chosen.has_value();
}
