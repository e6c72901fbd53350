/*
 * Answers which printers there are, what papers, trays, options and settings each has, and turns
 * drawn pages into a job, a PDF file or recorded images. PrintSystem keeps each answer of the
 * virtual query functions until refresh() drops it. The CUPS system reads a queue's PPD
 * description first and asks the server where that gives too little, while the scripted system
 * answers from a list held in memory. For a document, openDocument() hands out a PrintTarget: the
 * caller draws with painter(), calls newPage() between pages and ends with finish() or abort().
 * PdfTarget sends nothing before finish(), and the watches report changes of the printer list
 * through a callback.
 */
#include "platform/PrintSystem.h"

#include "platform/CupsLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>
#include <QUuid>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

// The PPD interface of libcups is marked deprecated, yet it is the only way to read a
// queue's own paper names, trays and margins as its description gives them.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

// The system installed in place of the CUPS one, not owned. Null makes instance() fall back to its
// own static CupsPrintSystem.
PrintSystem* g_system = nullptr;

constexpr double MmPerInch = 25.4;

// A printer description may give any number: lengths are kept within 10 km.
int pointsToHmm(double points)
{
    // A point is 1/72 inch and an inch is 2540 hundredths of a millimetre, so a width of 595
    // points gives 20990.
    const double hmm = points * 2540.0 / 72.0;
    // The clamp comes before the cast because casting a double outside int's range is undefined;
    // infinity and NaN, which a clamp would not cure, become 0.
    return std::isfinite(hmm) ? int(std::clamp(std::round(hmm), -1e9, 1e9)) : 0;
}

QString cannotGetInfo() { return QStringLiteral("プリンタ情報を取得できません"); }

// One row of an id table. Several spellings of the same thing share a row and so share an id.
struct NamedId {
    const char* names;  // '|' separated, compared without case
    int16_t id;
};

// Answers the id of the first row that has the keyword among its names, or 0 when none has.
// Callers take 0 as "no standard id" and give out a number of their own from 257 up.
int16_t lookupId(const NamedId* table, size_t count, const QString& keyword)
{
    for (size_t i = 0; i < count; ++i) {
        const QStringList names = QString::fromLatin1(table[i].names).split(u'|');
        for (const QString& n : names)
            if (keyword.compare(n, Qt::CaseInsensitive) == 0)
                return table[i].id;
    }
    return 0;
}

// Builds a paper from its size in hundredths of a millimetre. The name is shortened by
// paperName(), the keyword is kept whole because it is what goes back to CUPS. The margins are
// left for the caller to fill in.
PaperInfo makePaper(int16_t id, const QString& name, const QString& keyword, int w, int h)
{
    PaperInfo p;
    p.id = id;
    p.name = PrintSystem::paperName(name);
    p.keyword = keyword;
    p.width = w;
    p.height = h;
    return p;
}

// Copies a file over another through a temporary file beside it, so that a failed copy
// leaves the old file whole.
bool replaceFile(const QString& from, const QString& to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // Copied in blocks of 64 KB, so the memory needed does not grow with the document.
    char buffer[64 * 1024];
    for (;;) {
        // A negative count is a read error and zero is the end of the file. Leaving early skips
        // commit(), and QSaveFile then discards what it has written.
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (out.write(buffer, n) != n)
            return false;
    }
    return out.commit();
}

// Pages drawn with QPainter on a QPdfWriter; the finished file goes to CUPS or, for the
// built-in printer, to the chosen PDF file.
class PdfTarget : public PrintTarget {
public:
    // Prepares a temporary PDF whose page has the job's paper size and whose margins match the
    // printable area, so that the painter's origin is the printable area's top-left corner.
    PdfTarget(const PrintJobRequest& job, const PageGeometry& page, bool builtIn)
        : m_job(job), m_builtIn(builtIn)
    {
        // The random part of the name keeps two jobs running at once from writing to the same
        // file.
        m_path = QDir(QDir::tempPath()).filePath(QStringLiteral("vrel-print-%1.pdf")
                                                     .arg(QUuid::createUuid().toString(QUuid::Id128)));
        m_writer = std::make_unique<QPdfWriter>(m_path);
        m_writer->setTitle(job.title);
        m_writer->setCreator(QStringLiteral("VistrelⅡ"));
        m_writer->setResolution(page.dpiX);
        // QPageSize takes the upright size and the layout's orientation turns it. A sheet of 297 x
        // 210 mm is therefore given as 210 x 297 with Landscape; passing it unturned would turn it
        // twice.
        const bool landscape = page.paperMm.width() > page.paperMm.height();
        const QSizeF portrait = landscape ? page.paperMm.transposed() : page.paperMm;
        // ExactMatch keeps an unusual paper at its own size instead of letting it snap to a
        // standard size close by.
        const QPageSize size(portrait, QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
        const double mmX = MmPerInch / page.dpiX;
        const double mmY = MmPerInch / page.dpiY;
        // QRect's right() and bottom() are the last pixels inside, hence the 1 taken off. With a
        // sheet 4960 pixels wide and a printable area from 100 to 4859, the right margin is 4960 -
        // 4859 - 1 = 100 pixels, which is then turned into millimetres.
        const QMarginsF margins(page.printable.left() * mmX, page.printable.top() * mmY,
                                (page.physical.width() - page.printable.right() - 1) * mmX,
                                (page.physical.height() - page.printable.bottom() - 1) * mmY);
        QPageLayout layout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(),
                           QPageLayout::Millimeter);
        layout.setMode(QPageLayout::StandardMode);
        // In StandardMode setMargins() refuses margins below the minimum, so the minimum is set to
        // zero before the real margins are given.
        layout.setMinimumMargins(QMarginsF());
        layout.setMargins(margins);
        m_writer->setPageLayout(layout);
        // A constructor that throws does not get its destructor run, so the temporary file has to
        // be removed here.
        if (!m_painter.begin(m_writer.get())) {
            QFile::remove(m_path);
            throw EPrintSystemError(QStringLiteral("印刷を開始できません"));
        }
    }
    ~PdfTarget() override
    {
        // Still active when the target is dropped without finish() or abort(), or when an
        // exception unwinds past it. The painter has to end while its device, the writer, still
        // exists.
        if (m_painter.isActive())
            m_painter.end();
        QFile::remove(m_path);
    }

    QPainter& painter() override { return m_painter; }
    void newPage() override { m_writer->newPage(); }

    // Completes the PDF and delivers it. Answers the CUPS job id, or 0 for the built-in printer.
    // When delivery fails this throws, and the destructor removes the temporary file.
    int finish() override
    {
        // The PDF is complete only after painting has ended and the writer has let go of the file.
        // Copying or sending it before these two steps would deliver a truncated document.
        m_painter.end();
        m_writer.reset();
        PrintJobRequest job = m_job;
        job.pdfFile = m_path;
        int id = 0;
        if (m_builtIn) {
            // A file name given with the job is used as it is and replaces an existing file. Only
            // a name made up here avoids the files already present.
            QString out = job.outputFile;
            if (out.isEmpty()) {
                QString base = job.title.isEmpty() ? QStringLiteral("print") : job.title;
                // Characters that file systems reserve become underscores, so the title "a/b:c"
                // gives "a_b_c" and cannot lead into another folder.
                base.replace(QRegularExpression(QStringLiteral("[/\\\\:*?\"<>|]")), QStringLiteral("_"));
                const QDir dir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
                dir.mkpath(QStringLiteral("."));
                out = dir.filePath(base + QStringLiteral(".pdf"));
                // Counts up from 2 until a name is free: "print.pdf", then "print (2).pdf", then
                // "print (3).pdf".
                for (int n = 2; QFileInfo::exists(out); ++n)
                    out = dir.filePath(QStringLiteral("%1 (%2).pdf").arg(base).arg(n));
            }
            // A file that cannot be written leaves the one there before as it was.
            if (!replaceFile(m_path, out))
                throw EPrintSystemError(QStringLiteral("%1が作成できません").arg(out));
            // Set only after the copy has succeeded, so writtenFile() stays empty for a failed job
            // and for one sent to a queue.
            m_written = out;
        } else {
            id = CupsPrintSystem::submitPdf(job);
        }
        // cupsPrintFile2() has handed over the data by the time it returns, so the temporary file
        // is no longer needed.
        QFile::remove(m_path);
        return id;
    }

