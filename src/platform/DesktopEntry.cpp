/*
 * Reads desktop entries, finds the applications for a MIME type and builds the command lines that
 * open files with them. Entries and association lists go through the same group reader, which
 * leaves values escaped; the escapes are resolved when a value is taken out. The search ranks
 * installed desktop file ids by the association lists, strongest first, and reads an entry only
 * when it is needed. An entry keeps its Exec line unsplit until command lines are asked for.
 * Environment and folders are looked at anew in each call, so nothing is cached between calls.
 */
#include "platform/DesktopEntry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMimeDatabase>
#include <QSet>
#include <QStandardPaths>

#include <map>

namespace {

// Larger files are no desktop entries or association lists of ours to read.
constexpr qint64 MaxFileSize = 1 << 20;
// The most applications offered for one type.
constexpr int MaxApplications = 64;

using Group = QHash<QString, QString>;

// The groups of a desktop entry or association file: "[Group]" lines, then "Key=Value" lines;
// comments and blank lines skipped. Keys keep their "[locale]" part.
std::optional<QHash<QString, Group>> readGroups(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly) || f.size() > MaxFileSize)
        return std::nullopt;
    QHash<QString, Group> groups;
    QString current;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            current = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // A line without a key, such as "=x", or ahead of the first group heading is dropped.
        if (eq <= 0 || current.isEmpty())
            continue;
        const QString key = line.left(eq).trimmed();
        // The first of a repeated key counts.
        if (!groups[current].contains(key))
            groups[current].insert(key, line.mid(eq + 1).trimmed());
    }
    return groups;
}

// The escapes of a string value: \s \n \t \r \\.
QString unescape(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (value[i] != QLatin1Char('\\') || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const QChar c = value[++i];
        switch (c.unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case '\\': out += QLatin1Char('\\'); break;
        // An unknown escape keeps its backslash, so "\q" stays "\q".
        default: out += QLatin1Char('\\'); out += c; break;
        }
    }
    return out;
}

// A list value: items separated by ";" ("\;" is a semicolon in an item).
QStringList listValue(const QString& value)
{
    QStringList items;
    QString item;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // The escaped semicolon has to be recognised while splitting; the other escapes wait until
        // the item is complete. "a;b\;c;" gives "a" and "b;c".
        if (value[i] == QLatin1Char('\\') && i + 1 < value.size() && value[i + 1] == QLatin1Char(';')) {
            item += QLatin1Char(';');
            ++i;
        } else if (value[i] == QLatin1Char(';')) {
            if (!item.trimmed().isEmpty())
                items.append(unescape(item.trimmed()));
            item.clear();
        } else {
            item += value[i];
        }
    }
    // The last item counts even without a closing semicolon.
    if (!item.trimmed().isEmpty())
        items.append(unescape(item.trimmed()));
    return items;
}

// Tries the full locale, then its language, then the plain key: for ja_JP, "Name[ja_JP]",
// "Name[ja]" and "Name". Gives an empty string when none of them is there.
QString localized(const Group& group, const QString& key)
{
    const QString locale = QLocale().name();  // "ja_JP"
    for (const QString& l : {locale, locale.section(QLatin1Char('_'), 0, 0)})
        if (!l.isEmpty() && l != QLatin1String("C"))
            if (const auto it = group.constFind(key + QLatin1Char('[') + l + QLatin1Char(']')); it != group.cend())
                return unescape(*it);
    return unescape(group.value(key));
}

// The absolute folders of a colon-separated variable, in order. The fallback stands in only for an
// unset or empty variable; relative paths are left out.
QStringList envDirs(const char* variable, const QString& fallback)
{
    const QString value = qEnvironmentVariable(variable);
    QStringList dirs;
    for (const QString& d : (value.isEmpty() ? fallback : value).split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(d))
            dirs.append(QDir::cleanPath(d));
    return dirs;
}

// A single folder from the variable, or the fallback below the home folder when the variable is
// unset or relative. The fallback has to begin with "/", as it is simply appended.
QString homeDir(const char* variable, const QString& fallback)
{
    const QString value = qEnvironmentVariable(variable);
    return QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : QDir::homePath() + fallback;
}

// The applications folders, the user's first.
QStringList applicationDirs()
{
    QStringList dirs{homeDir("XDG_DATA_HOME", QStringLiteral("/.local/share")) + QStringLiteral("/applications")};
    for (const QString& d : envDirs("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share")))
        dirs.append(d + QStringLiteral("/applications"));
    return dirs;
}

