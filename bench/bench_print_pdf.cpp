// Printing to the built-in PDF printer through the print command, against a plain QPainter
// program drawing the same elements straight onto a QPdfWriter at the same resolution with Qt's
// default image handling (each picture read with QImage and drawn once at its rectangle):
//   an A4 page of 26 boxes, 15 texts, 2 lines and one 1600 x 1200 photo;
//   a business card of 50 texts and five 3000 x 2000 photos.
// The print command prints a design that is open (its pictures loaded, as the program holds
// them); the reference is the whole plain program's job, reading its pictures from the same
// JPEG files. Both write their PDF to a file. Each side runs several times in turn; the
// medians of time and peak memory (the resident set's peak over the job, less what was
// resident before it) and the file sizes are compared: time at most 1.0, PDF size at most 1.1,
// peak memory at most 1.2 times the reference's.
//
// A page with one 24-megapixel photo (6000 x 4000) printed by the print command with the picture
// loaded: the print's peak memory is at most 1.5 times the decoded picture's own 24-bit size.

#include "base/GraphicsRecorder.h"
#include "base/ProgramIdentity.h"
#include "editor/CharDrawing.h"
#include "Hyper/Illust.h"
#include "platform/PrintSystem.h"
#include "platform/PrinterDevice.h"
#include "platform/UserPrompts.h"
#include "printing/PaperType.h"
#include "printing/PrintCommander.h"
#include "printing/PrinterControl.h"
#include "printing/PrintingInfo.h"

#include "BenchElements.h"
#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <random>
#include <string>

namespace {

constexpr int Dpi = 600;

// ---- memory ----------------------------------------------------------------------------

qint64 statusKb(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.compare(0, key.size(), key) == 0)
            return std::stoll(line.substr(key.size()));
    return 0;
}

// The bytes a job adds to the resident set at its peak.
template <class Job>
qint64 peakGrowth(Job job)
{
    // Writing 5 to clear_refs starts the peak afresh from what is resident now.
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
    }
    const qint64 before = statusKb("VmRSS");
    job();
    return (statusKb("VmHWM") - before) * 1024;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// ---- the pages -------------------------------------------------------------------------

// A photo-like picture: soft gradients, shapes and a little grain.
QImage photo(int width, int height, int seed)
{
    std::mt19937 rng{unsigned(seed)};
    QImage image(width, height, QImage::Format_RGB32);
    const double cx = width * (0.3 + 0.1 * (seed % 4)), cy = height * 0.45;
    for (int y = 0; y < height; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const double dx = (x - cx) / width, dy = (y - cy) / height;
            const int ring = int(std::sqrt(dx * dx + dy * dy) * 400) % 120;
            const int grain = int(rng() % 9) - 4;
            line[x] = qRgb(std::clamp(60 + x * 150 / width + ring / 3 + grain, 0, 255),
                           std::clamp(90 + y * 120 / height + grain, 0, 255),
                           std::clamp(200 - ring + seed * 7 + grain, 0, 255));
        }
    }
    return image;
}

struct Page {
    int paperId = 9;
    TFloatPoint paper{210, 297};
    std::vector<std::pair<TFloatRect, ColorRef>> boxes;
    std::vector<std::pair<TFloatRect, QString>> texts;
    std::vector<TFloatRect> lines;  // thin filled rules
    std::vector<std::pair<TFloatRect, QString>> photos;
};

constexpr float TextHeight = 3.5f;  // mm

QString textOf(int i)
{
    static const QStringList texts = {
        QStringLiteral("株式会社 見本商事"), QStringLiteral("営業部 部長 山田 太郎"),
        QStringLiteral("〒100-0001 東京都千代田区1-2-3"), QStringLiteral("TEL 03-1234-5678"),
        QStringLiteral("taro.yamada@example.co.jp"), QStringLiteral("Sample Trading Co., Ltd.")};
    return texts[i % texts.size()];
}

Page a4Page(const QString& photoFile)
{
    Page page;
    for (int i = 0; i < 26; ++i) {
        const float x = 10 + (i % 5) * 38.0f, y = 150 + (i / 5) * 24.0f;
        page.boxes.push_back({TFloatRect{x, y, x + 34, y + 20}, ColorRef(0x203040 * (i % 6 + 1) & 0xFFFFFF)});
    }
    for (int i = 0; i < 15; ++i) {
        const float y = 20 + i * 8.0f;
        page.texts.push_back({TFloatRect{110, y, 200, y + 6}, textOf(i)});
    }
    page.lines = {TFloatRect{10, 142, 200, 142.3f}, TFloatRect{105, 15, 105.3f, 140}};
    page.photos = {{TFloatRect{10, 20, 100, 87.5f}, photoFile}};
    return page;
}

