/*
 * Prepares a user's data when the stored marker does not match. CheckFirstProc asks FirstProcDue,
 * shows the progress window, runs SetUpDataFolders and writes the marker last, so a setup that
 * raised is run again at the next start. SetUpDataFolders walks the sample folders twice with the
 * same code, first counting to size the bar, then copying, and ends by registering the design-file
 * type with the desktop. The bar's state lives in g_form and g_counter and depends on call order:
 * Show, one Step with the total, a Step(1) for each copied file, then Hide.
 */
#include "app/FirstRun.h"

#include "app/VrelEnviron.h"
#include "base/Helpers.h"
#include "base/ProgramIdentity.h"
#include "platform/Application.h"
#include "platform/Registry.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QProgressBar>
#include <QSaveFile>
#include <QScreen>
#include <QStandardPaths>

namespace {

// Each name serves three times in SetUpDataFolders: as a value name under DataPaths, as a folder
// beside the program and as a folder in the user's data. Renaming one here therefore changes all
// three together.
const QStringList& dataPathNames()
{
    static const QStringList names = {QStringLiteral("MyCard"), QStringLiteral("Template"), QStringLiteral("Design"),
                                      QStringLiteral("Illust"), QStringLiteral("Pattern"),  QStringLiteral("Title"),
                                      QStringLiteral("MyIllust")};
    return names;
}

// Both the DataPaths subkey and the SystemInfo value that holds the marker hang from this key, so
// reading and writing must go through this one function.
QString programKey()
{
    return QStringLiteral("\\") + TVrelEnviron::BaseKey();
}

// The folder of the program file, without a trailing "/".
QString programFolder()
{
    QString folder = ProgramFolder.isEmpty() ? QCoreApplication::applicationDirPath() : ProgramFolder;
    // The size test keeps a root folder "/" from being cut down to an empty string.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

const QString MimeType = QStringLiteral("application/x-vrel-design");
const QString DesktopFileName = QStringLiteral("vrel.desktop");
const QString IconName = QStringLiteral("vrel");

// Owned by this pointer alone: ShowFirstProcMessage creates the window and HideFirstProcMessage
// deletes it. Null means no window, and the step code then only counts.
TFirstProcMessageForm* g_form = nullptr;
// A negative value means that the next step brings the total; from 0 on it is the number of steps
// done.
int g_counter = -1;

// Writes a whole file through a temporary one; false when that fails.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The result needs no test here: QSaveFile remembers a failed write, and commit then answers
    // false and leaves the old file in place.
    file.write(bytes);
    return file.commit();
}

// Runs a desktop database tool on a folder when it is installed; its outcome does not matter.
void runTool(const QString& name, const QString& folder)
{
    const QString tool = QStandardPaths::findExecutable(name);
    if (tool.isEmpty())
        return;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The tool's normal output is dropped, while its error output goes to the program's own.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(tool, {folder});
    if (!process.waitForStarted(10000))
        return;
    // The caller is blocked while the tool runs, so the wait is bounded: after 60 seconds the tool
    // is killed and gets up to 5 more to end before the QProcess is destroyed.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// The program's icon: a card with a blue band and a "V".
QImage programIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // All measures are fractions of size, so the drawing scales. At 64 the card starts at (5.12,
    // 12.8) and is 53.76 wide and 38.4 high, with an outline 2 thick.
    const QRectF card(size * 0.08, size * 0.2, size * 0.84, size * 0.6);
    QPainterPath outline;
    outline.addRoundedRect(card, size * 0.06, size * 0.06);
    painter.fillPath(outline, QColor(255, 255, 255));
    painter.save();
    // The band is a plain rectangle; clipping it to the outline rounds its upper corners. The clip
    // is undone before the outline is drawn, or the outer half of that line would be cut off.
    painter.setClipPath(outline);
    painter.fillRect(QRectF(card.left(), card.top(), card.width(), card.height() * 0.25), QColor(40, 90, 180));
    painter.restore();
    painter.setPen(QPen(QColor(60, 60, 60), size / 32.0));
    painter.drawPath(outline);
    QPainterPath v;
    v.moveTo(card.left() + card.width() * 0.3, card.top() + card.height() * 0.38);
    v.lineTo(card.center().x(), card.bottom() - card.height() * 0.1);
    v.lineTo(card.right() - card.width() * 0.3, card.top() + card.height() * 0.38);
    painter.setPen(QPen(QColor(200, 40, 40), size / 12.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(v);
    return image;
}

// One argument of an Exec line: in double quotes, with the characters the quoting reserves
// escaped, and the escapes of a desktop-entry string on top.
QString quotedExecArgument(const QString& argument)
{
    // Two passes, in this order, because a reader undoes them in reverse. The path /opt/a$b first
    // becomes "/opt/a\$b" and then "/opt/a\\$b"; a single backslash in the path ends up as four.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    QString value;
    for (const QChar c : quoted) {
        switch (c.unicode()) {
        case '\\': value += QStringLiteral("\\\\"); break;
        case '\n': value += QStringLiteral("\\n"); break;
        case '\t': value += QStringLiteral("\\t"); break;
        case '\r': value += QStringLiteral("\\r"); break;
        // A percent sign starts a field code in an Exec line, so one that belongs to the path is
        // doubled: 50% becomes 50%%.
        case '%': value += QStringLiteral("%%"); break;
        default: value += c;
        }
    }
    return value;
}

// The recursive walk behind CopyDataFolder. guardRoot is the canonical path of the outermost
// destination and is handed down unchanged; an empty one switches that test off. The mask applies
// to files and folders of the first level, and everything below a matching folder is taken.
int copyFolder(const QString& destination, const QString& source, const QString& mask, bool countOnly,
               const QString& guardRoot)
{
    int count = 0;
    QDir folder(source);
    // To Qt the pattern "*.*" asks for a dot in the name and would miss a file called README, so
    // it is turned into "*".
    const QString pattern = mask == QLatin1String("*.*") ? QStringLiteral("*") : mask;
    const QFileInfoList entries =
        folder.entryInfoList({pattern}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir()) {
            // A link to a folder could lead back up the tree; the folder that receives the copy
            // must not be copied into itself.
            if (entry.isSymLink() || (!guardRoot.isEmpty() && entry.canonicalFilePath() == guardRoot))
                continue;
            const QString from = JoinPath(source, entry.fileName());
            const QString to = JoinPath(destination, entry.fileName());
            if (countOnly) {
                count += copyFolder(to, from, QStringLiteral("*.*"), true, guardRoot);
                continue;
            }
            QDir().mkdir(to);
            // The folder is tested rather than the result of mkdir, which is also false for a
            // folder that already exists. When a file has taken the name, the subfolder is left
            // out.
            if (QFileInfo(to).isDir()) {
                try {
                    count += copyFolder(to, from, QStringLiteral("*.*"), false, guardRoot);
                } catch (const Exception&) {
                    // A file of a subfolder that cannot be copied ends that subfolder only.
                }
            }
            continue;
        }
        // Sockets, pipes, devices and broken links are no sample data.
        if (!entry.isFile())
            continue;
        ++count;
        const QString to = JoinPath(destination, entry.fileName());
        // exists follows links and is false for a dangling one, so a link is tested for
        // separately; whatever holds the name in the destination stays. Such a file is counted but
        // gives no step.
        if (countOnly || QFileInfo::exists(to) || QFileInfo(to).isSymLink())
            continue;
        CopyDataFile(to, JoinPath(source, entry.fileName()));
        StepFirstProcMessage(1);
    }
    return count;
}

} // namespace

// --- progress window -------------------------------------------------------------------------

TFirstProcMessageForm::TFirstProcMessageForm()
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("FirstProcMessageForm"));
    // The window must not delete itself when closed, as g_form would then point at freed memory.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("初期設定中…"));
    setFixedSize(481, 77);
    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("ProgressBar"));
    m_progressBar->setTextVisible(false);
    // A range of 0 to 0 makes the bar show plain activity until the first step brings the total.
    m_progressBar->setRange(0, 0);
    m_progressBar->setValue(0);
    m_progressBar->setGeometry(16, 12, 449, 20);
    m_label = new QLabel(QStringLiteral("ただ今、初期設定を行っています。しばらくお待ち下さい。"), this);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setGeometry(0, 42, 481, 24);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