    // Drops the document: nothing has been sent or copied yet, so ending the painter and deleting
    // the temporary file undoes everything.
    void abort() override
    {
        if (m_painter.isActive())
            m_painter.end();
        m_writer.reset();
        QFile::remove(m_path);
    }

    QString writtenFile() const override { return m_written; }

private:
    PrintJobRequest m_job;
    bool m_builtIn;
    QString m_path;
    QString m_written;
    // Declared before the painter, so that it is destroyed after it; a painter must not outlive
    // its device.
    std::unique_ptr<QPdfWriter> m_writer;
    QPainter m_painter;
};

// The queue's description, fetched from the server into a temporary file. The library keeps
// only the translations of the user's own language, so the Japanese names of the choices are
// read from the text here: lines "*ja.<option> <choice>/<text>: ...".
struct PpdFile {
    // Null when the queue has no description or it cannot be parsed. Users of this struct test it
    // before anything else.
    ppd_file_t* ppd = nullptr;
    QHash<QString, QString> japanese;  // "<option>/<choice>" → text

    // Fetches and parses the description. The temporary file is read twice, by libcups and by
    // readJapanese(), and removed at the end whether or not it could be parsed.
    explicit PpdFile(const QString& printer)
    {
        const char* file = cupsGetPPD2(CUPS_HTTP_DEFAULT, printer.toUtf8().constData());
        if (!file)
            return;
        // The name lies in a buffer that libcups reuses for its next call, so it is copied at
        // once.
        const QByteArray path(file);
        ppd = ppdOpenFile(path.constData());
        if (ppd) {
            // Sets the "marked" flag of each default choice. capabilitiesFromPpd() finds the
            // default paper and tray by that flag.
            ppdMarkDefaults(ppd);
            readJapanese(QString::fromLocal8Bit(path));
        }
        ::unlink(path.constData());
    }
    ~PpdFile()
    {
        if (ppd)
            ppdClose(ppd);
    }
    // Not copyable: two copies would both close the same ppd_file_t.
    PpdFile(const PpdFile&) = delete;
    PpdFile& operator=(const PpdFile&) = delete;

private:
    // Lines "*ja.<main> <spec>/<text>: ..." give "<main>/<spec>" → text; the option names
    // come as "*ja.Translation <option>/<text>", the choices as "*ja.<option> <choice>/<text>".
    void readJapanese(const QString& path)
    {
        QFile f(path);
        // A description is small; a huge file is not searched for names.
        if (!f.open(QIODevice::ReadOnly) || f.size() > 16 * 1024 * 1024)
            return;
        while (!f.atEnd()) {
            // A longer line arrives in pieces, and a piece that does not start with "*ja." is
            // passed over.
            const QByteArray line = f.readLine(4096).trimmed();
            if (!line.startsWith("*ja."))
                continue;
            QByteArray rest = line.mid(4);
            const qsizetype space = rest.indexOf(' ');
            if (space <= 0)
                continue;
            // The blank becomes a slash so that the front part is already the key. "PageSize
            // A4/Text: ..." turns into "PageSize/A4/Text", which gives the key "PageSize/A4" and
            // the text "Text".
            rest[space] = '/';
            const qsizetype colon = rest.indexOf(':');
            if (colon < 0)
                continue;
            rest.truncate(colon);
            // The search starts behind the slash just put in; from the beginning it would find
            // that one and cut off the choice.
            const qsizetype slash = rest.indexOf('/', space + 1);
            if (slash < 0)
                continue;
            const QString text = QString::fromUtf8(rest.mid(slash + 1)).trimmed();
            // An empty translation is not stored, so that choiceText() falls back to the
            // description's own text. Of two lines with the same key the later one counts.
            if (!text.isEmpty())
                japanese.insert(QString::fromUtf8(rest.left(slash)), text);
        }
    }
};

// Leaves x and y alone when the text is not a resolution, so the capabilities keep the value they
// had.
void parseResolution(const QString& text, int& x, int& y)
{
    int rx = 0, ry = 0;
    if (PrinterOptions::parseResolution(text, rx, ry)) {
        x = rx;
        y = ry;
    }
}

// The Japanese text of a choice when the description carries one, else its own text: names
// are kept in one language whatever the user's locale, so that a stored name matches again.
QString choiceText(const PpdFile& file, const char* option, const ppd_choice_t& choice)
{
    const QString key = QString::fromLatin1(option) + u'/' + QString::fromUtf8(choice.choice);
    const auto it = file.japanese.constFind(key);
    if (it != file.japanese.constEnd())
        return *it;
    // A choice without a text of its own is shown by its keyword.
    return QString::fromUtf8(choice.text[0] ? choice.text : choice.choice);
}

// Fills caps from the description. Answers false when it yields no usable paper, and
// queryCapabilities() then asks the server instead.
bool capabilitiesFromPpd(const PpdFile& file, PrinterCapabilities& caps)
{
    ppd_file_t* ppd = file.ppd;
    ppd_option_t* sizes = ppdFindOption(ppd, "PageSize");
    if (!sizes)
        return false;
    for (int i = 0; i < sizes->num_choices; ++i) {
        const ppd_choice_t& choice = sizes->choices[i];
        ppd_size_t* size = ppdPageSize(ppd, choice.choice);
        // Choices without a fixed size, or with a size of zero, cannot be laid out and are left
        // out.
        if (!size || size->width <= 0 || size->length <= 0)
            continue;
        const QString keyword = QString::fromUtf8(choice.choice);
        const QString text = choiceText(file, "PageSize", choice);
        int16_t id = PrintSystem::standardPaperId(keyword);
        // Papers without a standard id are numbered by their place in the list: one that comes
        // fourth, after three accepted papers, gets 257 + 3 = 260. Such an id holds only for this
        // queue and this order of papers.
        if (id == 0)
            id = int16_t(257 + caps.papers.size());
        PaperInfo p = makePaper(id, text, keyword, pointsToHmm(size->width), pointsToHmm(size->length));
        // A PPD gives the printable area as coordinates from the lower left corner. Left and
        // bottom are margins already, while right and top must be taken from the sheet's size: a
        // width of 595 with right at 577 leaves 18 points, or 635 hundredths of a millimetre.
        p.left = pointsToHmm(size->left);
        p.bottom = pointsToHmm(size->bottom);
        p.right = pointsToHmm(size->width - size->right);
        p.top = pointsToHmm(size->length - size->top);
        // The index is taken before the append, so it is the place this paper is about to get.
        // Papers skipped above do not count.
        if (choice.marked)
            caps.defaultPaper = int(caps.papers.size());
        caps.papers.append(p);
    }
    if (ppd_option_t* inputSlots = ppdFindOption(ppd, "InputSlot")) {
        for (int i = 0; i < inputSlots->num_choices; ++i) {
            const ppd_choice_t& choice = inputSlots->choices[i];
            BinInfo b;
            b.keyword = QString::fromUtf8(choice.choice);
            b.name = PrintSystem::binName(choiceText(file, "InputSlot", choice));
            b.id = PrintSystem::standardBinId(b.keyword);
            // Numbered like the papers, from 257 plus the place in the tray list.
            if (b.id == 0)
                b.id = int16_t(257 + caps.bins.size());
            if (choice.marked)
                caps.defaultBin = int(caps.bins.size());
            caps.bins.append(b);
        }
    }
    // The default of the Resolution option comes first; a description without that option may
    // still carry the plain DefaultResolution attribute.
    if (ppd_option_t* res = ppdFindOption(ppd, "Resolution"))
        parseResolution(QString::fromUtf8(res->defchoice), caps.dpiX, caps.dpiY);
    else if (ppd_attr_t* attr = ppdFindAttr(ppd, "DefaultResolution", nullptr))
        parseResolution(QString::fromUtf8(attr->value), caps.dpiX, caps.dpiY);
    return !caps.papers.isEmpty();
}

