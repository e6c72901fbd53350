#include <gtest/gtest.h>

#include "platform/ClipboardPort.h"
#include "platform/Cp932.h"
#include "platform/DragBridge.h"
#include "platform/Exception.h"
#include "platform/UserPrompts.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QSignalSpy>
#include <QWidget>

namespace {

// Renders "<format>:<n>" and counts the renderings of each format.
class CountingSource : public ClipboardSource {
public:
    explicit CountingSource(QStringList formats) : m_formats(std::move(formats)) {}
    QStringList offeredFormats() const override { return m_formats; }
    QByteArray renderFormat(const QString& mimeType) override
    {
        // Counted before the failure check, so a rendering that throws still counts as an attempt.
        // The number also goes into the result, which makes a second rendering visible as ":2".
        const int n = ++renders[mimeType];
        if (mimeType == failing)
            throw Exception(QStringLiteral("cannot render"));
        return (mimeType + QLatin1Char(':') + QString::number(n)).toUtf8();
    }
    QHash<QString, int> renders;
    // The one format whose rendering throws. Left null, it matches none of the formats used here.
    QString failing;

private:
    QStringList m_formats;
};

// The order matters: tests compare the offered list with this one as a whole.
const QStringList kFormats{QStringLiteral("application/x-vrel-j&x-kb"), QStringLiteral("application/x-vrel-j&x-cd"),
                           ClipboardFormats::textUtf8(), ClipboardFormats::emf(), ClipboardFormats::bmp(),
                           ClipboardFormats::png()};

TEST(OfferedMimeData, ListsInOfferOrderAndRendersEachFormatOnceWhenAsked)
{
    // The test keeps its own reference so that it can read the counts while the data object uses
    // the source.
    auto source = std::make_shared<CountingSource>(kFormats);
    OfferedMimeData data(source);
    EXPECT_EQ(data.formats(), kFormats);
    // Format lookup ignores case, as the upper-case spelling shows.
    EXPECT_TRUE(data.hasFormat(QStringLiteral("IMAGE/PNG")));
    EXPECT_FALSE(data.hasFormat(QStringLiteral("image/jpeg")));
    EXPECT_TRUE(source->renders.isEmpty()) << "listing the formats renders nothing";

    EXPECT_EQ(data.data(ClipboardFormats::png()), QByteArray("image/png:1"));
    EXPECT_EQ(data.data(ClipboardFormats::png()), QByteArray("image/png:1")) << "kept after the first rendering";
    EXPECT_EQ(source->renders.value(ClipboardFormats::png()), 1);
    EXPECT_EQ(source->renders.size(), 1) << "other formats stay unrendered";
    // A format that was never offered gives empty bytes without the source being asked, so the
    // count below stays at one.
    EXPECT_TRUE(data.data(QStringLiteral("image/jpeg")).isEmpty());
    EXPECT_EQ(source->renders.size(), 1);
}

TEST(OfferedMimeData, AFailedRenderingAnswersNothingAndIsTriedAgain)
{
    auto source = std::make_shared<CountingSource>(kFormats);
    source->failing = ClipboardFormats::emf();
    OfferedMimeData data(source);
    // The exception must not leave data(), since callers expect bytes. The empty answer is not
    // kept either: the second call renders again, which brings the count to 2.
    EXPECT_TRUE(data.data(ClipboardFormats::emf()).isEmpty());
    EXPECT_TRUE(data.data(ClipboardFormats::emf()).isEmpty());
    EXPECT_EQ(source->renders.value(ClipboardFormats::emf()), 2);
}

TEST(OfferedMimeData, FlushRendersEverythingAndLetsTheSourceGo)
{
    auto source = std::make_shared<CountingSource>(kFormats);
    // Watches the source without keeping it alive.
    std::weak_ptr<CountingSource> watch = source;
    OfferedMimeData data(source);
    // PNG is rendered before the flush on purpose. The flush must keep that result: rendering it
    // again would give "image/png:2" and fail the loop below.
    data.data(ClipboardFormats::png());
    // With the test's reference gone, only the data object holds the source, so its expiry after
    // the flush proves that the flush let it go.
    source.reset();
    data.flush();
    EXPECT_TRUE(data.isFlushed());
    EXPECT_TRUE(watch.expired());
    for (const QString& f : kFormats)
        EXPECT_EQ(data.data(f), (f + QStringLiteral(":1")).toUtf8()) << qPrintable(f);
    EXPECT_EQ(data.formats(), kFormats);
}

TEST(ClipboardFormats, PrivateMimeTypesAreNamedFromTheProgramCode)
{
    // Code and name are put in lower case; blanks, slashes and semicolons become hyphens, while
    // "&" and existing hyphens stay. "A b" with "x/y;z" therefore gives "x-a-b-x-y-z" after the
    // "application/" prefix.
    const struct {
        const char* code;
        const char* name;
        const char* expected;
    } cases[] = {
        {"VREL", "J&X-KB", "application/x-vrel-j&x-kb"},
        {"VREL", "J&X-CD", "application/x-vrel-j&x-cd"},
        {"VREL", "Embedded Object", "application/x-vrel-embedded-object"},
        {"VREL", "Object Descriptor", "application/x-vrel-object-descriptor"},
        {"A b", "x/y;z", "application/x-a-b-x-y-z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClipboardFormats::privateMimeType(QString::fromUtf8(c.code), QString::fromUtf8(c.name)),
                  QString::fromUtf8(c.expected));
}

TEST(ClipboardFormats, TextGoesOutAsUtf8AndComesInFromUtf8OrPlainText)
{
    // "日本 abc" in code page 932
    const QByteArray cp932 = testsupport::hex("93 fa 96 7b 20 61 62 63");
    EXPECT_EQ(ClipboardFormats::textToUtf8(cp932), QStringLiteral("日本 abc").toUtf8());

    QMimeData utf8;
    // The HTML entry is there to be passed over. The UTF-8 text must come back with its CR LF
    // unchanged.
    utf8.setData(QStringLiteral("text/html"), "<b>x</b>");
    utf8.setData(ClipboardFormats::textUtf8(), QStringLiteral("日本\r\nx").toUtf8());
    EXPECT_EQ(ClipboardFormats::readText(utf8), QStringLiteral("日本\r\nx"));

    QMimeData plain;
    plain.setText(QStringLiteral("plain"));
    EXPECT_EQ(ClipboardFormats::readText(plain), QStringLiteral("plain"));

    // Data without text gives no value, which a caller can tell apart from text that is empty.
    QMimeData none;
    none.setData(ClipboardFormats::png(), "x");
    EXPECT_FALSE(ClipboardFormats::readText(none).has_value());
}

TEST(ClipboardFormats, PicturesRoundTripThroughPngAndBmp)
{
    // Red rises by 40 per column and green by 80 per row, so no two pixels are equal and a
    // mirrored, shifted or channel-swapped picture would fail the comparison.
    QImage image(5, 3, QImage::Format_RGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            image.setPixel(x, y, qRgb(40 * x, 80 * y, 7));
    const struct {
        QByteArray bytes;
        QString mime;
    } cases[] = {{ClipboardFormats::imageToPng(image), ClipboardFormats::png()},
                 {ClipboardFormats::imageToBmp(image), ClipboardFormats::bmp()},
                 // The type named wrongly: the bytes decide.
                 {ClipboardFormats::imageToPng(image), ClipboardFormats::bmp()}};
    for (const auto& c : cases) {
        ASSERT_FALSE(c.bytes.isEmpty());
        const auto back = ClipboardFormats::decodeImage(c.bytes, c.mime);
        ASSERT_TRUE(back.has_value()) << qPrintable(c.mime);
        // Decoding may yield another pixel format, and QImage equality compares formats too, so
        // the result is converted before comparing.
        EXPECT_EQ(back->convertToFormat(QImage::Format_RGB32), image) << qPrintable(c.mime);
    }
    EXPECT_TRUE(ClipboardFormats::isReadableImageType(QStringLiteral("image/png")));
    EXPECT_TRUE(ClipboardFormats::isReadableImageType(QStringLiteral("image/bmp")));
    EXPECT_FALSE(ClipboardFormats::isReadableImageType(ClipboardFormats::emf()));
}

TEST(ClipboardFormats, DamagedAndHugePicturesAreRefused)
{
    QByteArray huge = ClipboardFormats::imageToBmp(QImage(2, 2, QImage::Format_RGB32));
    // BITMAPINFOHEADER width and height at offsets 18 and 22: 60000 x 60000.
    const char dims[8] = {'\x60', '\xea', 0, 0, '\x60', '\xea', 0, 0};
    // 60000 is 0xEA60, stored low byte first as 60 EA 00 00. Only the eight header bytes change,
    // so a tiny file now claims 3.6 billion pixels and has to be refused by its stated size.
    huge.replace(18, 8, QByteArray(dims, 8));
    const QByteArray png = ClipboardFormats::imageToPng(QImage(4, 4, QImage::Format_RGB32));
    // Twenty bytes of PNG cover the 8-byte signature, the chunk length and type at 4 each, and the
    // 4-byte width, so the cut falls before the height.
    const struct {
        QByteArray bytes;
        const char* mime;
    } cases[] = {{QByteArray(), "image/png"},
                 {QByteArray("not a picture"), "image/png"},
                 {png.left(20), "image/png"},
                 {huge, "image/bmp"}};
    for (const auto& c : cases)
        EXPECT_FALSE(ClipboardFormats::decodeImage(c.bytes, QString::fromLatin1(c.mime)).has_value()) << c.mime;
}

// The same questions asked of the fake and of the system clipboard (offscreen platform).
class ClipboardPortKinds : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // The tests reach the port through instance() alone, so constructing the fake is what puts
        // it in place. Without it they get the system clipboard.
        if (GetParam())
            fake = std::make_unique<FakeClipboardPort>();
    }
    void TearDown() override
    {
        // Cleared while the fake still exists, so that instance() means the same port as in the
        // test. On the system clipboard this also keeps our data from reaching the next test.
        ClipboardPort::instance().clear();
        fake.reset();
    }
    std::unique_ptr<FakeClipboardPort> fake;
};

TEST_P(ClipboardPortKinds, OursIsCurrentUntilAnotherProgramCopies)
{
    ClipboardPort& port = ClipboardPort::instance();
    QSignalSpy changes(&port, &ClipboardPort::changed);
    auto source = std::make_shared<CountingSource>(kFormats);
    // Handed over to the port and not deleted here. The pointer is dereferenced only while the
    // data is current; after the foreign copy it serves for identity alone.
    auto* ours = new OfferedMimeData(source);
    port.setData(ours);
    EXPECT_TRUE(port.isCurrent(ours));
    EXPECT_EQ(port.data(), ours);
    EXPECT_EQ(port.offeredFormats(), kFormats) << "cached at once";
    EXPECT_GE(changes.count(), 1);
    EXPECT_TRUE(source->renders.isEmpty());

    port.flush();
    EXPECT_TRUE(ours->isFlushed());
    // Every format was rendered by the flush, and the read below still gets ":1", so it is
    // answered from the kept bytes.
    EXPECT_EQ(source->renders.size(), kFormats.size());
    EXPECT_EQ(port.data()->data(ClipboardFormats::png()), QByteArray("image/png:1"));

    auto* foreign = new QMimeData;
    foreign->setText(QStringLiteral("other"));
    // Plays the other program: the fake has a call for it, while the real clipboard is written to
    // directly, bypassing the port.
    if (fake)
        fake->setForeignData(foreign);
    else
        QGuiApplication::clipboard()->setMimeData(foreign);
    // Lets pending clipboard notifications arrive before the port's view of the owner and the
    // formats is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(port.isCurrent(ours));
    EXPECT_TRUE(ClipboardFormats::offersText(port.offeredFormats()));
    // Another program's data is neither flushed nor cleared by us.
    port.clear();
    ASSERT_NE(port.data(), nullptr);
    EXPECT_EQ(ClipboardFormats::readText(*port.data()), QStringLiteral("other"));
}

TEST_P(ClipboardPortKinds, ClearEmptiesOurData)
{
    ClipboardPort& port = ClipboardPort::instance();
    auto* ours = new OfferedMimeData(std::make_shared<CountingSource>(kFormats));
    port.setData(ours);
    port.clear();
    QCoreApplication::processEvents();
    EXPECT_FALSE(port.isCurrent(ours));
    EXPECT_TRUE(port.offeredFormats().isEmpty());
}

// The lambda makes the test names end in "Fake" or "System" instead of an index.
INSTANTIATE_TEST_SUITE_P(Port, ClipboardPortKinds, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Fake" : "System"; });

// ---------------------------------------------------------------------------------------------
// Drag and drop

class RecordingTarget : public DropTarget {
public:
    Qt::DropAction dragEnter(const QMimeData& data, const QPoint& point, Qt::KeyboardModifiers modifiers,
                             Qt::DropActions) override
    {
        // Modifiers are logged as a number, so a test can compare whole lines: "enter 10,20" is
        // followed by the value of the Shift flag.
        log << QStringLiteral("enter %1,%2 %3").arg(point.x()).arg(point.y()).arg(int(modifiers));
        return answer;
    }
    Qt::DropAction dragOver(const QMimeData&, const QPoint& point, Qt::KeyboardModifiers modifiers, Qt::DropActions) override
    {
        log << QStringLiteral("over %1,%2 %3").arg(point.x()).arg(point.y()).arg(int(modifiers));
        return answer;
    }
    void dragLeave() override { log << QStringLiteral("leave"); }
    Qt::DropAction drop(const QMimeData& data, const QPoint& point, Qt::KeyboardModifiers modifiers, Qt::DropActions) override
    {
        // Thrown before anything is logged, so a failed drop leaves no line behind.
        if (fail)
            throw Exception(QStringLiteral("壊れたデータ"));
        log << QStringLiteral("drop %1,%2 %3 %4").arg(point.x()).arg(point.y()).arg(int(modifiers)).arg(data.text());
        return answer;
    }
    QStringList log;
    // Returned by each of the three action callbacks until a test changes it, whatever actions the
    // source allows.
    Qt::DropAction answer = Qt::CopyAction;
    bool fail = false;
};

TEST(ScriptedDragBridge, DragsAreLoggedAndEndAsScripted)
{
    ScriptedDragBridge bridge;
    RecordingTarget target;
    // Queued entries are used up in order, one for each drag. This first one acts as the receiving
    // side and passes the dragged data on to the target.
    bridge.queueStep([&](const QMimeData& data, Qt::DropActions allowed) {
        return target.drop(data, QPoint(3, 4), Qt::ControlModifier, allowed);
    });
    bridge.queueResult(Qt::LinkAction);  // not allowed by the source below
    // The first drag returns the target's copy, which is allowed. The second gets the queued link,
    // which is not among copy and move, and so ends as ignored.
    const struct {
        Qt::DropActions allowed;
        Qt::DropAction expected;
    } cases[] = {{Qt::CopyAction | Qt::MoveAction, Qt::CopyAction},
                 {Qt::CopyAction | Qt::MoveAction, Qt::IgnoreAction},
                 {Qt::CopyAction, Qt::IgnoreAction}};  // script used up: cancelled
    for (const auto& c : cases) {
        // A new object for each drag, because runDrag is handed the data and the test never
        // deletes it.
        auto* data = new QMimeData;
        data->setText(QStringLiteral("t"));
        EXPECT_EQ(DragBridge::instance().runDrag(nullptr, data, c.allowed, Qt::MoveAction), c.expected);
    }
    ASSERT_EQ(bridge.log().size(), 3u);
    EXPECT_EQ(bridge.log()[0].formats, QStringList{QStringLiteral("text/plain")});
    EXPECT_EQ(bridge.log()[0].defaultAction, Qt::MoveAction);
    // One line only: the second and third drags never reach the target.
    EXPECT_EQ(target.log, QStringList{QStringLiteral("drop 3,4 %1 t").arg(int(Qt::ControlModifier))});
}

TEST(DropTargetBinding, WidgetDragEventsReachTheTargetUnderTheGuard)
{
    // In place before any event is sent, so that the message of the failing drop is recorded here
    // and can be compared.
    ScriptedUserPrompts prompts;
    QWidget widget;
    widget.resize(100, 100);
    RecordingTarget target;
    // Creating the binding is also what makes the widget accept drops, as the next check shows.
    QObject* binding = new DropTargetBinding(&widget, &target);
    EXPECT_TRUE(widget.acceptDrops());
    // Straight to the filter: Qt's own routing of drops depends on a drag in progress.
    auto send = [&](QEvent& event) { return binding->eventFilter(&widget, &event); };
    QMimeData data;
    data.setText(QStringLiteral("x"));

    QDragEnterEvent enter(QPoint(10, 20), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_TRUE(send(enter));
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);

    // When the target answers ignore, the move event must end unaccepted, although the source
    // allows a copy.
    target.answer = Qt::IgnoreAction;
    QDragMoveEvent move(QPoint(11, 21), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    send(move);
    EXPECT_FALSE(move.isAccepted());

    // The target's answer decides the final action: the event offers copy and move, and move has
    // to be reported back to the source.
    target.answer = Qt::MoveAction;
    QDropEvent drop(QPointF(12, 22), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::ControlModifier);
    send(drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::MoveAction);

    // The exception must stop at the binding, since Qt event handlers must not let one through.
    // Its text goes to the user prompt and the drop stays unaccepted.
    target.fail = true;
    QDropEvent bad(QPointF(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    send(bad);
    EXPECT_FALSE(bad.isAccepted());
    EXPECT_EQ(prompts.texts(), QStringList{QStringLiteral("壊れたデータ")});

    QDragLeaveEvent leave;
    send(leave);
    // Four lines for five events, because the failed drop logged nothing. Coordinates arrive as
    // whole widget positions, and "0" stands for no modifiers.
    EXPECT_EQ(target.log, (QStringList{QStringLiteral("enter 10,20 %1").arg(int(Qt::ShiftModifier)),
                                       QStringLiteral("over 11,21 0"),
                                       QStringLiteral("drop 12,22 %1 x").arg(int(Qt::ControlModifier)),
                                       QStringLiteral("leave")}));
}

} // namespace