Page cardPage(const QStringList& photoFiles)
{
    Page page;
    page.paperId = 257;
    page.paper = TFloatPoint{91, 55};
    for (int i = 0; i < 50; ++i) {
        const float x = 3 + (i % 2) * 44.0f, y = 2 + (i / 2) * 1.6f;
        page.texts.push_back({TFloatRect{x, y, x + 42, y + 1.5f}, textOf(i)});
    }
    for (int i = 0; i < photoFiles.size(); ++i) {
        const float x = 3 + i * 17.5f;
        page.photos.push_back({TFloatRect{x, 42, x + 16, 52.7f}, photoFiles[i]});
    }
    return page;
}

// ---- ours: the print command ----------------------------------------------------------------

class OnePage : public TSimplePrintDocument {
public:
    OnePage(TPrintingInfo& info, TFloatPoint paper, std::shared_ptr<TGraphicsRecorder> rec)
        : TSimplePrintDocument(info, paper, 1), m_rec(std::move(rec))
    {
    }
    std::shared_ptr<I_GraphicsRecorder> GetPageDrawing(int) override { return m_rec; }

private:
    std::shared_ptr<TGraphicsRecorder> m_rec;
};

std::shared_ptr<TGraphicsRecorder> recording(const Page& page)
{
    auto rec = std::make_shared<TGraphicsRecorder>();
    for (const auto& [box, colour] : page.boxes)
        rec->addElement(std::make_unique<benchsupport::BenchShape>(box, colour, false));
    for (const TFloatRect& line : page.lines)
        rec->addElement(std::make_unique<benchsupport::BenchShape>(line, 0, false));
    for (const auto& [box, file] : page.photos) {
        std::shared_ptr<I_Illust> picture = NewIllust();
        picture->LoadFromFile(file);
        rec->addElement(std::make_unique<TRefGraphicElement>(box, 0, picture));
    }
    for (const auto& [box, text] : page.texts) {
        auto drawing = std::make_unique<TCharDrawing>();
        drawing->FontName = QStringLiteral("ＭＳ ゴシック");
        drawing->CharHeight = -(box.bottom - box.top < TextHeight ? (box.bottom - box.top) * 0.9f : TextHeight);
        drawing->Lines.push_back(Cp932String::fromUnicode(text));
        rec->addElement(std::make_unique<TDrawCharElement>(box, box, std::move(drawing)));
    }
    return rec;
}

bool printOurs(const Page& page, const QString& file, std::shared_ptr<TGraphicsRecorder> rec = {})
{
    TPrinterControl control;
    int index = -1;
    for (int i = 0; i < control.Printers().Count(); ++i)
        if (control.Printers().At(i).name == BuiltInPdfPrinter::name())
            index = i;
    if (index < 0)
        return false;
    control.SelectPrinter(index);
    TCurrentPrinter* current = control.GetCurrentPrinter();
    if (!current)
        return false;
    const int paper = current->Papers().IndexOfId(int16_t(page.paperId));
    if (paper < 0)
        return false;
    current->SelectPaper(paper);
    TPrintingInfo info;
    info.Copies = 1;
    // The print command asks where the PDF goes.
    ScriptedUserPrompts prompts;
    QFile::remove(file);
    prompts.queueOpenFile(file);
    TPrintCommander commander(&PrinterDevice::global(), &control);
    if (!rec)
        rec = recording(page);
    const int pages = commander.Print(std::make_shared<OnePage>(info, page.paper, rec));
    return pages == 1 && QFileInfo(file).size() > 0;
}

// ---- the reference: a plain QPainter on a QPdfWriter ----------------------------------------