// The association lists, the strongest first.
QStringList associationFiles()
{
    QStringList dirs{homeDir("XDG_CONFIG_HOME", QStringLiteral("/.config"))};
    dirs += envDirs("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
    dirs += applicationDirs();
    QStringList desktops;
    for (const QString& d : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        desktops.append(d.toLower());
    QStringList files;
    // The folder outranks the desktop: all lists of one folder come before those of the next. With
    // XDG_CURRENT_DESKTOP "One:Two", each folder gives one-mimeapps.list, two-mimeapps.list and
    // then mimeapps.list.
    for (const QString& dir : dirs) {
        for (const QString& d : desktops)
            files.append(dir + QLatin1Char('/') + d + QStringLiteral("-mimeapps.list"));
        files.append(dir + QStringLiteral("/mimeapps.list"));
    }
    return files;
}

// Every desktop file id with its file, the first folder holding an id winning.
QList<std::pair<QString, QString>> installedIds()
{
    QList<std::pair<QString, QString>> result;
    QSet<QString> seen;
    for (const QString& dir : applicationDirs()) {
        QStringList found;
        QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(it.next());
        // Folder iteration has no fixed order. Sorting settles which file wins when two in one
        // folder give the same id, as "a-b.desktop" and "a/b.desktop" do; here the first one wins.
        found.sort();
        for (const QString& file : found) {
            // The id is the path below the applications folder with "-" for "/":
            // "tools/edit.desktop" becomes "tools-edit.desktop".
            QString id = file.mid(dir.size() + 1);
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (!seen.contains(id)) {
                seen.insert(id);
                result.append({id, file});
            }
        }
    }
    return result;
}

} // namespace

// Gives an entry only for an application that has a command line, is not marked hidden and whose
// TryExec program, if named, is there. Callers can't tell these refusals from an unreadable file.
std::optional<DesktopEntry> DesktopEntry::read(const QString& file)
{
    const auto groups = readGroups(file);
    if (!groups)
        return std::nullopt;
    const auto it = groups->constFind(QStringLiteral("Desktop Entry"));
    if (it == groups->cend())
        return std::nullopt;
    const Group& g = *it;
    if (g.value(QStringLiteral("Type")) != QLatin1String("Application") || g.value(QStringLiteral("Exec")).isEmpty()
        || g.value(QStringLiteral("Hidden")) == QLatin1String("true"))
        return std::nullopt;
    // An absolute TryExec is tested as a file; a bare name is searched for in PATH.
    const QString tryExec = unescape(g.value(QStringLiteral("TryExec")));
    if (!tryExec.isEmpty()
        && (QDir::isAbsolutePath(tryExec) ? !QFileInfo(tryExec).isExecutable()
                                          : QStandardPaths::findExecutable(tryExec).isEmpty()))
        return std::nullopt;
    DesktopEntry entry;
    entry.m_file = file;
    entry.m_name = localized(g, QStringLiteral("Name"));
    if (entry.m_name.isEmpty())
        entry.m_name = QFileInfo(file).completeBaseName();
    // This takes off the escapes of the file format only. The quoting of the command line is a
    // second layer, left to splitExec, so four backslashes inside quotes in the file become two
    // here and one in the argument.
    entry.m_exec = unescape(g.value(QStringLiteral("Exec")));
    entry.m_path = unescape(g.value(QStringLiteral("Path")));
    entry.m_icon = unescape(g.value(QStringLiteral("Icon")));
    entry.m_mimeTypes = listValue(g.value(QStringLiteral("MimeType")));
    return entry;
}

// Splits the line at blanks, observing double quotes and backslashes. An open quote, a backslash
// at the end or a line without arguments gives nothing. The field codes stay in the text for
// commandLines.
std::optional<QList<DesktopEntry::ExecArg>> DesktopEntry::splitExec(const QString& exec)
{
    QList<ExecArg> args;
    ExecArg current;
    // inArg is kept apart from the text so that "" still counts as an argument, though an empty
    // one.
    bool inArg = false, inQuotes = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                inQuotes = false;
            } else if (c == QLatin1Char('\\')) {
                if (i + 1 == exec.size())
                    return std::nullopt;
                current.text += exec[++i];
            } else {
                current.text += c;
            }
            continue;
        }
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            if (inArg)
                args.append(std::exchange(current, ExecArg()));
            inArg = false;
        } else if (c == QLatin1Char('"')) {
            inQuotes = true;
            inArg = true;
            // The mark covers the whole argument even if only part of it is in quotes, and
            // commandLines then expands no codes in it.
            current.quoted = true;
        } else if (c == QLatin1Char('\\')) {
            if (i + 1 == exec.size())
                return std::nullopt;
            current.text += exec[++i];
            inArg = true;
        } else {
            current.text += c;
            inArg = true;
        }
    }
    if (inQuotes)
        return std::nullopt;
    if (inArg)
        args.append(current);
    if (args.isEmpty())
        return std::nullopt;
    return args;
}