TFirstProcMessageForm* FirstProcMessageForm()
{
    return g_form;
}

void ShowFirstProcMessage()
{
    if (!g_form)
        g_form = new TFirstProcMessageForm;
    g_counter = -1;
    g_form->show();
    // The copy runs in this same thread without returning to the event loop, so the window gets
    // its chance to appear here.
    QCoreApplication::processEvents();
}

void HideFirstProcMessage()
{
    // The window is forgotten before it goes: events sent while it is destroyed must not
    // reach it as a progress window.
    if (TFirstProcMessageForm* form = std::exchange(g_form, nullptr)) {
        form->hide();
        delete form;
    }
    QCoreApplication::processEvents();
}

// With 10 files the first call, Step(10), sets the maximum to 10 and the value to 0, and ten calls
// of Step(1) then fill the bar. A total of 0 leaves the bar showing plain activity.
void StepFirstProcMessage(int n)
{
    if (g_counter < 0) {
        g_counter = 0;
        if (g_form) {
            g_form->ProgressBar()->setRange(0, std::max(n, 0));
            g_form->ProgressBar()->setValue(0);
        }
    } else {
        g_counter += n;
        // QProgressBar ignores a value above its maximum, so a count that runs past the total is
        // held at the end.
        if (g_form)
            g_form->ProgressBar()->setValue(std::min(g_counter, g_form->ProgressBar()->maximum()));
    }
    // Painted at once, because a queued update would wait for an event loop that does not run
    // during the copy.
    if (g_form)
        g_form->ProgressBar()->repaint();
}