// A queue with a description names its trays InputSlot; others take media-source.
QString trayOptionName(bool described)
{
    return described ? QStringLiteral("InputSlot") : QStringLiteral("media-source");
}

// The settings of paper, tray and orientation belong to the set-up form, not to the options.
bool isPaperOption(const QString& keyword)
{
    static const QStringList paper = {QStringLiteral("PageSize"), QStringLiteral("PageRegion"),
                                      QStringLiteral("InputSlot"), QStringLiteral("ManualFeed"),
                                      QStringLiteral("Orientation"), QStringLiteral("orientation-requested")};
    return paper.contains(keyword);
}

// Adds one option of the description to out, unless the user has nothing to choose there or it
// belongs elsewhere.
void addPpdOption(const PpdFile& file, const ppd_option_t& o, PrinterOptions& out)
{
    // Options that allow several choices at once have no place in PrinterOption, which holds one
    // choice.
    if (o.ui != PPD_UI_PICKONE && o.ui != PPD_UI_BOOLEAN)
        return;
    const QString keyword = QString::fromUtf8(o.keyword);
    // An option with a single choice leaves nothing to decide. A keyword that turns up in a second
    // group is ignored, so keywords stay unique and find() is unambiguous.
    if (isPaperOption(keyword) || o.num_choices < 2 || out.find(keyword))
        return;
    PrinterOption option;
    option.keyword = keyword;
    // Option names were stored by readJapanese() under "Translation/<keyword>", choices under
    // "<keyword>/<choice>".
    option.text = file.japanese.value(QStringLiteral("Translation/") + keyword,
                                      QString::fromUtf8(o.text[0] ? o.text : o.keyword));
    option.kind = o.ui == PPD_UI_BOOLEAN ? PrinterOption::Boolean : PrinterOption::PickOne;
    option.resolution = keyword == QStringLiteral("Resolution");
    for (int i = 0; i < o.num_choices; ++i) {
        option.choices.append(QString::fromUtf8(o.choices[i].choice));
        option.choiceTexts.append(choiceText(file, o.keyword, o.choices[i]));
    }
    if (option.kind == PrinterOption::Boolean) {
        // A switch needs its two values: "off" first, then "on".
        if (option.choices.size() != 2)
            return;
        const QString first = option.choices.first();
        if (first.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0
            || first.compare(QStringLiteral("On"), Qt::CaseInsensitive) == 0) {
            // Both lists are swapped together because a choice and its text are matched by index.
            // True, False becomes False, True.
            option.choices.swapItemsAt(0, 1);
            option.choiceTexts.swapItemsAt(0, 1);
        }
    }
    // Taken after the swap by value, not by index. A default that is not among the choices is
    // replaced by the first choice, so defaultChoice is a member of choices.
    option.defaultChoice = QString::fromUtf8(o.defchoice);
    if (!option.choices.contains(option.defaultChoice))
        option.defaultChoice = option.choices.first();
    out.options.append(option);
}

// Gathers the options of the groups and of their direct subgroups, then the constraints between
// them. The options come first because the constraints are filtered by them.
PrinterOptions optionsFromPpd(const PpdFile& file)
{
    PrinterOptions out;
    ppd_file_t* ppd = file.ppd;
    for (int g = 0; g < ppd->num_groups; ++g) {
        const ppd_group_t& group = ppd->groups[g];
        for (int i = 0; i < group.num_options; ++i)
            addPpdOption(file, group.options[i], out);
        for (int sg = 0; sg < group.num_subgroups; ++sg)
            for (int i = 0; i < group.subgroups[sg].num_options; ++i)
                addPpdOption(file, group.subgroups[sg].options[i], out);
    }
    // Constraint lines may write an option with its leading star; "*Duplex" is reduced to "Duplex"
    // so that it compares equal to the stored keyword.
    const auto name = [](const char* text) {
        QString n = QString::fromUtf8(text);
        return n.startsWith(u'*') ? n.mid(1) : n;
    };
    for (int i = 0; i < ppd->num_consts; ++i) {
        const ppd_const_t& c = ppd->consts[i];
        OptionConstraint constraint{name(c.option1), QString::fromUtf8(c.choice1), name(c.option2),
                                    QString::fromUtf8(c.choice2)};
        // A constraint that involves an option left out above, such as PageSize, is dropped, since
        // the options hold no default to test it with.
        if (out.find(constraint.option1) && out.find(constraint.option2))
            out.constraints.append(constraint);
    }
    return out;
}

// The choices a driverless queue offers, with texts of our own for the values IPP names.
QString ippChoiceText(const QString& value)
{
    // The digits are the print-quality values, which IPP sends as enums and ippValue() turns into
    // numbers as text.
    static const QHash<QString, QString> texts = {
        {QStringLiteral("auto"), QStringLiteral("自動")},
        {QStringLiteral("color"), QStringLiteral("カラー")},
        {QStringLiteral("monochrome"), QStringLiteral("モノクロ")},
        {QStringLiteral("bi-level"), QStringLiteral("白黒2値")},
        {QStringLiteral("3"), QStringLiteral("ドラフト")},
        {QStringLiteral("4"), QStringLiteral("標準")},
        {QStringLiteral("5"), QStringLiteral("高品質")},
        {QStringLiteral("one-sided"), QStringLiteral("片面")},
        {QStringLiteral("two-sided-long-edge"), QStringLiteral("両面（長辺とじ）")},
        {QStringLiteral("two-sided-short-edge"), QStringLiteral("両面（短辺とじ）")},
        {QStringLiteral("stationery"), QStringLiteral("普通紙")},
        {QStringLiteral("photographic"), QStringLiteral("写真用紙")},
        {QStringLiteral("cardstock"), QStringLiteral("厚紙")},
        {QStringLiteral("labels"), QStringLiteral("ラベル")},
        {QStringLiteral("envelope"), QStringLiteral("封筒")},
    };
    // A value missing from the table is shown as the server names it.
    return texts.value(value, value);
}

// Turns one value of an attribute into text. An empty result means a kind of value or a unit not
// handled here, and optionsFromServer() skips it.
QString ippValue(ipp_attribute_t* attr, int i)
{
    switch (ippGetValueTag(attr)) {
    case IPP_TAG_INTEGER:
    case IPP_TAG_ENUM:
        return QString::number(ippGetInteger(attr, i));
    case IPP_TAG_RESOLUTION: {
        ipp_res_t units;
        int y = 0;
        const int x = ippGetResolution(attr, i, &y, &units);
        if (units != IPP_RES_PER_INCH || x <= 0 || y <= 0)
            return QString();
        // Written in the form PrinterOptions::parseResolution() reads: 600 by 600 becomes
        // "600dpi", 1200 by 600 becomes "1200x600dpi".
        return x == y ? QStringLiteral("%1dpi").arg(x) : QStringLiteral("%1x%2dpi").arg(x).arg(y);
    }
    case IPP_TAG_KEYWORD:
    case IPP_TAG_NAME:
    case IPP_TAG_TEXT:
        return QString::fromUtf8(ippGetString(attr, i, nullptr));
    default:
        return QString();
    }
}

