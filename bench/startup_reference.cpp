// The start-up benchmark's reference: a plain widget program with what every main window has, a
// menu bar with a few menus and a central widget, timed to its first paint as the program is.

#include "platform/PaintProbe.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("startup reference"));
    const struct {
        const char* title;
        std::initializer_list<const char*> items;
    } menus[] = {
        {"ファイル(&F)", {"新規作成(&N)", "開く(&O)...", "上書き保存(&S)", "名前を付けて保存(&A)...", "印刷(&P)...", "終了(&X)"}},
        {"編集(&E)", {"元に戻す(&U)", "切り取り(&T)", "コピー(&C)", "貼り付け(&P)", "削除(&D)"}},
        {"表示(&V)", {"ツールバー(&T)", "ステータスバー(&S)", "拡大(&I)", "縮小(&O)"}},
        {"ヘルプ(&H)", {"目次(&C)", "バージョン情報(&A)..."}},
    };
    for (const auto& m : menus) {
        QMenu* menu = window.menuBar()->addMenu(QString::fromUtf8(m.title));
        for (const char* item : m.items)
            menu->addAction(QString::fromUtf8(item));
    }
    auto* central = new QLabel(QStringLiteral("カード"));
    central->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(central);
    window.statusBar()->showMessage(QStringLiteral("準備完了"));
    // The program's main window comes up at this size on a first start.
    window.resize(600, 400);
    InstallPaintProbe(&window);
    window.show();
    return app.exec();
}
