// The shell list's Fill of a folder of 10,000 files against a QTreeWidget filled from
// QDirIterator with the name, size and time of each entry and sorted by name, in the same
// run. Reports both times and their ratio (the target is at most 2).

#include "components/ShellList.h"
#include "platform/ShellUtils.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <chrono>

namespace {

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void fillReference(QTreeWidget& tree, const QString& path)
{
    // Deletes the items of the previous iteration, and this is part of the reference's time.
    tree.clear();
    QList<QTreeWidgetItem*> items;
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        items.append(new QTreeWidgetItem(QStringList{info.fileName(), QString::number(info.size()),
                                                     info.lastModified().toString(Qt::ISODate)}));
    }
    // The items are gathered first and handed over in one call, which spares the tree an update
    // per row. The tree owns them from here on.
    tree.addTopLevelItems(items);
    // QDirIterator promises no order, so the sort by the name column comes as a separate step once
    // all rows are in.
    tree.sortItems(0, Qt::AscendingOrder);
}

void BM_ShellListFillAgainstDirIterator(benchmark::State& state)
{
    QTemporaryDir dir;
    for (int i = 0; i < 10000; ++i) {
        // 10007 is prime, so the 10,000 numbers are all different yet out of order: 1 gives 7919,
        // 2 gives 15838 - 10007 = 5831. The sort therefore has real work to do.
        QFile f(dir.path() + QStringLiteral("/file %1.txt").arg(i * 7919 % 10007));
        if (!f.open(QIODevice::WriteOnly)) {
            benchsupport::fail(state, "cannot make the folder");
            return;
        }
        // Sizes run through 0, 1 and 2 bytes; the second byte is the literal's closing zero, so
        // the write stays within it.
        f.write("x", i % 3);
    }
    const auto list = PathToPidl(dir.path());
    if (!list) {
        benchsupport::fail(state, "cannot name the folder");
        return;
    }
    TPTShellList shellList;
    // Clears this one option and keeps the others, so that the list is refilled by the timed calls
    // and not by changes in the folder.
    shellList.SetOptions(shellList.Options() & ~ShellListOption::DynamicRefresh);
    shellList.ShowFolder(*list);
    QTreeWidget reference;
    reference.setColumnCount(3);
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        shellList.Fill();
        auto t1 = std::chrono::steady_clock::now();
        fillReference(reference, dir.path());
        auto t2 = std::chrono::steady_clock::now();
        // Checked after the last clock reading, so counting the rows costs neither side time. A
        // side that skipped files would otherwise look faster than it is.
        if (shellList.Model().rowCount() != 10000 || reference.topLevelItemCount() != 10000)
            benchsupport::fail(state, "not every file was listed");
        ours += seconds(t1 - t0);
        theirs += seconds(t2 - t1);
    }
    state.counters["fill_ms"] = ours * 1000 / double(state.iterations());
    state.counters["reference_ms"] = theirs * 1000 / double(state.iterations());
    benchsupport::requireAtMost(state, "ratio", theirs > 0 ? ours / theirs : 0, 2);
}
BENCHMARK(BM_ShellListFillAgainstDirIterator)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) { return benchsupport::run(argc, argv); }
