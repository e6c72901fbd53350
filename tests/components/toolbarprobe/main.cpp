// A form with four docks and two toolbars for the toolbar check under a real X server.
// After it shows and after every change of the object toolbar it appends one line to
// WORKDIR/log: the toolbar's state and where the script finds its grip or caption and its
// close box, and it takes a picture of the screen as WORKDIR/shot-N.png.

#include "components/Toolbar97.h"
#include "platform/Application.h"

#include <QFile>
#include <QHBoxLayout>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

// Builds a form with a dock on each side of a coloured centre, puts one toolbar in the top dock
// and one in the left dock, then lets the event loop run. Each dock change or close of the left
// toolbar starts a timer, and the timer runs the lambda that logs and takes the picture. The
// lambdas hold references to locals here, which works because those locals outlive the event loop.
// Without a directory argument the program returns 2 before it builds a window.
int main(int argc, char** argv)
{
    Application app(argc, argv);
    if (argc < 2)
        return 2;
    const QString dir = QString::fromLocal8Bit(argv[1]);

    QWidget form;
    form.setWindowTitle(QStringLiteral("toolbars"));
    auto* layout = new QVBoxLayout(&form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* top = new TDock97(&form, dpTop);
    top->SetBoundLines(blTop | blBottom | blLeft | blRight);
    auto* bottom = new TDock97(&form, dpBottom);
    auto* left = new TDock97(&form, dpLeft);
    auto* right = new TDock97(&form, dpRight);
    auto* middle = new QHBoxLayout;
    middle->setSpacing(0);
    middle->addWidget(left);
    auto* centre = new QWidget(&form);
    centre->setAutoFillBackground(true);
    centre->setPalette(QPalette(QColor(0xFF, 0xFF, 0xDC)));
    middle->addWidget(centre, 1);
    middle->addWidget(right);
    layout->addWidget(top);
    layout->addLayout(middle, 1);
    layout->addWidget(bottom);

    auto* basic = new TToolbar97(&form);
    basic->SetCaption(QStringLiteral("基本ﾒﾆｭｰ"));
    for (int i = 0; i < 6; ++i) {
        auto* b = new TToolbarButton97(basic);
        b->SetCaption(QString::number(i + 1));
        if (i == 2)
            new TToolbarSep97(basic);
    }
    basic->SetDockRow(0);
    basic->SetDockPos(0);
    basic->SetDockedTo(top);

    auto* objects = new TToolbar97(&form);
    objects->SetCaption(QStringLiteral("ｵﾌﾞｼﾞｪｸﾄﾒﾆｭｰ"));
    objects->SetDefaultDock(left);
    for (const char* caption : {"選択", "四角", "楕円", "線"}) {
        auto* b = new TToolbarButton97(objects);
        b->SetCaption(QString::fromUtf8(caption));
        b->SetDisplayMode(dmTextOnly);
        b->resize(44, 23);
        b->SetGroupIndex(10);
    }
    objects->SetDockRow(0);
    objects->SetDockPos(0);
    objects->SetDockedTo(left);

    form.setGeometry(40, 40, 600, 400);
    form.show();

    int shot = 0;
    // The grip and close points start at (0, 0) and keep that value where a state has none: no
    // close box while docked, neither point while hidden. The state itself holds one to four
    // words, so a reader of the log should count the last five numbers from the end of the line.
    auto report = [&] {
        QString state;
        QPoint grip, close;
        if (objects->DockedTo()) {
            const TDock97* d = objects->DockedTo();
            // Position() indexes this array directly, so the names must stay in the numeric order
            // of the dock positions.
            const char* names[] = {"top", "bottom", "left", "right"};
            state = QStringLiteral("docked-%1 row=%2 x=%3 y=%4")
                        .arg(QString::fromLatin1(names[d->Position()]))
                        .arg(objects->DockRow())
                        .arg(objects->geometry().x())
                        .arg(objects->geometry().y());
            grip = objects->mapToGlobal(d->IsVertical() ? QPoint(objects->width() / 2, 6) : QPoint(6, objects->height() / 2));
        } else if (objects->FloatParent()->isVisible()) {
            const QRect g = objects->FloatParent()->geometry();
            state = QStringLiteral("floating %1x%2").arg(g.width()).arg(g.height());
            grip = objects->FloatParent()->mapToGlobal(objects->FloatParent()->CaptionRect().center() - QPoint(20, 0));
            close = objects->FloatParent()->mapToGlobal(objects->FloatParent()->CloseBoxRect().center());
        } else {
            state = QStringLiteral("hidden");
        }
        ++shot;
        QFile log(dir + QStringLiteral("/log"));
        // The short line is buffered and reaches the disk when the file object dies at the end of
        // the lambda, after the picture is saved. Closing it earlier would let a script see the
        // line before its picture exists.
        if (log.open(QIODevice::Append)) {
            log.write(QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                          .arg(state)
                          .arg(grip.x())
                          .arg(grip.y())
                          .arg(close.x())
                          .arg(close.y())
                          .arg(shot)
                          .toUtf8());
        }
        if (QScreen* screen = QGuiApplication::primaryScreen())
            screen->grabWindow(0).save(dir + QStringLiteral("/shot-%1.png").arg(shot));
    };
    auto later = [&] { QTimer::singleShot(400, &form, report); };
    QObject::connect(objects, &TToolbar97::dockChanged, &form, later);
    QObject::connect(objects, &TToolbar97::closed, &form, later);
    // The toolbars were docked before the signals were connected, so the first report has to be
    // asked for here.
    later();
    return app.exec();
}