// Builds the options of a queue without a description from what the server supports. Throws when
// the queue is unknown; a queue that gives no details yields no options.
PrinterOptions optionsFromServer(const QString& printer)
{
    PrinterOptions out;
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, printer.toUtf8().constData(), nullptr);
    if (!dest)
        throw EPrintSystemError(cannotGetInfo());
    if (cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest)) {
        static const std::pair<const char*, const char*> attributes[] = {
            {"print-color-mode", "カラーモード"}, {"print-quality", "印刷品質"}, {"printer-resolution", "解像度"},
            {"sides", "両面印刷"},               {"media-type", "用紙の種類"},
        };
        for (const auto& [name, text] : attributes) {
            ipp_attribute_t* supported = cupsFindDestSupported(CUPS_HTTP_DEFAULT, dest, info, name);
            if (!supported)
                continue;
            PrinterOption option;
            option.keyword = QString::fromLatin1(name);
            option.text = QString::fromUtf8(text);
            option.resolution = option.keyword == QStringLiteral("printer-resolution");
            // At most 256 values are looked at, so a server with an endless list cannot hold
            // things up.
            for (int i = 0; i < ippGetCount(supported) && i < 256; ++i) {
                const QString value = ippValue(supported, i);
                // The server may name a value twice; the second would show as a duplicate choice.
                if (value.isEmpty() || option.choices.contains(value))
                    continue;
                option.choices.append(value);
                option.choiceTexts.append(ippChoiceText(value));
            }
            if (option.choices.size() < 2)
                continue;
            // Without a usable default from the server the first choice stands in, as in
            // addPpdOption().
            if (ipp_attribute_t* def = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, name))
                option.defaultChoice = ippValue(def, 0);
            if (!option.choices.contains(option.defaultChoice))
                option.defaultChoice = option.choices.first();
            out.options.append(option);
        }
        // The details belong to the destination and are freed before it. The continue statements
        // above stay inside the loop, so they do not bypass this.
        cupsFreeDestInfo(info);
    }
    cupsFreeDests(1, dest);
    return out;
}

// Fills caps from the server's media list, tray sources and default resolution. The papers may
// stay empty, for which queryCapabilities() has a substitute.
void capabilitiesFromServer(const QString& printer, PrinterCapabilities& caps)
{
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, printer.toUtf8().constData(), nullptr);
    if (!dest)
        throw EPrintSystemError(cannotGetInfo());
    if (cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest)) {
        cups_size_t def;
        // Stays empty when the server names no default medium.
        QString defMedia;
        if (cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, dest, info, CUPS_MEDIA_FLAGS_DEFAULT, &def))
            defMedia = QString::fromUtf8(def.media);
        const int count = cupsGetDestMediaCount(CUPS_HTTP_DEFAULT, dest, info, CUPS_MEDIA_FLAGS_DEFAULT);
        for (int i = 0; i < count; ++i) {
            cups_size_t size;
            if (!cupsGetDestMediaByIndex(CUPS_HTTP_DEFAULT, dest, info, i, CUPS_MEDIA_FLAGS_DEFAULT, &size))
                continue;
            if (size.width <= 0 || size.length <= 0)
                continue;
            const QString keyword = QString::fromUtf8(size.media);
            int16_t id = PrintSystem::standardPaperId(keyword);
            if (id == 0)
                id = int16_t(257 + caps.papers.size());
            // CUPS gives these sizes in hundredths of a millimetre, so no conversion is needed.
            // The keyword serves as the name too, as there is no separate text here.
            PaperInfo p = makePaper(id, keyword, keyword, size.width, size.length);
            // Unlike in a PPD, these four are distances from their own edges and are taken over
            // directly.
            p.left = size.left;
            p.right = size.right;
            p.top = size.top;
            p.bottom = size.bottom;
            if (keyword == defMedia)
                caps.defaultPaper = int(caps.papers.size());
            caps.papers.append(p);
        }
        if (ipp_attribute_t* sources = cupsFindDestSupported(CUPS_HTTP_DEFAULT, dest, info, "media-source")) {
            for (int i = 0; i < ippGetCount(sources); ++i) {
                BinInfo b;
                b.keyword = QString::fromUtf8(ippGetString(sources, i, nullptr));
                b.name = PrintSystem::binName(b.keyword);
                b.id = PrintSystem::standardBinId(b.keyword);
                if (b.id == 0)
                    b.id = int16_t(257 + caps.bins.size());
                caps.bins.append(b);
            }
        }
        if (ipp_attribute_t* res = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, "printer-resolution")) {
            ipp_res_t units;
            int y = 0;
            const int x = ippGetResolution(res, 0, &y, &units);
            // The same range as in PrinterOptions::parseResolution(). Anything outside it, or
            // given per centimetre, leaves the resolution caps came with.
            if (units == IPP_RES_PER_INCH && x > 0 && x <= 9600 && y > 0 && y <= 9600) {
                caps.dpiX = x;
                caps.dpiY = y;
            }
        }
        cupsFreeDestInfo(info);
    }
    cupsFreeDests(1, dest);
}

} // namespace

// ---------------------------------------------------------------------------------------

PrintSystem& PrintSystem::instance()
{
    // Built at the first call, even when another system is installed, and destroyed at the end of
    // the program.
    static CupsPrintSystem cups;
    return g_system ? *g_system : cups;
}

// Takes no ownership: the caller keeps the system alive while it is installed. Null brings the
// CUPS system back.
void PrintSystem::setInstance(PrintSystem* system) { g_system = system; }

// Answers the kept list, or fetches it once. Later calls see the same list until refresh().
QList<PrinterInfo> PrintSystem::printers()
{
    // get() waits for a prefetch still running and empties the future, so its answer is taken over
    // exactly once.
    if (!m_printers)
        m_printers = m_prefetched.valid() ? m_prefetched.get() : queryPrinters();
    return *m_printers;
}

// Starts the printer query in the background, so that the first printers() call need not wait for
// all of it.
void PrintSystem::prefetchPrinters()
{
    // Nothing is started when the list is known, when a query is already under way, or when the
    // system does not allow queries from another thread.
    if (m_printers || m_prefetched.valid() || !queriesPrintersOnAnyThread())
        return;
    // The task uses this object, so the object must outlive it. Dropping the future waits for the
    // task, which refresh() and the CUPS destructor rely on.
    m_prefetched = std::async(std::launch::async, [this] { return queryPrinters(); });
}

PrinterCapabilities PrintSystem::capabilities(const QString& printer)
{
    const auto it = m_capabilities.constFind(printer);
    if (it != m_capabilities.constEnd())
        return *it;
    // An answer is kept only when the query succeeds. If it throws, nothing is stored and the next
    // call asks again; defaultSettings() and options() behave the same way.
    PrinterCapabilities caps = queryCapabilities(printer);
    m_capabilities.insert(printer, caps);
    return caps;
}

DeviceSettings PrintSystem::defaultSettings(const QString& printer)
{
    const auto it = m_settings.constFind(printer);
    if (it != m_settings.constEnd())
        return *it;
    DeviceSettings settings = queryDefaultSettings(printer);
    m_settings.insert(printer, settings);
    return settings;
}

// A queue without options is remembered too, as an empty PrinterOptions, and is not asked a second
// time.
PrinterOptions PrintSystem::options(const QString& printer)
{
    const auto it = m_options.constFind(printer);
    if (it != m_options.constEnd())
        return *it;
    PrinterOptions options = queryOptions(printer);
    m_options.insert(printer, options);
    return options;
}

// A system that does not override this has no options to offer.
PrinterOptions PrintSystem::queryOptions(const QString&) { return PrinterOptions(); }