// --- setup -----------------------------------------------------------------------------------

QString FirstProcMarker()
{
    static const QByteArray text = QByteArrayLiteral("KB_APPLICARION_VISTREL_2");
    QString marker;
    for (int p = int(text.size()); p >= 1; --p) {
        const unsigned c = quint8(text[p - 1]);
        // Goes through the text from its end and gives each character four digits: the character
        // code in the high byte, a remainder that depends on its position in the low byte. The
        // last character, "2", has code 50 and p is 24: 50 % 39 = 11, plus 50 * 256 makes 12811,
        // or 320B. The divisor is at most 39, so the remainder fits its byte.
        marker += QStringLiteral("%1").arg((c % unsigned(p + 15)) + c * 256, 4, 16, QLatin1Char('0')).toUpper();
    }
    return marker;
}

QString GetDefaultDataFolder()
{
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir::homePath();
    return JoinPath(documents, QStringLiteral("VistrelⅡ"));
}

void CopyDataFile(const QString& destination, const QString& source)
{
    // The order of the paths turns round here: CopyFileData takes the source first.
    CopyFileData(source, destination, true);
}

int CopyDataFolder(const QString& destination, const QString& source, const QString& mask, bool countOnly)
{
    // canonicalFilePath is empty for a destination that does not exist yet, and the walk then runs
    // without the guard.
    return copyFolder(destination, source, mask, countOnly, QFileInfo(destination).canonicalFilePath());
}

