// About forty wrapped lines of mixed kanji, kana and Latin text laid out and drawn by the text
// object's layout into a 300-dpi image, against a plain QTextLayout of the same characters
// broken to the same width and drawn into an image of the same size. Vertical and horizontal
// writing, lines of about 50 and of about 100 characters. The ratio is ours / reference and
// should stay at 3 or below.
//
// A line of 5,000 characters a great interval apart (a kilometre, either way), of which only
// the first lies in the frame, drawn at 600 dpi in under 20 ms, against the same characters
// set without spacing in one QTextLayout line and drawn into the same image. The program
// fails when the 20 ms are missed.

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include "editor/CharDrawing.h"
#include "platform/Canvas.h"

#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <chrono>

namespace {

constexpr int Dpi = 300;
constexpr float CharHeight = 3;       // mm
constexpr float LineInterval = 1;     // mm
constexpr int Lines = 40;

int toPixels(float mm)
{
    return int(mm * Dpi / 25.3999f);
}

// Paragraphs of twice the line length, so that each wraps into two lines.
QStringList paragraphs(int lineChars)
{
    const QString piece = QStringLiteral("名刺とはがきの文字を縦書きで並べます。Card 2.0 labels, カードの宛名と住所を印刷する。");
    QString all;
    while (all.size() < Lines * lineChars)
        all += piece;
    QStringList result;
    for (int i = 0; i < Lines / 2; ++i)
        result << all.mid(i * 2 * lineChars, 2 * lineChars);
    return result;
}

void BM_CharDrawing(benchmark::State& state)
{
    const bool vertical = state.range(0) != 0;
    const int lineChars = int(state.range(1));
    const QStringList paras = paragraphs(lineChars);
    // Along the line: room for about lineChars characters of this text (0.84 em on average).
    const float alongMm = lineChars * CharHeight * 0.9f;
    const float acrossMm = Lines * (CharHeight + LineInterval) + 10;
    const int along = toPixels(alongMm), across = toPixels(acrossMm);
    const QSize size = vertical ? QSize(across, along) : QSize(along, across);

    TCharDrawing drawing;
    drawing.FontName = QStringLiteral("ＭＳ 明朝");
    drawing.CharHeight = -CharHeight;
    drawing.LineInterval = LineInterval;
    drawing.WrapMode = true;
    drawing.Vertical = vertical;
    for (const QString& p : paras)
        drawing.Lines.push_back(Cp932String::fromUnicode(p));

    QFont font(QStringLiteral("IPAMincho"));
    font.setPixelSize(toPixels(CharHeight));
    const QString joined = paras.join(QChar::LineSeparator);

    QImage ours(size, QImage::Format_RGB32);
    QImage reference(size, QImage::Format_RGB32);
    double oursTotal = 0, referenceTotal = 0;
    int referenceLines = 0;
    for (auto _ : state) {
        ours.fill(Qt::white);
        auto start = std::chrono::steady_clock::now();
        {
            ImageCanvas canvas(ours, Dpi, Dpi);
            const TRect box{0, 0, size.width(), size.height()};
            drawing.Draw(Dpi, Dpi, canvas, box, box);
        }
        auto end = std::chrono::steady_clock::now();
        oursTotal += std::chrono::duration<double, std::milli>(end - start).count();

        reference.fill(Qt::white);
        start = std::chrono::steady_clock::now();
        {
            QTextLayout layout(joined, font);
            layout.beginLayout();
            qreal y = 0;
            referenceLines = 0;
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(along);
                line.setPosition(QPointF(0, y));
                y += toPixels(CharHeight + LineInterval);
                ++referenceLines;
            }
            layout.endLayout();
            QPainter painter(&reference);
            painter.setRenderHint(QPainter::Antialiasing);
            layout.draw(&painter, QPointF(0, 0));
        }
        end = std::chrono::steady_clock::now();
        referenceTotal += std::chrono::duration<double, std::milli>(end - start).count();
        benchmark::DoNotOptimize(ours.constBits());
        benchmark::DoNotOptimize(reference.constBits());
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = oursTotal / n;
    state.counters["reference_ms"] = referenceTotal / n;
    benchsupport::requireAtMost(state, "ratio", referenceTotal > 0 ? oursTotal / referenceTotal : 0, 3);
    state.counters["reference_lines"] = referenceLines;
}
BENCHMARK(BM_CharDrawing)
    ->ArgNames({"vertical", "chars"})
    ->Args({1, 50})
    ->Args({0, 50})
    ->Args({1, 100})
    ->Args({0, 100})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

constexpr double FarLineLimitMs = 20;
bool g_missed = false;

void BM_FarSpacedLine(benchmark::State& state)
{
    constexpr int Chars = 5000;
    constexpr int LineDpi = 600;
    const float interval = float(state.range(0));
    const bool vertical = state.range(1) != 0;
    const bool underline = state.range(2) != 0;
    const QString piece = QStringLiteral("名刺とはがきの宛名 Card 2.0");
    QString line;
    while (line.size() < Chars)
        line += piece;
    line.truncate(Chars);

    TCharDrawing drawing;
    drawing.FontName = QStringLiteral("ＭＳ 明朝");
    drawing.CharHeight = -CharHeight;
    drawing.CharInterval = interval;
    drawing.Vertical = vertical;
    drawing.Underline = underline;
    drawing.Lines.push_back(Cp932String::fromUnicode(line));

    // A frame of 80 by 40 mm.
    const QSize size(int(80 * LineDpi / 25.3999), int(40 * LineDpi / 25.3999));
    QFont font(QStringLiteral("IPAMincho"));
    font.setPixelSize(int(CharHeight * LineDpi / 25.3999f));
    font.setUnderline(underline);

    QImage ours(size, QImage::Format_RGB32);
    QImage reference(size, QImage::Format_RGB32);
    double oursTotal = 0, referenceTotal = 0, oursWorst = 0;
    for (auto _ : state) {
        ours.fill(Qt::white);
        auto start = std::chrono::steady_clock::now();
        {
            ImageCanvas canvas(ours, LineDpi, LineDpi);
            const TRect box{0, 0, size.width(), size.height()};
            drawing.Draw(LineDpi, LineDpi, canvas, box, box);
        }
        auto end = std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli>(end - start).count();
        oursTotal += ms;
        oursWorst = std::max(oursWorst, ms);

        reference.fill(Qt::white);
        start = std::chrono::steady_clock::now();
        {
            QTextLayout layout(line, font);
            layout.beginLayout();
            QTextLine l = layout.createLine();
            l.setNumColumns(Chars);
            layout.endLayout();
            QPainter painter(&reference);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setClipRect(QRect(QPoint(0, 0), size));
            layout.draw(&painter, QPointF(0, 0));
        }
        end = std::chrono::steady_clock::now();
        referenceTotal += std::chrono::duration<double, std::milli>(end - start).count();
        benchmark::DoNotOptimize(ours.constBits());
        benchmark::DoNotOptimize(reference.constBits());
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = oursTotal / n;
    state.counters["worst_ms"] = oursWorst;
    state.counters["reference_ms"] = referenceTotal / n;
    state.counters["ratio"] = referenceTotal > 0 ? oursTotal / referenceTotal : 0;
    if (oursTotal / n > FarLineLimitMs) {
        g_missed = true;
        state.SkipWithError("a far-spaced line took longer than 20 ms to draw");
    }
}
BENCHMARK(BM_FarSpacedLine)
    ->ArgNames({"interval_mm", "vertical", "underline"})
    ->Args({-1000000, 0, 0})
    ->Args({1000000, 0, 1})
    ->Args({1000000, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    const int status = benchsupport::run(argc, argv);
    return status != 0 || g_missed ? 1 : status;
}