// Compares with case. The pointer leads into the options list and holds only until that list
// changes; null means there is no such option.
const PrinterOption* PrinterOptions::find(const QString& keyword) const
{
    for (const PrinterOption& o : options)
        if (o.keyword == keyword)
            return &o;
    return nullptr;
}

// Answers the keywords of the first constraint the choices break, or nothing. Options missing from
// choices count with their defaults, so a partial set is checked as it would print.
std::optional<std::pair<QString, QString>> PrinterOptions::conflict(const QHash<QString, QString>& choices) const
{
    // The user's choice comes first, then the option's default; an unknown option gives an empty
    // text, which matches no constraint.
    const auto chosen = [&](const QString& keyword) {
        const auto it = choices.constFind(keyword);
        if (it != choices.constEnd())
            return *it;
        const PrinterOption* o = find(keyword);
        return o ? o->defaultChoice : QString();
    };
    const auto matches = [&](const QString& keyword, const QString& choice) {
        const QString value = chosen(keyword);
        if (value.isEmpty())
            return false;
        // A constraint that names a choice is met by exactly that value.
        if (!choice.isEmpty())
            return value == choice;
        // Without a named choice it is met by whatever switches the option on. A constraint
        // between Duplex, with no choice, and MediaType "Labels" is broken by "DuplexNoTumble"
        // with "Labels", but not by "None" with "Labels".
        for (const char* off : {"None", "False", "Off"})
            if (value.compare(QLatin1String(off), Qt::CaseInsensitive) == 0)
                return false;
        return true;
    };
    for (const OptionConstraint& c : constraints)
        if (matches(c.option1, c.choice1) && matches(c.option2, c.choice2))
            return std::make_pair(c.option1, c.option2);
    return std::nullopt;
}