void SetUpDataFolders()
{
    const QString data = GetDefaultDataFolder();
    const QString program = programFolder();

    {
        Registry registry;
        if (registry.OpenKey(programKey() + QStringLiteral("\\DataPaths"), true)) {
            for (const QString& name : dataPathNames()) {
                // Each value has its own try, so one that cannot be written does not keep the
                // others from being recorded.
                try {
                    registry.WriteString(name, JoinPath(data, name));
                } catch (const Exception&) {
                }
            }
        }
    }

    // Without its data folder the setup has not happened: the marker must not be written.
    if (!QDir().mkpath(data) || !QFileInfo(data).isDir())
        throw EFCreateError(data + QStringLiteral("が作成できません"));

    int total = 0;
    for (const QString& name : dataPathNames()) {
        const QString source = JoinPath(program, name);
        if (!QFileInfo(source).isDir())
            continue;
        try {
            // This pass only sizes the bar, so a folder that fails to count is passed over and the
            // setup goes on.
            total += CopyDataFolder(JoinPath(data, name), source, QStringLiteral("*.*"), true);
        } catch (const Exception&) {
        }
    }
    StepFirstProcMessage(total);

    for (const QString& name : dataPathNames()) {
        const QString destination = JoinPath(data, name);
        // Made even when the program brings no samples for this name, because the data path
        // recorded above points to it.
        QDir().mkdir(destination);
        const QString source = JoinPath(program, name);
        if (!QFileInfo(source).isDir())
            continue;
        try {
            CopyDataFolder(destination, source, QStringLiteral("*.*"), false);
        } catch (const Exception&) {
            // A file that cannot be copied ends the copy of this folder only.
        }
    }

    RegisterDesignFileType(QCoreApplication::applicationFilePath());
}

bool FirstProcDue()
{
    Registry registry;
    QString stored;
    if (registry.OpenKey(programKey(), false))
        stored = registry.stringValue(QStringLiteral("SystemInfo")).value_or(QString());
    // A missing key or value leaves stored empty, which differs from the marker and so counts as
    // due.
    return stored != FirstProcMarker();
}

bool CheckFirstProc()
{
    if (!FirstProcDue())
        return true;

    {
        TWaitCursor wait;
        ShowFirstProcMessage();
        try {
            SetUpDataFolders();
        } catch (...) {
            // The window goes before the exception travels on, so it is not left standing while
            // the failure is reported.
            HideFirstProcMessage();
            throw;
        }
        HideFirstProcMessage();
    }

    Registry registry;
    // Reached only after a setup that did not raise. If the marker cannot be written the start
    // still succeeds; the next one repeats the setup, which leaves existing files alone.
    if (registry.OpenKey(programKey(), true)) {
        try {
            registry.WriteString(QStringLiteral("SystemInfo"), FirstProcMarker());
        } catch (const Exception&) {
        }
    }
    return true;
}

bool RunFirstProc()
{
    // The answer of CheckFirstProc is dropped, as it is true whenever the function returns; a
    // failure travels as an exception, which runGuarded turns into the result.
    return runGuarded([] { CheckFirstProc(); });
}

// --- desktop registration ----------------------------------------------------------------------

QByteArray DesignMimePackage()
{
    // The type and icon names are spelled out inside the text, so they must be changed together
    // with MimeType and IconName. The ampersand of the file signature is written as an XML entity.
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"application/x-vrel-design\">\n"
        "    <comment>") + QStringLiteral("VistrelⅡデザインファイル").toUtf8() + QByteArrayLiteral("</comment>\n"
        "    <icon name=\"vrel\"/>\n"
        "    <glob pattern=\"*.vtd\"/>\n"
        "    <magic priority=\"60\">\n"
        "      <match type=\"string\" offset=\"0\" value=\"J&amp;X-DT\"/>\n"
        "    </magic>\n"
        "  </mime-type>\n"
        "</mime-info>\n");
}

QByteArray DesignDesktopEntry(const QString& programPath)
{
    QString entry;
    entry += QStringLiteral("[Desktop Entry]\n");
    entry += QStringLiteral("Type=Application\n");
    entry += QStringLiteral("Name=VistrelⅡ\n");
    entry += QStringLiteral("Comment=カードとラベルのデザインと印刷\n");
    // The field code %f stands outside the quoted path, since quotedExecArgument would double its
    // percent sign and make it plain text.
    entry += QStringLiteral("Exec=") + quotedExecArgument(programPath) + QStringLiteral(" %f\n");
    entry += QStringLiteral("Icon=") + IconName + QLatin1Char('\n');
    entry += QStringLiteral("Terminal=false\n");
    entry += QStringLiteral("MimeType=") + MimeType + QStringLiteral(";\n");
    entry += QStringLiteral("Categories=Graphics;\n");
    return entry.toUtf8();
}

