// About forty wrapped lines of mixed kanji, kana and Latin text laid out and drawn by the text
// object's layout into a 300-dpi image, against a plain QTextLayout of the same characters
// broken to the same width and drawn into an image of the same size. Vertical and horizontal
// writing, lines of about 50 and of about 100 characters. The ratio is ours / reference and
// should stay at 3 or below.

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

} // namespace

int main(int argc, char** argv) { return benchsupport::run(argc, argv); }