// Reads "600dpi" as 600 by 600 and "1200x600dpi" as 1200 by 600. Zero, values above 9600 and any
// other form answer false and leave x and y as they were.
bool PrinterOptions::parseResolution(const QString& text, int& x, int& y)
{
    // Five digits at most keep toInt() from overflowing before the range is checked.
    static const QRegularExpression re(QStringLiteral("^(\\d{1,5})(?:x(\\d{1,5}))?dpi$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return false;
    const int rx = m.captured(1).toInt();
    const int ry = m.captured(2).isEmpty() ? rx : m.captured(2).toInt();
    if (rx <= 0 || rx > 9600 || ry <= 0 || ry > 9600)
        return false;
    x = rx;
    y = ry;
    return true;
}

// Derives the settings from the printer's default paper and tray. It goes through capabilities(),
// so an earlier answer is used again. Only the name is filled in, since settingsFor() reads
// nothing else of the info.
DeviceSettings PrintSystem::queryDefaultSettings(const QString& printer)
{
    const PrinterCapabilities caps = capabilities(printer);
    PrinterInfo info;
    info.name = printer;
    return settingsFor(info, caps, caps.defaultPaper, caps.defaultBin);
}

void PrintSystem::refresh()
{
    // An answer still on its way is of the time before: it is waited for and dropped.
    m_prefetched = {};
    // All the kept answers go together, because the settings are derived from the capabilities and
    // must not outlast them.
    m_printers.reset();
    m_capabilities.clear();
    m_settings.clear();
    m_options.clear();
}

// The base system cannot watch its printers and answers null, which the caller must expect.
std::unique_ptr<PrinterWatch> PrintSystem::watchPrinters(std::function<void()>, int,
                                                         const std::optional<QList<PrinterInfo>>&)
{
    return nullptr;
}

Cp932String PrintSystem::paperName(const QString& text)
{
    return Cp932String(cutCp932Text(Cp932::encode(text), 63));
}

Cp932String PrintSystem::binName(const QString& text)
{
    return Cp932String(cutCp932Text(Cp932::encode(text), 23));
}

QString PrintSystem::portFromUri(const QString& uri)
{
    const QUrl url(uri);
    if (!url.isValid() || url.scheme().isEmpty())
        return uri;
    if (url.userInfo().isEmpty())
        return uri;
    // Only the user part goes; the rest of the text stays as the server wrote it.
    const qsizetype at = uri.indexOf(u'@');
    const qsizetype start = uri.indexOf(QStringLiteral("://"));
    // When the parts are not where the cut below expects them, Qt puts the address together anew,
    // at the price of its own spelling.
    if (start < 0 || at < start)
        return url.adjusted(QUrl::RemoveUserInfo).toString();
    // The 3 keeps the "://" in the front half; the back half starts behind the "@".
    return uri.left(start + 3) + uri.mid(at + 1);
}

int16_t PrintSystem::standardPaperId(const QString& keyword)
{
    // Each row pairs the name used in PPD files with the media name used by IPP, so a paper keeps
    // its id whichever way the queue was read.
    static const NamedId table[] = {
        {"Letter|na_letter_8.5x11in", 1},
        {"Legal|na_legal_8.5x14in", 5},
        {"A3|iso_a3_297x420mm", 8},
        {"A4|iso_a4_210x297mm", 9},
        {"A5|iso_a5_148x210mm", 11},
        {"B4|jis_b4_257x364mm", 12},
        {"B5|jis_b5_182x257mm", 13},
        {"Postcard|jpn_hagaki_100x148mm", 43},
    };
    return lookupId(table, std::size(table), keyword);
}

int16_t PrintSystem::standardBinId(const QString& keyword)
{
    // PPD tray names and IPP media-source names side by side. Since lookupId() ignores case,
    // "Auto" and "auto" would match even as one entry.
    static const NamedId table[] = {
        {"Upper|top|tray-1", 1},   {"Lower|bottom|tray-2", 2}, {"Middle|middle", 3},
        {"Manual|manual", 4},      {"Envelope|envelope", 5},   {"Auto|auto", 7},
        {"LargeCapacity|large-capacity", 11},
    };
    return lookupId(table, std::size(table), keyword);
}

// Makes settings for one paper and one tray, given as indexes into caps. An index outside its
// list, such as -1 or any index into an empty list, leaves that part unset.
DeviceSettings PrintSystem::settingsFor(const PrinterInfo& printer, const PrinterCapabilities& caps,
                                        int paperIndex, int binIndex)
{
    DeviceSettings s;
    s.deviceName = Cp932String::fromUnicode(printer.name);
    // The fields mask tells which members carry a value. These are set for any printer; collate,
    // paper and source are added below only where they apply.
    s.fields = DeviceSettings::Orientation | DeviceSettings::Copies | DeviceSettings::PrintQuality
        | DeviceSettings::YResolution | DeviceSettings::Color;
    if (caps.collate)
        s.fields |= DeviceSettings::Collate;
    // The print quality member carries the horizontal resolution, and yResolution the vertical
    // one.
    s.printQuality = int16_t(caps.dpiX);
    s.yResolution = int16_t(caps.dpiY);
    if (paperIndex >= 0 && paperIndex < caps.papers.size()) {
        const PaperInfo& p = caps.papers[paperIndex];
        s.fields |= DeviceSettings::PaperSize | DeviceSettings::PaperLength | DeviceSettings::PaperWidth;
        s.paperSize = p.id;
        // Lengths go from hundredths to tenths of a millimetre: 29700 becomes 2970. The cap keeps
        // a very long paper from overflowing the 16-bit member.
        s.paperLength = int16_t(std::min(p.height / 10, 32767));
        s.paperWidth = int16_t(std::min(p.width / 10, 32767));
        s.paperKeyword = p.keyword;
    }
    // A printer without trays, such as the built-in one, ends up without the DefaultSource field.
    if (binIndex >= 0 && binIndex < caps.bins.size()) {
        s.fields |= DeviceSettings::DefaultSource;
        s.defaultSource = caps.bins[binIndex].id;
        s.sourceKeyword = caps.bins[binIndex].keyword;
    }
    return s;
}

// ---------------------------------------------------------------------------------------

QString BuiltInPdfPrinter::name() { return QStringLiteral("PDFファイル"); }
QString BuiltInPdfPrinter::driver() { return QStringLiteral("PDF FILE WRITER"); }

// The papers of the PDF printer, which also stand in for a queue that names none. Their ids agree
// with standardPaperId(); the card size has no standard id and takes 257, the first number above
// the fixed ones.
PrinterCapabilities BuiltInPdfPrinter::capabilities()
{
    PrinterCapabilities caps;
    caps.papers = {
        makePaper(9, QStringLiteral("A4"), QStringLiteral("iso_a4_210x297mm"), 21000, 29700),
        makePaper(11, QStringLiteral("A5"), QStringLiteral("iso_a5_148x210mm"), 14800, 21000),
        makePaper(13, QStringLiteral("B5 (JIS)"), QStringLiteral("jis_b5_182x257mm"), 18200, 25700),
        makePaper(8, QStringLiteral("A3"), QStringLiteral("iso_a3_297x420mm"), 29700, 42000),
        makePaper(1, QStringLiteral("レター"), QStringLiteral("na_letter_8.5x11in"), 21590, 27940),
        makePaper(43, QStringLiteral("はがき"), QStringLiteral("jpn_hagaki_100x148mm"), 10000, 14800),
        makePaper(257, QStringLiteral("名刺"), QStringLiteral("om_business-card_91x55mm"), 9100, 5500),
    };
    // A file has no paper source: no trays, and its settings carry no source field.
    caps.dpiX = caps.dpiY = 600;
    // The file holds each page once: copies are made by the engine, which repeats the pages.
    caps.copies = false;
    // Collating only matters for repeated copies, and settingsFor() leaves the Collate field out
    // because of this.
    caps.collate = false;
    return caps;
}

// ---------------------------------------------------------------------------------------

namespace {

// The server's queues through one connection; nothing when the server could not be asked.
std::optional<QList<PrinterInfo>> listQueues(http_t* http)
{
    // An absent result means "not known" and differs from an empty list, which means the server
    // has no queues. CupsWatch relies on the difference.
    if (!CupsLibrary())
        return std::nullopt;
    QList<PrinterInfo> list;
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(http, &dests);
    // A count of zero can also be a failure, so the last status decides. "Not found" is how a
    // server without queues answers and counts as an empty list.
    if (count == 0 && cupsLastError() > IPP_STATUS_OK_CONFLICTING && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND) {
        cupsFreeDests(count, dests);
        return std::nullopt;
    }
    bool anyDefault = false;
    for (int i = 0; i < count; ++i) {
        const cups_dest_t& d = dests[i];
        // A queue may be listed again with saved option sets, called instances. Only the queue
        // itself becomes a printer.
        if (d.instance)
            continue;
        const auto option = [&](const char* key) {
            return QString::fromUtf8(cupsGetOption(key, d.num_options, d.options));
        };
        PrinterInfo p;
        p.name = QString::fromUtf8(d.name);
        p.driver = option("printer-make-and-model");
        p.comment = option("printer-info");
        p.port = PrintSystem::portFromUri(option("device-uri"));
        // Only the first queue marked as default keeps the mark, so the list has one default at
        // most.
        p.isDefault = d.is_default != 0 && !anyDefault;
        anyDefault = anyDefault || p.isDefault;
        const uint type = option("printer-type").toUInt();
        p.attributes = (type & CUPS_PRINTER_REMOTE) ? 0x10 : 0x40;
        list.append(p);
    }
    cupsFreeDests(count, dests);
    // With printers but no default, the first one serves as the default.
    if (!anyDefault && !list.isEmpty())
        list.first().isDefault = true;
    return list;
}

// The queues and the built-in printer last, which is the default when there is no queue.
QList<PrinterInfo> withBuiltIn(QList<PrinterInfo> list)
{
    // Completes the list in one place for both queryPrinters() and CupsWatch, so that the lists
    // the watch compares are built alike.
    PrinterInfo pdf;
    pdf.name = BuiltInPdfPrinter::name();
    pdf.driver = BuiltInPdfPrinter::driver();
    pdf.comment = QStringLiteral("PDFファイルに出力します");
    pdf.port = QStringLiteral("FILE:");
    pdf.builtIn = true;
    pdf.isDefault = list.isEmpty();
    pdf.attributes = 0x40;
    list.append(pdf);
    // Runs after the append, so the built-in printer gets the default bit too when it is the only
    // one.
    for (PrinterInfo& p : list)
        if (p.isDefault)
            p.attributes |= 0x4;
    return list;
}

// Asks the server for its queues from a thread of its own, on a connection of its own whose
// waits end as soon as the watch is stopped.
class CupsWatch : public PrinterWatch {
public:
    // Starts watching at once. The known list is what the caller already shows: with it, even the
    // first look can report a change. The interval is at least 10 ms, so that a zero does not turn
    // into a busy loop.
    CupsWatch(std::function<void()> changed, int intervalMs, std::optional<QList<PrinterInfo>> known)
        : m_changed(std::move(changed)), m_interval(std::max(10, intervalMs)), m_last(std::move(known))
    {
        // Started in the body, when every member is initialised, because run() uses them straight
        // away.
        m_thread = std::thread([this] { run(); });
    }
    // Stops the thread and waits for it, including a callback in progress. The watch must not be
    // destroyed from inside its own callback, since a thread cannot join itself.
    ~CupsWatch() override
    {
        {
            // Set under the lock, so that the change cannot fall between the thread's test of the
            // condition and its going to sleep, where the wake-up would be lost.
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        // A separate atomic flag, because the timeout callback reads it in the middle of a
        // request, without the mutex.
        m_cancel = true;
        m_wake.notify_all();
        m_thread.join();
    }

    // Asks for a look before the interval is over. It returns at once; the result comes through
    // the callback.
    void lookNow() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_lookNow = true;
        }
        m_wake.notify_all();
    }

private:
    // The thread's loop: wait, connect if needed, fetch the list, compare, report. The mutex is
    // held only while waiting and reading the flags, so neither the server nor the callback blocks
    // lookNow().
    void run()
    {
        if (!CupsLibrary())
            return;
        http_t* http = nullptr;
        for (bool first = true;; first = false) {
            {
                std::unique_lock lock(m_mutex);
                // The first round looks without waiting. The condition guards against spurious
                // wake-ups and lets a request made earlier end the wait immediately.
                if (!first)
                    m_wake.wait_for(lock, std::chrono::milliseconds(m_interval), [this] { return m_stop || m_lookNow; });
                if (m_stop)
                    break;
                // Cleared before the server is asked, so a request that comes in during the query
                // leads to another round.
                m_lookNow = false;
            }
            if (!http) {
                // The connection is kept from round to round. An attempt gives up after 2000 ms,
                // and the next one follows after the usual wait.
                http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 2000, nullptr);
                if (!http)
                    continue;
                // Waits for the server give up once the watch stops.
                httpSetTimeout(
                    http, 0.5, [](http_t*, void* self) { return static_cast<CupsWatch*>(self)->m_cancel ? 0 : 1; },
                    this);
            }
            const std::optional<QList<PrinterInfo>> queues = listQueues(http);
            // After a failed query the connection may be broken, so it is closed and opened anew
            // next time. The last list is kept: a server that is away for a while does not count
            // as a change.
            if (!queues) {
                httpClose(http);
                http = nullptr;
                continue;
            }
            const QList<PrinterInfo> now = withBuiltIn(*queues);
            // Called on the watch's own thread, so the receiver has to pass the news on to its
            // own. With no known list the first answer only becomes the basis for comparison.
            if (m_last && now != *m_last)
                m_changed();
            m_last = now;
        }
        if (http)
            httpClose(http);
    }

    std::function<void()> m_changed;
    const int m_interval;
    // The list last seen. Once the thread runs, only the thread touches it, so it needs no lock.
    std::optional<QList<PrinterInfo>> m_last;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    // This flag and m_lookNow are guarded by m_mutex.
    bool m_stop = false;
    bool m_lookNow = false;
    std::atomic<bool> m_cancel = false;
    std::thread m_thread;
};

} // namespace

