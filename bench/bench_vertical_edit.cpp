// A keystroke in a vertical text of 2,000 characters, laid out again and painted, against a
// plain text editor doing the same with the same text horizontally. Both sides take the same
// key and paint into an image of the same size; the ratio is ours / reference and should stay
// at 3 or below.

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include "controls/MyRich.h"

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextDocument>

#include <chrono>

namespace {

QString sampleText()
{
    // Japanese prose with some Latin words and digits, in paragraphs of about 200 characters.
    const QString piece = QStringLiteral("名刺やはがきのデザインを縦書きで作ります。Vistrel 2 の文字は、全角は立てて半角は寝かせて並べます。");
    QString text;
    while (text.size() < 2000) {
        text += piece;
        if (text.size() % 200 < piece.size())
            text += QLatin1Char('\n');
    }
    return text.left(2000);
}

double typeAndPaint(QWidget* target, QWidget* painted, QImage& canvas, QTextDocument* document, int position,
                    const std::function<void(int)>& placeCursor)
{
    placeCursor(position);
    const auto start = std::chrono::steady_clock::now();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("あ"));
    QCoreApplication::sendEvent(target, &press);
    QPainter p(&canvas);
    painted->render(&p);
    p.end();
    const auto end = std::chrono::steady_clock::now();
    document->undo();
    return std::chrono::duration<double, std::milli>(end - start).count();
}

void BM_VerticalKeystroke(benchmark::State& state)
{
    const QString text = sampleText();
    QFont font(QStringLiteral("IPAMincho"));
    font.setPixelSize(16);

    TMyRichEdit ours;
    ours.resize(800, 600);
    ours.setFont(font);
    ours.horizontalView()->setFont(font);
    ours.SetEditStyle(TEditStyle::esVertical);
    ours.setPlainText(text);
    TVerticalTextView* view = ours.verticalView();

    QPlainTextEdit reference;
    reference.resize(800, 600);
    reference.setFont(font);
    reference.setPlainText(text);

    QImage canvas(800, 600, QImage::Format_RGB32);
    double oursTotal = 0, referenceTotal = 0;
    int position = 1000;
    for (auto _ : state) {
        oursTotal += typeAndPaint(view, view, canvas, ours.document(), position, [&](int pos) {
            QTextCursor c = view->textCursor();
            c.setPosition(pos);
            view->setTextCursor(c);
        });
        referenceTotal += typeAndPaint(reference.viewport(), &reference, canvas, reference.document(), position,
                                       [&](int pos) {
                                           QTextCursor c = reference.textCursor();
                                           c.setPosition(pos);
                                           reference.setTextCursor(c);
                                       });
        position = position == 1000 ? 1500 : 1000;
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = oursTotal / n;
    state.counters["reference_ms"] = referenceTotal / n;
    benchsupport::requireAtMost(state, "ratio", referenceTotal > 0 ? oursTotal / referenceTotal : 0, 3);
    state.counters["columns"] = view->columnCount();
}
BENCHMARK(BM_VerticalKeystroke)->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace

int main(int argc, char** argv) { return benchsupport::run(argc, argv); }