// Works on lines and looks at the first [Default Applications] section only. Given that heading,
// text/plain=a.desktop;, a blank line and another section, the new line goes in at index 2,
// straight after the last entry and before the blank line. An empty list yields just the heading
// and the line.
QByteArray MergeDefaultApplication(const QByteArray& mimeappsList, const QString& mimeType, const QString& desktopFile)
{
    const QByteArray key = mimeType.toUtf8();
    const QByteArray line = key + '=' + desktopFile.toUtf8() + ';';
    QList<QByteArray> lines = mimeappsList.split('\n');
    // A file that ends in a line break splits into a last empty piece: set it aside.
    const bool endsInBreak = !mimeappsList.isEmpty() && mimeappsList.endsWith('\n');
    if (endsInBreak || mimeappsList.isEmpty())
        lines.removeLast();

    int section = -1;
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].trimmed() == "[Default Applications]") {
            section = i;
            break;
        }
    if (section < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines.append(QByteArray());
        lines.append("[Default Applications]");
        lines.append(line);
    } else {
        // The section runs up to the next line that starts with a bracket, or to the end of the
        // file, so the same key in another section is not touched.
        int end = section + 1;
        while (end < lines.size() && !lines[end].trimmed().startsWith('['))
            ++end;
        bool replaced = false;
        int lastContent = section;
        for (int i = section + 1; i < end; ++i) {
            const QByteArray trimmed = lines[i].trimmed();
            if (!trimmed.isEmpty())
                lastContent = i;
            const int equals = trimmed.indexOf('=');
            // An equals sign in first place would mean an empty key, hence the test for greater
            // than 0. The loop goes on after a match, so a key listed twice is replaced in both
            // places.
            if (equals > 0 && trimmed.left(equals).trimmed() == key) {
                lines[i] = line;
                replaced = true;
            }
        }
        if (!replaced)
            lines.insert(lastContent + 1, line);
    }
    // The result ends in a line break even when the input did not.
    return lines.join('\n') + '\n';
}

void RegisterDesignFileType(const QString& programPath)
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // Without both locations nothing at all is written and no tool is run.
    if (data.isEmpty() || config.isEmpty())
        return;

    writeFile(data + QStringLiteral("/mime/packages/vrel.xml"), DesignMimePackage());
    writeFile(data + QStringLiteral("/applications/") + DesktopFileName, DesignDesktopEntry(programPath));
    {
        const QString iconPath = data + QStringLiteral("/icons/hicolor/64x64/apps/") + IconName + QStringLiteral(".png");
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // Encoded in memory first, so that writeFile can replace the icon in one step. The size of
        // 64 has to agree with the 64x64 folder in the path.
        if (programIcon(64).save(&buffer, "PNG"))
            writeFile(iconPath, png);
    }
    {
        // The user's other choices stay as they are; a list that cannot be read is left alone.
        const QString listPath = config + QStringLiteral("/mimeapps.list");
        QFile list(listPath);
        QByteArray old;
        bool readable = true;
        if (list.exists()) {
            readable = list.open(QIODevice::ReadOnly);
            if (readable)
                old = list.readAll();
            list.close();
        }
        if (readable)
            writeFile(listPath, MergeDefaultApplication(old, MimeType, DesktopFileName));
    }

    // The tools build their databases from the files written above, so they run last.
    runTool(QStringLiteral("update-mime-database"), data + QStringLiteral("/mime"));
    runTool(QStringLiteral("update-desktop-database"), data + QStringLiteral("/applications"));
}
