#pragma once
// Applications of the desktop as its .desktop files describe them, and the applications the
// desktop associates with a file type, read from the files themselves (mimeapps.list and the
// applications folders) so that it works without a desktop session or its tools.
//
// A command is never run through a shell: the Exec line is split into arguments by the desktop
// entry's own quoting rules, and the files are put in as whole arguments.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class DesktopEntry {
public:
    // An application entry: the [Desktop Entry] group, Type=Application, an Exec line, not
    // Hidden, and a TryExec (when given) that can be found. Nothing for anything else, and for
    // files over 1 MiB.
    static std::optional<DesktopEntry> read(const QString& file);

    const QString& file() const { return m_file; }
    // The name in the locale's language when the entry has one.
    const QString& name() const { return m_name; }
    const QString& exec() const { return m_exec; }
    const QString& workingDirectory() const { return m_path; }
    const QStringList& mimeTypes() const { return m_mimeTypes; }

    // The command lines that open the files: one with all of them for %F or %U, one per file
    // for %f or %u, one without them when the line names none. Nothing when the line is
    // malformed (an open quote, an unknown field code, %F or %U inside an argument) or its
    // program cannot be found.
    std::optional<QList<QStringList>> commandLines(const QStringList& files) const;

    struct ExecArg {
        QString text;
        bool quoted = false;  // a quoted argument keeps "%" as plain text
        bool operator==(const ExecArg&) const = default;
    };
    // Splits an Exec value (its general escapes already undone) into arguments: blanks
    // separate them, double quotes group them, and inside quotes a backslash takes the next
    // of '"', '`', '$' and '\\' literally. Nothing for an open quote or a stray backslash.
    static std::optional<QList<ExecArg>> splitExec(const QString& exec);

private:
    QString m_file;
    QString m_name;
    QString m_exec;
    QString m_path;
    QString m_icon;
    QStringList m_mimeTypes;
};

namespace MimeApps {
// The applications for a MIME type (and the types it derives from), the default first, as
// mimeapps.list and the applications' own MimeType lines give them.
QList<DesktopEntry> applicationsFor(const QString& mimeType);
// The .desktop file of a desktop file id ("org.example.App.desktop", with "-" standing for
// a subfolder); empty when no applications folder holds it.
QString fileOfId(const QString& id);
} // namespace MimeApps
