#pragma once
// The first start for a user: whenever the marker in the user's registry does not match, the
// program makes the user's data folder (in the documents folder), records the seven data paths,
// copies the sample data that lies beside the program into the data folder without touching the
// files the user already has, registers the design-file type with the desktop, and writes the
// marker. A small progress window shows how far the copy got.
//
// The design-file type is registered for the user only, in the desktop's own files:
//   $XDG_DATA_HOME/mime/packages/vrel.xml     application/x-vrel-design: *.vtd, "J&X-DT" at 0
//   $XDG_DATA_HOME/applications/vrel.desktop  runs the program with the file
//   $XDG_DATA_HOME/icons/hicolor/64x64/apps/vrel.png
//   $XDG_CONFIG_HOME/mimeapps.list            the program as the type's default application
// then update-mime-database and update-desktop-database are run when they are installed.

#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QProgressBar;

// The small window shown while the sample data is copied.
class TFirstProcMessageForm : public QWidget {
public:
    TFirstProcMessageForm();

    QProgressBar* ProgressBar() const { return m_progressBar; }

private:
    QProgressBar* m_progressBar;
    QLabel* m_label;
};

// Runs the first-run check and setup; a failure is shown to the user. Answers false when the
// setup failed (the marker is then not written, so the next start tries again).
bool RunFirstProc();

// Whether the user's data is still to be set up: the stored marker differs from the one the
// setup writes (or there is none).
bool FirstProcDue();

// Always answers true; sets the user's data up when the stored marker differs. Raises what the
// setup raised, after the progress window went and the cursor came back.
bool CheckFirstProc();

// The marker the registry holds once the setup is done (96 hexadecimal digits).
QString FirstProcMarker();

// The user's data folder: "VistrelⅡ" in the documents folder, or in the home folder when the
// desktop names no documents folder.
QString GetDefaultDataFolder();

// The setup proper: the data folder (made with the folders above it; raises EFCreateError
// "<folder>が作成できません" when that fails), the data paths, the copy and the file type.
void SetUpDataFolders();

// Walks source for the entries matching mask ("*.*": every entry), copying every file that the
// destination lacks and making the folders it lacks, or only counting with countOnly. Answers
// the number of files met, copied or not. Links to folders are not followed, and a source folder
// that is the destination itself is not entered, so the walk cannot loop.
int CopyDataFolder(const QString& destination, const QString& source, const QString& mask, bool countOnly);

// Copies one file, keeping its modification time. Raises EFOpenError "<source>がオープンできません"
// or EFCreateError "<destination>が作成できません".
void CopyDataFile(const QString& destination, const QString& source);

// The progress window: Show creates and shows it, Hide frees it; the first Step sets the
// bar's maximum, later ones advance it.
void ShowFirstProcMessage();
void HideFirstProcMessage();
void StepFirstProcMessage(int n);
// The progress window while it exists, else nullptr.
TFirstProcMessageForm* FirstProcMessageForm();

// The design-file type's files for the desktop, for the program at programPath. Each file is
// written on its own; one that cannot be written is skipped.
void RegisterDesignFileType(const QString& programPath);

// The texts of the desktop's files, and the merge into mimeapps.list (other lines kept; the
// type's line replaced or added to [Default Applications]).
QByteArray DesignMimePackage();
QByteArray DesignDesktopEntry(const QString& programPath);
QByteArray MergeDefaultApplication(const QByteArray& mimeappsList, const QString& mimeType, const QString& desktopFile);