bool printReference(const Page& page, const QString& file)
{
    QPdfWriter writer(file);
    writer.setResolution(Dpi);
    writer.setPageSize(QPageSize(QSizeF(page.paper.x, page.paper.y), QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    const auto device = [](const TFloatRect& r) {
        const double k = Dpi / 25.4;
        return QRectF(r.left * k, r.top * k, (r.right - r.left) * k, (r.bottom - r.top) * k);
    };
    painter.setPen(QPen(Qt::black, 0));
    for (const auto& [box, colour] : page.boxes) {
        painter.setBrush(QColor(rgbFromColorRef(colour)));
        painter.drawRect(device(box));
    }
    painter.setBrush(Qt::black);
    for (const TFloatRect& line : page.lines)
        painter.drawRect(device(line));
    for (const auto& [box, path] : page.photos) {
        const QImage image(path);
        painter.drawImage(device(box), image);
    }
    for (const auto& [box, text] : page.texts) {
        QFont font(QStringLiteral("IPAGothic"));
        const float height = box.bottom - box.top < TextHeight ? (box.bottom - box.top) * 0.9f : TextHeight;
        font.setPixelSize(std::max(1, int(height * Dpi / 25.4)));
        painter.setFont(font);
        painter.drawText(device(box), Qt::AlignLeft | Qt::AlignTop, text);
    }
    return painter.end();
}

// ---- the benchmarks ----------------------------------------------------------------------

struct Pictures {
    QTemporaryDir dir;
    QString a4Photo;
    QStringList cardPhotos;
    QString bigPhoto;
    Pictures()
    {
        a4Photo = dir.filePath(QStringLiteral("a4.jpg"));
        photo(1600, 1200, 1).save(a4Photo, "JPG", 90);
        for (int i = 0; i < 5; ++i) {
            cardPhotos << dir.filePath(QStringLiteral("card%1.jpg").arg(i));
            photo(3000, 2000, 10 + i).save(cardPhotos.back(), "JPG", 90);
        }
        bigPhoto = dir.filePath(QStringLiteral("big.jpg"));
        photo(6000, 4000, 3).save(bigPhoto, "JPG", 90);
    }
};

Pictures& pictures()
{
    static Pictures p;
    return p;
}

void comparePage(benchmark::State& state, const Page& page)
{
    const QString ours = pictures().dir.filePath(QStringLiteral("ours.pdf"));
    const QString reference = pictures().dir.filePath(QStringLiteral("reference.pdf"));
    std::vector<double> oursTime, referenceTime, oursPeak, referencePeak;
    for (auto _ : state) {
        bool ok = true;
        // The design is open, its pictures loaded, when the print command starts.
        auto rec = recording(page);
        auto t0 = std::chrono::steady_clock::now();
        oursPeak.push_back(double(peakGrowth([&] { ok = printOurs(page, ours, rec); })));
        auto t1 = std::chrono::steady_clock::now();
        rec.reset();
        if (!ok) {
            benchsupport::fail(state, "the print command did not print the page");
            return;
        }
        referencePeak.push_back(double(peakGrowth([&] { ok = printReference(page, reference); })));
        auto t2 = std::chrono::steady_clock::now();
        if (!ok) {
            benchsupport::fail(state, "the reference did not write its page");
            return;
        }
        oursTime.push_back(seconds(t1 - t0));
        referenceTime.push_back(seconds(t2 - t1));
    }
    const double ot = median(oursTime), rt = median(referenceTime);
    const double om = median(oursPeak), rm = median(referencePeak);
    const double os = double(QFileInfo(ours).size()), rs = double(QFileInfo(reference).size());
    state.counters["ours_ms"] = ot * 1000;
    state.counters["reference_ms"] = rt * 1000;
    state.counters["ours_kb"] = os / 1024;
    state.counters["reference_kb"] = rs / 1024;
    state.counters["ours_peak_mb"] = om / 1048576;
    state.counters["reference_peak_mb"] = rm / 1048576;
    benchsupport::requireAtMost(state, "time_ratio", rt > 0 ? ot / rt : 0, 1.0);
    benchsupport::requireAtMost(state, "size_ratio", rs > 0 ? os / rs : 0, 1.1);
    benchsupport::requireAtMost(state, "memory_ratio", rm > 0 ? om / rm : 0, 1.2);
}

void BM_A4PageAgainstPlainPdfWriter(benchmark::State& state) { comparePage(state, a4Page(pictures().a4Photo)); }
BENCHMARK(BM_A4PageAgainstPlainPdfWriter)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BusinessCardAgainstPlainPdfWriter(benchmark::State& state)
{
    comparePage(state, cardPage(pictures().cardPhotos));
}
BENCHMARK(BM_BusinessCardAgainstPlainPdfWriter)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PhotoOf24MegapixelsPeakMemory(benchmark::State& state)
{
    Page page;
    page.photos = {{TFloatRect{10, 20, 200, 146.7f}, pictures().bigPhoto}};
    const QString out = pictures().dir.filePath(QStringLiteral("big.pdf"));
    std::vector<double> peaks;
    for (auto _ : state) {
        // The design is open (its picture loaded) before the print starts.
        auto rec = recording(page);
        bool ok = true;
        peaks.push_back(double(peakGrowth([&] { ok = printOurs(page, out, rec); })));
        if (!ok) {
            benchsupport::fail(state, "the print command did not print the page");
            return;
        }
    }
    const double decoded = 6000.0 * 4000.0 * 3;
    state.counters["peak_mb"] = median(peaks) / 1048576;
    state.counters["decoded_mb"] = decoded / 1048576;
    state.counters["pdf_kb"] = double(QFileInfo(out).size()) / 1024;
    benchsupport::requireAtMost(state, "peak_ratio", median(peaks) / decoded, 1.5);
}
BENCHMARK(BM_PhotoOf24MegapixelsPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // No print server: the built-in PDF printer is the only one and the default.
    // Large blocks are mapped and unmapped on their own, so that what a job frees leaves the
    // resident set and the next job's peak is its own.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
    QTemporaryDir home;
    qputenv("CUPS_SERVER", QFile::encodeName(home.filePath(QStringLiteral("no-cups.sock"))));
    return benchsupport::run(argc, argv, [] {
        SetProgramIdentity();
        RegisterPaperTypeClasses();
    });
}