// Has to happen in this destructor: in the base class's one the override of queryPrinters() would
// already be gone while the background task may still call it.
CupsPrintSystem::~CupsPrintSystem()
{
    // A question still asked on another thread ends before the system goes.
    refresh();
}

QList<PrinterInfo> CupsPrintSystem::queryPrinters()
{
    // A server that cannot be asked has no queues; the built-in printer is always there.
    return withBuiltIn(listQueues(CUPS_HTTP_DEFAULT).value_or(QList<PrinterInfo>()));
}

std::unique_ptr<PrinterWatch> CupsPrintSystem::watchPrinters(std::function<void()> changed, int intervalMs,
                                                             const std::optional<QList<PrinterInfo>>& known)
{
    return std::make_unique<CupsWatch>(std::move(changed), intervalMs, known);
}

// Tries the description first and the server second. Throws when libcups is not available or the
// server does not know the queue.
PrinterCapabilities CupsPrintSystem::queryCapabilities(const QString& printer)
{
    if (printer == BuiltInPdfPrinter::name())
        return BuiltInPdfPrinter::capabilities();
    if (!CupsLibrary())
        throw EPrintSystemError(cannotGetInfo());
    PrinterCapabilities caps;
    bool described = false;
    bool fromDescription = false;
    {
        // The inner block closes the description before the server is asked.
        PpdFile ppd(printer);
        described = ppd.ppd != nullptr;
        fromDescription = described && capabilitiesFromPpd(ppd, caps);
    }
    if (!fromDescription) {
        // A description without usable papers may have filled in trays or a resolution already.
        // Starting afresh keeps the two sources from mixing.
        caps = PrinterCapabilities();
        capabilitiesFromServer(printer, caps);
        if (caps.papers.isEmpty()) {
            // A queue that names no papers (a raw queue) takes any: offer the standard ones.
            const PrinterCapabilities standard = BuiltInPdfPrinter::capabilities();
            caps.papers = standard.papers;
            // The papers were replaced, so the default index must point into the new list.
            caps.defaultPaper = 0;
        }
    }
    caps.trayOption = trayOptionName(described);
    return caps;
}

// Without libcups this answers no options rather than throwing as queryCapabilities() does, so an
// options form simply stays empty.
PrinterOptions CupsPrintSystem::queryOptions(const QString& printer)
{
    if (printer == BuiltInPdfPrinter::name() || !CupsLibrary())
        return PrinterOptions();
    PpdFile ppd(printer);
    if (ppd.ppd)
        return optionsFromPpd(ppd);
    return optionsFromServer(printer);
}

// Only the temporary PDF is opened here; the server hears of the job in finish(). Throws when the
// PDF cannot be started.
std::unique_ptr<PrintTarget> CupsPrintSystem::openDocument(const PrintJobRequest& job, const PageGeometry& page)
{
    return std::make_unique<PdfTarget>(job, page, job.printer == BuiltInPdfPrinter::name());
}

// Sends a finished PDF to a queue and answers its job id, which is above zero. Throws with the
// server's message when the queue refuses it.
int CupsPrintSystem::submitPdf(const PrintJobRequest& job)
{
    if (!CupsLibrary())
        throw EPrintSystemError(QStringLiteral("%1 に印刷できません").arg(job.printer));
    const QByteArray printer = job.printer.toUtf8();
    cups_option_t* options = nullptr;
    int n = 0;
    // cupsAddOption() may move the array and answers the new count, so both are carried from call
    // to call. A copy count below one is sent as one.
    n = cupsAddOption("copies", QByteArray::number(std::max(1, job.copies)).constData(), n, &options);
    n = cupsAddOption("multiple-document-handling",
                      job.collate ? "separate-documents-collated-copies" : "separate-documents-uncollated-copies",
                      n, &options);
    // Without a keyword the option is left out and the queue uses its own default paper; the same
    // goes for the tray below.
    if (!job.settings.paperKeyword.isEmpty())
        n = cupsAddOption("media", job.settings.paperKeyword.toUtf8().constData(), n, &options);
    if (!job.settings.sourceKeyword.isEmpty()) {
        // The tray option is normally known from the capabilities. Only a job without it fetches
        // the description again to find out which name the queue understands.
        const QString option = job.trayOption.isEmpty() ? trayOptionName(PpdFile(job.printer).ppd != nullptr)
                                                        : job.trayOption;
        n = cupsAddOption(option.toUtf8().constData(), job.settings.sourceKeyword.toUtf8().constData(), n, &options);
    }
    // Added last: cupsAddOption() replaces a value of the same name, so the user's options win
    // over those set above.
    for (const auto& [key, choice] : job.settings.options)
        n = cupsAddOption(key.toUtf8().constData(), choice.toUtf8().constData(), n, &options);
    // The document's pages are already laid out for the orientation, so none is requested.
    const int id = cupsPrintFile2(CUPS_HTTP_DEFAULT, printer.constData(), QFile::encodeName(job.pdfFile).constData(),
                                  job.title.toUtf8().constData(), n, options);
    cupsFreeOptions(n, options);
    if (id <= 0)
        throw EPrintSystemError(QStringLiteral("%1 に印刷できません\n%2")
                                    .arg(job.printer, QString::fromUtf8(cupsLastErrorString())));
    return id;
}

// Answers true when the server accepts the cancellation. The built-in printer has no jobs to
// cancel, and its finish() answers 0, which is turned away here as well.
bool CupsPrintSystem::cancelJob(const QString& printer, int jobId)
{
    if (printer == BuiltInPdfPrinter::name() || jobId <= 0 || !CupsLibrary())
        return false;
    // The last argument 0 cancels the job without purging it. Status values up to the conflicting
    // one are the successful ones.
    return cupsCancelJob2(CUPS_HTTP_DEFAULT, printer.toUtf8().constData(), jobId, 0) <= IPP_STATUS_OK_CONFLICTING;
}

// ---------------------------------------------------------------------------------------

class ScriptedTarget : public PrintTarget {
public:
    // Draws each page into an image and stores it in the job's record instead of printing. The
    // first page is open from the start, so the caller can draw at once.
    ScriptedTarget(ScriptedPrintSystem& system, size_t job) : m_system(system), m_job(job) { startPage(); }
    ~ScriptedTarget() override
    {
        if (m_painter.isActive())
            m_painter.end();
    }