// Works in two passes: the first finds out how the line takes files, the second builds one command
// line per run. Nothing is returned if any of the runs can't be built, so a caller never gets part
// of the list.
std::optional<QList<QStringList>> DesktopEntry::commandLines(const QStringList& files) const
{
    const auto args = splitExec(m_exec);
    if (!args)
        return std::nullopt;
    // Which file code the line uses: 'F'/'U' all files at once, 'f'/'u' one per run.
    enum class Files { None, Each, All } mode = Files::None;
    for (const ExecArg& a : *args) {
        if (a.quoted)
            continue;
        for (qsizetype i = 0; i + 1 < a.text.size(); ++i) {
            if (a.text[i] != QLatin1Char('%'))
                continue;
            // Stepping past the code keeps "%%f" from being taken for a file code: it is a percent
            // sign followed by "f".
            const QChar code = a.text[++i];
            if (code == QLatin1Char('F') || code == QLatin1Char('U')) {
                // A list of files can't be put inside an argument, so "--files=%F" makes the whole
                // line invalid.
                if (a.text.size() != 2)
                    return std::nullopt;
                mode = Files::All;
            } else if ((code == QLatin1Char('f') || code == QLatin1Char('u')) && mode == Files::None) {
                mode = Files::Each;
            }
        }
    }
    // Builds the arguments of one run for the given files, with the program's full path first.
    // Gives nothing for an unknown code or a program that can't be run.
    const auto expand = [&](const QStringList& these) -> std::optional<QStringList> {
        QStringList out;
        for (const ExecArg& a : *args) {
            if (a.quoted) {
                out.append(a.text);
                continue;
            }
            if (a.text == QLatin1String("%F") || a.text == QLatin1String("%U")) {
                // Each file becomes an argument of its own; without files the code leaves no
                // argument at all.
                out += these;
                continue;
            }
            if (a.text == QLatin1String("%i")) {
                // The icon code turns into two arguments, or into none when the entry has no icon.
                if (!m_icon.isEmpty())
                    out += {QStringLiteral("--icon"), m_icon};
                continue;
            }
            QString text;
            bool dropped = false;
            for (qsizetype i = 0; i < a.text.size(); ++i) {
                if (a.text[i] != QLatin1Char('%')) {
                    text += a.text[i];
                    continue;
                }
                // A percent sign at the end has no code after it and spoils the line.
                if (i + 1 == a.text.size())
                    return std::nullopt;
                switch (a.text[++i].unicode()) {
                case '%': text += QLatin1Char('%'); break;
                case 'f':
                case 'u':
                    // Takes the first file only; with one file per run that is the file of this
                    // run. Without files, "%f" alone vanishes while "--file=%f" stays as
                    // "--file=".
                    if (these.isEmpty())
                        dropped = true;
                    else
                        text += these.first();
                    break;
                case 'c': text += m_name; break;
                case 'k': text += m_file; break;
                // Codes of old that stand for nothing now.
                case 'd': case 'D': case 'n': case 'N': case 'v': case 'm': dropped = true; break;
                default: return std::nullopt;
                }
            }
            // An argument that was only a file code and got no file goes away.
            if (!(dropped && text.isEmpty()))
                out.append(text);
        }
        if (out.isEmpty())
            return std::nullopt;
        // A bare program name is resolved through PATH here, so the caller gets an absolute path
        // that was executable at this moment.
        QString program = out.first();
        if (!QDir::isAbsolutePath(program))
            program = QStandardPaths::findExecutable(program);
        if (program.isEmpty() || !QFileInfo(program).isExecutable())
            return std::nullopt;
        out.first() = program;
        return out;
    };
    QList<QStringList> lines;
    // For two files, "edit %f" gives two command lines and "edit %F" one with both. A line without
    // a file code also gives one, which does not name the files.
    if (mode == Files::Each && files.size() > 1) {
        for (const QString& file : files) {
            const auto line = expand({file});
            if (!line)
                return std::nullopt;
            lines.append(*line);
        }
    } else {
        const auto line = expand(files);
        if (!line)
            return std::nullopt;
        lines.append(*line);
    }
    return lines;
}

