// The help pages agree with the program: every key named after a command is the key of the
// menu item of that name, and every link of the index leads to a section of the contents.

#include "app/VTMainForm.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

QString helpPage(const QString& name)
{
    QFile file(qEnvironmentVariable("VREL_TEST_SOURCE") + QStringLiteral("/../src/app/help/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A menu caption as the help writes it: without its access key and dots.
QString plainCaption(QString caption)
{
    caption.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
    caption.remove(QLatin1Char('&'));
    caption.remove(QStringLiteral("..."));
    return caption;
}

} // namespace

TEST(HelpPages, KeysNamedInTheHelpAreTheMenuItemsKeys)
{
    const QString contents = helpPage(QStringLiteral("contents.html"));
    ASSERT_FALSE(contents.isEmpty()) << "the contents page was not found";
    TVTMainForm window;
    std::vector<std::pair<QString, QKeySequence>> items;
    for (QAction* action : window.findChildren<QAction*>())
        if (!action->text().isEmpty())
            items.emplace_back(plainCaption(action->text()), action->shortcut());

    // "「上書き保存」（Ctrl+S）", "元に戻す（Ctrl+Z）とやり直し（Ctrl+R）": the text before the key
    // ends with the caption of the item that has it.
    const QRegularExpression key(QStringLiteral("（(Ctrl\\+[A-Z])）"));
    int named = 0;
    for (auto match = key.globalMatch(contents); match.hasNext();) {
        const QRegularExpressionMatch m = match.next();
        QString before = contents.left(m.capturedStart());
        if (before.endsWith(QStringLiteral("」")))
            before.chop(1);
        const QKeySequence keys(m.captured(1));
        const auto item = std::find_if(items.begin(), items.end(), [&](const auto& i) {
            return !i.first.isEmpty() && before.endsWith(i.first);
        });
        ASSERT_NE(item, items.end()) << "no menu item named before " << m.captured(1).toStdString();
        EXPECT_EQ(item->second.toString(), keys.toString()) << item->first.toStdString();
        ++named;
    }
    EXPECT_GE(named, 4);
}

TEST(HelpPages, EveryIndexLinkLeadsToASection)
{
    const QString contents = helpPage(QStringLiteral("contents.html"));
    const QString index = helpPage(QStringLiteral("index.html"));
    ASSERT_FALSE(contents.isEmpty());
    ASSERT_FALSE(index.isEmpty());
    const QRegularExpression link(QStringLiteral("href=\"contents\\.html#([a-z]+)\""));
    int links = 0;
    for (auto match = link.globalMatch(index); match.hasNext(); ++links) {
        const QString anchor = match.next().captured(1);
        EXPECT_TRUE(contents.contains(QStringLiteral("id=\"%1\"").arg(anchor))) << anchor.toStdString();
    }
    EXPECT_GT(links, 10);
}