    QPainter& painter() override { return m_painter; }
    void newPage() override
    {
        // Logged before the page is stored, so the log follows the order of the caller's calls.
        m_system.m_log.append(QStringLiteral("newPage"));
        endPage();
        startPage();
    }
    // Stores the last page, then either succeeds or fails as scripted. The pages are kept in both
    // cases and can be looked at afterwards.
    int finish() override
    {
        endPage();
        ScriptedPrintSystem::Job& job = m_system.m_jobs[m_job];
        if (!m_system.m_failNext.isEmpty()) {
            const QString message = m_system.m_failNext;
            // Cleared before the throw, so one scripted failure hits one job and the next
            // succeeds.
            m_system.m_failNext.clear();
            m_system.m_log.append(QStringLiteral("finish failed"));
            job.aborted = true;
            throw EPrintSystemError(message);
        }
        job.finished = true;
        m_system.m_log.append(QStringLiteral("finish %1 pages=%2 copies=%3 collate=%4")
                                  .arg(job.id)
                                  .arg(job.pages.size())
                                  .arg(job.request.copies)
                                  .arg(job.request.collate ? 1 : 0));
        return job.id;
    }
    // The page being drawn is dropped; pages completed earlier stay in the record.
    void abort() override
    {
        if (m_painter.isActive())
            m_painter.end();
        m_system.m_jobs[m_job].aborted = true;
        m_system.m_log.append(QStringLiteral("abort"));
    }

private:
    // Begins a white sheet of the full physical size, with the origin at the printable area's
    // corner, as PdfTarget's margins give it.
    void startPage()
    {
        const PageGeometry& g = m_system.m_jobs[m_job].page;
        m_image = QImage(g.physical, QImage::Format_RGB32);
        m_image.fill(Qt::white);
        m_painter.begin(&m_image);
        m_painter.translate(g.printable.topLeft());
        // Set after the translation, so the rectangle is counted from the printable corner.
        // Drawing in the margins leaves no trace, as on a real printer.
        m_painter.setClipRect(QRect(QPoint(0, 0), g.printable.size()));
    }
    void endPage()
    {
        // Makes a second call harmless: a page that is not open is not stored again.
        if (!m_painter.isActive())
            return;
        // The painter must let go of the image before it is moved into the record.
        m_painter.end();
        m_system.m_jobs[m_job].pages.push_back(std::move(m_image));
        m_image = QImage();
    }

    ScriptedPrintSystem& m_system;
    // An index rather than a reference, because m_jobs may move its elements when another document
    // is opened.
    size_t m_job;
    QImage m_image;
    QPainter m_painter;
};

// A watch without a thread: it registers its callback with the system, and announceChange() calls
// it.
class ScriptedWatch : public PrinterWatch {
public:
    ScriptedWatch(ScriptedPrintSystem& system, std::function<void()> changed)
        : m_system(system), m_changed(std::move(changed))
    {
        // The address of the member is registered, so it must stay valid until the destructor
        // takes it out. The system has to outlive the watch.
        m_system.m_watches.push_back(&m_changed);
    }
    ~ScriptedWatch() override { std::erase(m_system.m_watches, &m_changed); }

private:
    ScriptedPrintSystem& m_system;
    std::function<void()> m_changed;
};

// Installs itself as the current system and remembers the one before. Nested ones have to go in
// the reverse order of their creation, or a pointer to a destroyed system is put back.
ScriptedPrintSystem::ScriptedPrintSystem() : m_previous(g_system) { g_system = this; }
ScriptedPrintSystem::~ScriptedPrintSystem() { g_system = m_previous; }

// The scripted system's own changes are known at once: nothing it answered before is kept.
void ScriptedPrintSystem::addPrinter(const PrinterInfo& info, const PrinterCapabilities& caps)
{
    refresh();
    // m_printers is here the scripted list of printers, not the kept answer that refresh() clears
    // in the base class.
    Printer p{info, caps, PrinterOptions()};
    // A new default takes the mark away from the others, so at most one printer has it.
    if (p.info.isDefault)
        for (Printer& other : m_printers)
            other.info.isDefault = false;
    m_printers.append(p);
}

void ScriptedPrintSystem::removePrinter(const QString& name)
{
    refresh();
    m_printers.removeIf([&](const Printer& p) { return p.info.name == name; });
}

// A name that is not in the list changes nothing except that the kept answers are dropped.
void ScriptedPrintSystem::setOptions(const QString& name, const PrinterOptions& options)
{
    refresh();
    for (Printer& p : m_printers)
        if (p.info.name == name)
            p.options = options;
}

PrinterOptions ScriptedPrintSystem::queryOptions(const QString& printer)
{
    // The query functions log each time they run. An answer served from the base class's store
    // leaves no entry, so the log shows what was really asked.
    m_log.append(QStringLiteral("options %1").arg(printer));
    const Printer* p = find(printer);
    if (!p)
        throw EPrintSystemError(cannotGetInfo());
    return p->options;
}

// An unknown name leaves no printer marked, and queryPrinters() then presents the first as the
// default.
void ScriptedPrintSystem::setDefault(const QString& name)
{
    refresh();
    for (Printer& p : m_printers)
        p.info.isDefault = p.info.name == name;
}

// The pointer leads into m_printers and holds only until a printer is added or removed.
const ScriptedPrintSystem::Printer* ScriptedPrintSystem::find(const QString& name) const
{
    for (const Printer& p : m_printers)
        if (p.info.name == name)
            return &p;
    return nullptr;
}

// Answers the scripted printers alone, without adding the built-in one. The default mark and its
// attribute bit are settled on the copy, so the scripted entries stay as given.
QList<PrinterInfo> ScriptedPrintSystem::queryPrinters()
{
    m_log.append(QStringLiteral("printers"));
    QList<PrinterInfo> list;
    bool anyDefault = false;
    for (const Printer& p : m_printers) {
        list.append(p.info);
        anyDefault = anyDefault || p.info.isDefault;
    }
    if (!anyDefault && !list.isEmpty())
        list.first().isDefault = true;
    for (PrinterInfo& p : list)
        if (p.isDefault)
            p.attributes |= 0x4;
    return list;
}

PrinterCapabilities ScriptedPrintSystem::queryCapabilities(const QString& printer)
{
    m_log.append(QStringLiteral("capabilities %1").arg(printer));
    const Printer* p = find(printer);
    if (!p)
        throw EPrintSystemError(cannotGetInfo());
    return p->caps;
}

// Reads the printer's own entry instead of calling capabilities(), so asking for settings logs no
// capabilities query.
DeviceSettings ScriptedPrintSystem::queryDefaultSettings(const QString& printer)
{
    m_log.append(QStringLiteral("defaultSettings %1").arg(printer));
    const Printer* p = find(printer);
    if (!p)
        throw EPrintSystemError(cannotGetInfo());
    return settingsFor(p->info, p->caps, p->caps.defaultPaper, p->caps.defaultBin);
}

// Logged before the printer is looked up, so a refused document shows in the log too but gets no
// job record and uses up no id.
std::unique_ptr<PrintTarget> ScriptedPrintSystem::openDocument(const PrintJobRequest& request, const PageGeometry& page)
{
    m_log.append(QStringLiteral("open %1 \"%2\" copies=%3").arg(request.printer, request.title).arg(request.copies));
    if (!find(request.printer))
        throw EPrintSystemError(cannotGetInfo());
    Job job;
    job.request = request;
    job.page = page;
    job.id = m_nextId++;
    m_jobs.push_back(std::move(job));
    // The new job is the last one, so its index is one less than the count.
    return std::make_unique<ScriptedTarget>(*this, m_jobs.size() - 1);
}

std::unique_ptr<PrinterWatch> ScriptedPrintSystem::watchPrinters(std::function<void()> changed, int,
                                                                 const std::optional<QList<PrinterInfo>>&)
{
    return std::make_unique<ScriptedWatch>(*this, std::move(changed));
}

// Calls the watches one after another on the caller's thread. It walks a copy because a callback
// that opens a watch changes m_watches.
void ScriptedPrintSystem::announceChange()
{
    for (std::function<void()>* changed : std::vector<std::function<void()>*>(m_watches))
        (*changed)();
}

// Marks the job aborted when both id and printer match. It does so even after finish(), in which
// case the record carries both marks.
bool ScriptedPrintSystem::cancelJob(const QString& printer, int jobId)
{
    m_log.append(QStringLiteral("cancel %1 %2").arg(printer).arg(jobId));
    for (Job& j : m_jobs)
        if (j.id == jobId && j.request.printer == printer) {
            j.aborted = true;
            return true;
        }
    return false;
}