namespace MimeApps {

QString fileOfId(const QString& id)
{
    // An id has "-" where its path has "/", so anything with a slash is no id and needs no search.
    if (id.isEmpty() || id.contains(QLatin1Char('/')) || !id.endsWith(QLatin1String(".desktop")))
        return {};
    for (const auto& [known, file] : installedIds())
        if (known == id)
            return file;
    return {};
}

// Lists the applications in order of preference. For the type itself and then for its ancestors it
// takes the default, the added associations and the applications declaring the type, leaving out
// those already listed.
QList<DesktopEntry> applicationsFor(const QString& mimeType)
{
    // The type asked for comes first, so its own applications stand ahead of those that only
    // handle an ancestor, such as text/plain for a source file.
    QStringList types{mimeType};
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
    if (type.isValid())
        types += type.allAncestors();
    const QList<std::pair<QString, QString>> installed = installedIds();
    QHash<QString, QString> fileOf;
    for (const auto& [id, file] : installed)
        fileOf.insert(id, file);
    // The lists are read once and keep their order, strongest first, as the loops below rely on
    // it. Files that can't be read are left out.
    QList<QHash<QString, Group>> lists;
    for (const QString& file : associationFiles())
        if (const auto groups = readGroups(file))
            lists.append(*groups);

    // Each entry is read once, when first needed.
    // (A node-based map: references stay valid while entries are added.)
    std::map<QString, std::optional<DesktopEntry>> entries;
    // A failed read is remembered too, as an empty value, so a bad file isn't opened again for
    // each type. Callers pass installed ids only.
    const auto entryOf = [&](const QString& id) -> const std::optional<DesktopEntry>& {
        auto it = entries.find(id);
        if (it == entries.end())
            it = entries.emplace(id, DesktopEntry::read(fileOf.value(id))).first;
        return it->second;
    };
    QList<DesktopEntry> result;
    QSet<QString> taken;
    // Appends the application and returns true only if it was added now. An id already taken, not
    // installed or without a usable entry gives false, as does a full result.
    const auto take = [&](const QString& id) {
        if (taken.contains(id) || !fileOf.contains(id) || result.size() >= MaxApplications)
            return false;
        const auto& entry = entryOf(id);
        if (!entry)
            return false;
        taken.insert(id);
        result.append(*entry);
        return true;
    };
    for (const QString& t : types) {
        // The default: the first installed one the strongest list names.
        bool found = false;
        for (const auto& groups : lists) {
            // A default already listed for an earlier type counts as found; take alone would
            // answer false for it, and the search would go on to a weaker choice.
            for (const QString& id : listValue(groups.value(QStringLiteral("Default Applications")).value(t)))
                if ((found = taken.contains(id) || take(id)))
                    break;
            if (found)
                break;
        }
        // Added associations, each list's removals holding for the weaker lists after it.
        QSet<QString> removed;
        // The removals start empty for each type. They don't touch the default, which was taken
        // before.
        for (const auto& groups : lists) {
            for (const QString& id : listValue(groups.value(QStringLiteral("Added Associations")).value(t)))
                if (!removed.contains(id))
                    take(id);
            // Removals are noted after the additions of the same list, so a list that names an id
            // in both groups still adds it.
            for (const QString& id : listValue(groups.value(QStringLiteral("Removed Associations")).value(t)))
                removed.insert(id);
        }
        // The applications that say they handle the type.
        for (const auto& [id, file] : installed) {
            // A removal in any of the lists counts here, as all of them have been gone through by
            // now.
            if (removed.contains(id) || taken.contains(id))
                continue;
            const auto& entry = entryOf(id);
            // Only the exact type name is compared; an application that declares just an ancestor
            // is picked up when the outer loop reaches that ancestor.
            if (entry && entry->mimeTypes().contains(t))
                take(id);
        }
    }
    return result;
}

} // namespace MimeApps
