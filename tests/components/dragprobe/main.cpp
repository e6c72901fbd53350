// A small program for the drag-out check under a real X server. "source FOLDER" shows the
// folder in a file list that drags its items; "target FILE" shows a window that takes drops
// and writes what it got (the formats, then the URLs) to FILE; "tree FOLDER" shows the folder
// tree opened down to FOLDER; "shell-list FOLDER" shows the folder in the shell list and
// "shell-tree FOLDER" a shell tree rooted at FOLDER, pointing at its child "dest"; the list
// takes the view style VREL_PROBE_VIEW_STYLE names and pictures itself into VREL_PROBE_SHOT. Each prints
// its window's
// screen position once it is shown, so that the script knows where to move the mouse.

#include "components/DrpComEx.h"
#include "components/ShView.h"
#include "components/ShellList.h"
#include "components/ShellTree.h"
#include "platform/Application.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace {

class DropCatcher : public QWidget {
public:
    explicit DropCatcher(QString output) : m_output(std::move(output)) { setAcceptDrops(true); }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override { event->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent* event) override
    {
        QFile out(m_output);
        if (out.open(QIODevice::WriteOnly)) {
            for (const QString& format : event->mimeData()->formats())
                out.write("format " + format.toUtf8() + "\n");
            for (const QUrl& url : event->mimeData()->urls())
                out.write("url " + url.toEncoded() + "\n");
        }
        event->setDropAction(Qt::CopyAction);
        event->accept();
        QTimer::singleShot(200, qApp, &QCoreApplication::quit);
    }

private:
    QString m_output;
};

} // namespace

int main(int argc, char** argv)
{
    Application app(argc, argv);
    if (argc != 3)
        return 2;
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString argument = QString::fromLocal8Bit(argv[2]);
    if (mode == QLatin1String("target")) {
        DropCatcher catcher(argument);
        catcher.setGeometry(400, 0, 300, 300);
        catcher.show();
        QTimer::singleShot(300, [&] {
            const QPoint c = catcher.mapToGlobal(catcher.rect().center());
            std::printf("%d %d\n", c.x(), c.y());
            std::fflush(stdout);
        });
        return app.exec();
    }
    if (mode == QLatin1String("tree")) {
        // The folder tree opened down to the folder, pictured for a look by eye.
        TFolderView tree;
        tree.setGeometry(0, 0, 300, 400);
        tree.show();
        tree.SetSelectedPath(argument);
        QTimer::singleShot(300, [&] {
            const QByteArray shot = qgetenv("VREL_PROBE_SHOT");
            if (!shot.isEmpty())
                tree.grab().save(QString::fromLocal8Bit(shot));
            QCoreApplication::quit();
        });
        return app.exec();
    }
    if (mode == QLatin1String("shell-list") || mode == QLatin1String("shell-tree")) {
        const bool isTree = mode == QLatin1String("shell-tree");
        TPTShellList list;
        TPTShellTree tree;
        QAbstractItemView* view = &list;
        if (isTree) {
            tree.BaseFolder().SetPath(argument);
            tree.setGeometry(400, 0, 300, 300);
            view = &tree;
        } else {
            list.ShowFolder(*ShellNamespace::parse(argument));
            list.setGeometry(0, 0, 300, 300);
            // VREL_PROBE_VIEW_STYLE: icon, small, list or report (the default).
            const QByteArray style = qgetenv("VREL_PROBE_VIEW_STYLE");
            if (style == "icon")
                list.SetViewStyle(TPTViewStyle::Icon);
            else if (style == "small")
                list.SetViewStyle(TPTViewStyle::SmallIcon);
            else if (style == "list")
                list.SetViewStyle(TPTViewStyle::List);
        }
        view->show();
        QTimer::singleShot(500, [&] {
            QRect r;
            if (isTree) {
                for (int i = 0; tree.RootNode() && i < tree.RootNode()->childCount(); ++i)
                    if (tree.RootNode()->child(i)->text(0) == QLatin1String("dest"))
                        r = tree.visualItemRect(tree.RootNode()->child(i));
            } else if (list.Model().rowCount()) {
                r = list.ActiveView()->visualRect(list.Model().index(0, 0));
                const QByteArray shot = qgetenv("VREL_PROBE_SHOT");
                if (!shot.isEmpty())
                    list.grab().save(QString::fromLocal8Bit(shot));
            }
            if (r.isNull())
                return;
            QWidget* viewport = isTree ? tree.viewport() : list.ActiveViewport();
            const QPoint c = viewport->mapToGlobal(isTree ? QPoint(r.left() + 10, r.center().y()) : r.center());
            std::printf("%d %d\n", c.x(), c.y());
            std::fflush(stdout);
        });
        return app.exec();
    }
    TFileView list;
    TDropSourceEx source;
    list.SetDropSource(&source);
    list.setGeometry(0, 0, 300, 300);
    list.SetFolder(*ShellNamespace::parse(argument));
    list.show();
    QTimer::singleShot(300, [&] {
        QTreeWidgetItem* row = list.topLevelItem(0);
        if (!row)
            return;
        const QPoint c = list.viewport()->mapToGlobal(list.visualItemRect(row).center());
        std::printf("%d %d\n", c.x(), c.y());
        std::fflush(stdout);
        // A picture of the list as shown, for a look by eye.
        const QByteArray shot = qgetenv("VREL_PROBE_SHOT");
        if (!shot.isEmpty())
            list.grab().save(QString::fromLocal8Bit(shot));
    });
    return app.exec();
}
