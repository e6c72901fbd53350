// The picture selection dialog: thumbnails of every picture kind fitted into their buttons, the
// red cross of a file that is no picture, paging through a folder, registering into and deleting
// from the user's folder, the state kept between openings, and reloads while thumbnails are
// still being made.

#include "app/IllustDlg.h"
#include "app/VrelEnviron.h"
#include "Hyper/Illust.h"
#include "components/DrpComEx.h"
#include "components/ShView.h"
#include "controls/MyImgBtn.h"
#include "controls/MyScrBar.h"
#include "platform/Canvas.h"
#include "platform/UserPrompts.h"
#include "support/TestSupport.h"

#include "../editor/PictureKinds.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using testsupport::writeFile;

// A smooth photo-like picture: a reduced JPEG decode stays close to it everywhere.
QImage gradient(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // Both gradients stay just under 255, since x * 255 / width peaks at 299 * 255 / 300 = 254 for
    // a 300 pixel width. Neighbouring pixels differ by very little, which keeps JPEG loss small.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, (x + y) * 255 / (width + height)));
    return image;
}

// Gives each test its own folder tree, settings and scripted prompts. The tests put files under
// root, open a dialog on environ, wait until no thumbnails are pending and then look at buttons,
// files and the prompt log.
class IllustDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // What the dialog remembers between openings outlives the dialog object, so it is cleared
        // here and again in TearDown. Otherwise the folder or scroll position of one test would
        // show up in the next.
        ClearIllustDlgMomento();
        root = testsupport::freshDir(QStringLiteral("illust-dlg"));
        for (const char* name : {"user", "illust", "pattern", "title", "other"})
            ASSERT_TRUE(QDir(root).mkpath(QString::fromLatin1(name)));
        // Four of the five folders are bound to a path setting. "other" is bound to none and is
        // reached by selecting it in the folder view.
        environ.GetPathSettings()->SetPath(TVrelPathSettings::MyIllust, root + QStringLiteral("/user"));
        environ.GetPathSettings()->SetPath(TVrelPathSettings::Illust, root + QStringLiteral("/illust"));
        environ.GetPathSettings()->SetPath(TVrelPathSettings::Pattern, root + QStringLiteral("/pattern"));
        environ.GetPathSettings()->SetPath(TVrelPathSettings::Title, root + QStringLiteral("/title"));
    }
    void TearDown() override { ClearIllustDlgMomento(); }

    QString path(const QString& relative) const { return root + QLatin1Char('/') + relative; }

    // count small BMP files named n00.bmp... in the folder, each of its own colour.
    void writeNumbered(const QString& folder, int count)
    {
        // mkpath creates missing parents too, so nested names such as "pattern/first" work. A
        // failing ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(QDir(root).mkpath(folder));
        for (int i = 0; i < count; ++i) {
            QImage image(40, 30, QImage::Format_RGB32);
            // The colour stays valid for i up to 25, where red is 250; at 26 it would be 260,
            // outside the 0 to 255 range. The largest count used here is 20.
            image.fill(QColor(10 * i, 200 - 5 * i, 90));
            // The number is padded to two digits so that sorting by name is also sorting by
            // number: n02 comes before n10.
            writeFile(path(folder + QStringLiteral("/n%1.bmp").arg(i, 2, 10, QLatin1Char('0'))), pictures::bmp(image));
        }
    }

    // Runs the event loop in 5 ms steps until no thumbnail is pending. After 30 seconds it gives
    // up without failing, so a hang appears as a failed expectation in the caller. The last
    // processEvents handles what is still queued, such as repaints.
    static void waitIdle(const TIllustDlg& dialog)
    {
        QElapsedTimer timer;
        timer.start();
        while (dialog.ThumbnailsPending() && timer.elapsed() < 30000)
            QTest::qWait(5);
        QApplication::processEvents();
    }

    // The window has to be exposed first, because click() and grab() work on a window that is laid
    // out and shown. The tab is set afterwards and its thumbnails are waited for, so callers can
    // check the buttons at once.
    static void open(TIllustDlg& dialog, int tab)
    {
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        dialog.SetTab(tab);
        waitIdle(dialog);
    }

    static void click(QWidget* widget)
    {
        // The click goes to the top-level window at the widget's position, not to the widget
        // itself. Qt then finds the receiver as it does for a real mouse, so hidden or disabled
        // buttons are treated as they would be for a user.
        QTest::mouseClick(widget->window()->windowHandle(), Qt::LeftButton, {}, widget->mapTo(widget->window(), QPoint(8, 8)));
    }

    // The picture file drawn into a white image of the thumbnail size its button fits it to.
    static QImage expected(const QString& file, const TMyImageButton& button)
    {
        TIllust illust;
        illust.LoadFromFile(file);
        const QSize area = button.ThumbnailArea();
        // The argument order changes midway: the picture goes in as width, height, but the area as
        // height, width.
        const QSize size = TMyImageButton::FitThumbnail(illust.GetWidth(), illust.GetHeight(), area.height(), area.width());
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        ImageCanvas canvas(image);
        // The same rectangle is passed twice, so the whole picture is drawn over the whole image
        // with nothing clipped.
        const TRect all{0, 0, size.width(), size.height()};
        illust.Draw(canvas, all, all, 0, nullptr);
        return image;
    }

    // Returns the largest difference in any one colour channel of any pixel: (10, 20, 30) against
    // (12, 15, 30) gives 5, and identical images give 0. It walks the size of a and reads b at the
    // same places, so callers must check that the sizes match first.
    static int worstDifference(const QImage& a, const QImage& b)
    {
        int worst = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                  std::abs(qBlue(p) - qBlue(q))});
            }
        return worst;
    }

    QString root;
    TVrelEnviron environ;
    // No test hands this object to a dialog, yet the dialog's questions arrive in its log. Answers
    // and typed names are queued before the button that triggers the question is clicked.
    ScriptedUserPrompts prompts;
};

TEST_F(IllustDlgTest, ThumbnailsOfEveryKindAndTheRedCrossOfAFileThatIsNoPicture)
{
    struct Kind {
        const char* name;
        QByteArray bytes;
        // The largest channel difference allowed between the button's thumbnail and the directly
        // drawn picture. Only the JPEG gets more than 0.
        int tolerance;
    };
    // The names run from a to h so that the sorted folder has the order of this list: entry i is
    // file i and button i. The eight entries fill the eight buttons exactly, which is why the
    // scroll bar is expected to be off.
    const std::vector<Kind> kinds = {
        {"a.bmp", pictures::bmp(pictures::sample(90, 40)), 0},
        {"b.emf", pictures::emf(), 0},
        {"c.gif", pictures::gif(50, 70, false), 0},
        {"d.ico", pictures::icon(), 0},
        {"e.jpg", fixtures::writeJpeg(gradient(300, 200), 92), 12},
        {"f.tif", pictures::tiff(60, 60), 0},
        {"g.wmf", pictures::wmf(), 0},
        {"h.txt", QByteArray("no picture here"), 0},
    };
    for (const Kind& kind : kinds)
        writeFile(path(QStringLiteral("user/") + QString::fromLatin1(kind.name)), kind.bytes);

    TIllustDlg dialog(environ);
    open(dialog, 1);
    // The current selector depends on the chosen tab, so it is fetched after open() has switched
    // tabs. The cast gives null if the tab's selector is of another type.
    auto* element = dynamic_cast<TPathedIllustSelector*>(dialog.Director().Current());
    ASSERT_NE(element, nullptr);
    ASSERT_EQ(element->Files().size(), kinds.size());
    EXPECT_FALSE(dialog.SubFolderComboBox()->isVisible()) << "the user's tab lists its folder's top";
    EXPECT_FALSE(dialog.IllustScrollbar()->isEnabled());
    // Stops one short of the end: the last entry, h.txt, has no picture to compare with and is
    // checked separately below.
    for (size_t i = 0; i + 1 < kinds.size(); ++i) {
        SCOPED_TRACE(kinds[i].name);
        TMyImageButton* button = dialog.IllustButton(int(i));
        EXPECT_TRUE(button->isEnabled());
        const QImage want = expected(element->Files()[i], *button);
        // An ASSERT, since worstDifference must not be run on images of different sizes.
        ASSERT_EQ(button->Thumbnail().size(), want.size());
        EXPECT_LE(worstDifference(button->Thumbnail(), want), kinds[i].tolerance);
    }
    // The file that is no picture: a square with a red cross, and no choosing it.
    TMyImageButton* junk = dialog.IllustButton(7);
    const QImage cross = junk->Thumbnail();
    ASSERT_FALSE(cross.isNull());
    EXPECT_EQ(cross.width(), cross.height());
    // The corner and the centre lie on the diagonals of the cross. The third point, in the middle
    // near the top edge, lies between the strokes and must show the background.
    EXPECT_EQ(cross.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(cross.pixelColor(cross.width() / 2, cross.height() / 2), QColor(Qt::red));
    EXPECT_EQ(cross.pixelColor(cross.width() / 2, 2), QColor(Qt::white));
    EXPECT_FALSE(junk->isEnabled());
    click(junk);
    EXPECT_TRUE(element->SelectedFile().isEmpty());
    EXPECT_FALSE(dialog.OKBtn()->isEnabled());

    // A picture is chosen with a click: OK and delete come on, register stays hidden here.
    click(dialog.IllustButton(2));
    EXPECT_EQ(element->SelectedFile(), path(QStringLiteral("user/c.gif")));
    EXPECT_TRUE(dialog.IllustButton(2)->Down());
    EXPECT_TRUE(dialog.OKBtn()->isEnabled());
    EXPECT_TRUE(dialog.DeleteBtn()->isVisible());
    EXPECT_FALSE(dialog.UserBtn()->isVisible());
}

TEST_F(IllustDlgTest, TwentyFilesOnEightButtonsPageUpToTheLastEight)
{
    writeNumbered(QStringLiteral("illust"), 20);
    TIllustDlg dialog(environ);
    open(dialog, 2);
    TMyScrollBar* bar = dialog.IllustScrollbar();
    EXPECT_TRUE(bar->isEnabled());
    EXPECT_EQ(bar->RangeSize(), 20);
    EXPECT_EQ(bar->Page(), 8);
    bar->setFocus();
    QTest::keyClick(bar, Qt::Key_End);
    waitIdle(dialog);
    // The position is the index of the first file shown, so the last one possible is 20 - 8 = 12.
    // The buttons then show n12 to n19, with none left empty.
    EXPECT_EQ(bar->Position(), 12);
    auto* element = dynamic_cast<TPathedIllustSelector*>(dialog.Director().Current());
    EXPECT_EQ(element->FirstIndex(), 12);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        TMyImageButton* button = dialog.IllustButton(i);
        EXPECT_TRUE(button->isVisible());
        EXPECT_EQ(button->FileName(), path(QStringLiteral("illust/n%1.bmp").arg(12 + i, 2, 10, QLatin1Char('0'))));
        EXPECT_FALSE(button->Thumbnail().isNull());
    }
}

TEST_F(IllustDlgTest, OkAnswersThePictureAndTheKeepAspectChoice)
{
    writeFile(path(QStringLiteral("user/wide.bmp")), pictures::bmp(pictures::sample(60, 20)));
    environ.KeepAspect = true;
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept);
        // ExecuteIllustDlg blocks until the dialog closes, so the script is queued beforehand and
        // runs inside the dialog's own event loop, where the dialog is the active modal widget.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<TIllustDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            waitIdle(*dialog);
            EXPECT_EQ(dialog->TabControl()->currentIndex(), 0);
            // The box is set to the opposite of the value passed in, so a change can be told from
            // a value left alone. With accept true it goes from true to false; with accept false
            // it goes from false to true.
            dialog->SaveAspectCheck()->setChecked(!accept);
            click(dialog->OtherButton(0));
            (accept ? dialog->OKBtn() : dialog->CancelBtn())->click();
        });
        bool keepAspect = accept;
        const std::shared_ptr<I_Illust> picture = ExecuteIllustDlg(environ, keepAspect);
        // Holds for both rounds: the aspect choice is handed back and stored in environ even when
        // the dialog is cancelled. Only the picture depends on OK.
        EXPECT_EQ(keepAspect, !accept);
        EXPECT_EQ(environ.KeepAspect, !accept);
        if (accept) {
            ASSERT_NE(picture, nullptr);
            EXPECT_EQ(picture->GetWidth(), 60);
        } else {
            EXPECT_EQ(picture, nullptr);
        }
    }
}

TEST_F(IllustDlgTest, RegisteringIntoTheUserFolder)
{
    writeFile(path(QStringLiteral("illust/a.gif")), pictures::gif(20, 20, false));
    writeFile(path(QStringLiteral("illust/b.gif")), pictures::gif(30, 20, false));
    // Neither "older" nor "other" is picture data, so the file contents show later whether a
    // registration replaced them.
    writeFile(path(QStringLiteral("user/b.gif")), QByteArray("older"));
    writeFile(path(QStringLiteral("user/c.gif")), QByteArray("other"));
    TIllustDlg dialog(environ);
    open(dialog, 2);
    EXPECT_TRUE(dialog.UserBtn()->isVisible());
    EXPECT_FALSE(dialog.DeleteBtn()->isVisible());
    EXPECT_FALSE(dialog.UserBtn()->isEnabled());
    const QByteArray bGif = pictures::gif(30, 20, false);

    // A new name.
    click(dialog.IllustButton(0));
    dialog.UserBtn()->click();
    EXPECT_EQ(prompts.texts(), QStringList{QStringLiteral("「a.gif」を登録しました")});
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("user/a.gif"))));

    // One way through the question asked when the name is already taken: the button pressed, the
    // names typed after "no", and the texts expected in exactly this order. An input of nullopt
    // stands for a cancelled name prompt.
    struct Case {
        const char* what;
        int answer;
        std::vector<std::optional<QString>> inputs;
        QStringList texts;
        const char* written;  // the file the picture went to, if any
    };
    const QString question = QStringLiteral("「b.gif」は既に登録されています\r上書きしますか？\rいいえを押すと名前を変更して登録します");
    // In the last case five names are typed. The taken c.gif leads straight to another prompt, the
    // three bad names each bring an error text and another prompt, and d.gif is accepted. With the
    // question and the final message that makes 1 + 5 + 3 + 1 = 10 texts.
    const std::vector<Case> cases = {
        {"cancel", UserPrompts::IdCancel, {}, {question}, nullptr},
        {"yes", UserPrompts::IdYes, {}, {question, QStringLiteral("「b.gif」を上書きして登録しました")}, "b.gif"},
        {"no, then cancel", UserPrompts::IdNo, {std::nullopt}, {question, QStringLiteral("現在のファイル名：[b.gif]")}, nullptr},
        {"no, taken name, bad names, free name",
         UserPrompts::IdNo,
         {QStringLiteral("c.gif"), QStringLiteral("../escape.gif"), QStringLiteral(".."), QStringLiteral("x\ny.gif"),
          QStringLiteral("d.gif")},
         {question, QStringLiteral("現在のファイル名：[b.gif]"), QStringLiteral("現在のファイル名：[b.gif]"),
          QStringLiteral("ファイル名が正しくありません"), QStringLiteral("現在のファイル名：[b.gif]"),
          QStringLiteral("ファイル名が正しくありません"), QStringLiteral("現在のファイル名：[b.gif]"),
          QStringLiteral("ファイル名が正しくありません"), QStringLiteral("現在のファイル名：[b.gif]"),
          QStringLiteral("「d.gif」を登録しました")},
         "d.gif"},
    };
    // Chosen once for all cases: the selection has to survive each registration, whether it was
    // cancelled or carried out.
    click(dialog.IllustButton(1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The "yes" case overwrites this file, so it is put back before each case; otherwise the
        // content check below would depend on the order of the cases.
        writeFile(path(QStringLiteral("user/b.gif")), QByteArray("older"));
        prompts.clearLog();
        prompts.queueAnswer(c.answer);
        for (const auto& input : c.inputs)
            prompts.queueInput(input);
        dialog.UserBtn()->click();
        EXPECT_EQ(prompts.texts(), c.texts);
        QFile b(path(QStringLiteral("user/b.gif")));
        ASSERT_TRUE(b.open(QIODevice::ReadOnly));
        // Both sides are truth values: the file must hold the new picture exactly when the case
        // writes to b.gif. In the other cases it must still be the older one.
        EXPECT_EQ(b.readAll() == bGif, c.written && QByteArray(c.written) == "b.gif");
        if (c.written && QByteArray(c.written) != "b.gif") {
            QFile other(path(QStringLiteral("user/") + QString::fromLatin1(c.written)));
            ASSERT_TRUE(other.open(QIODevice::ReadOnly));
            EXPECT_EQ(other.readAll(), bGif);
        }
    }
    // The taken name asked again with its own caption; nothing escaped the user folder.
    const auto& log = prompts.log();
    // The log is cleared at the start of a case, so it still holds the last one here: entry 0 is
    // the question, entry 1 the first name prompt and entry 2 the prompt after c.gif was refused.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[2].caption, QStringLiteral("「c.gif」は既に登録されています"));
    EXPECT_EQ(log[1].caption, QStringLiteral("登録用のファイル名を入力してください"));
    // "../escape.gif" taken from the user folder would have ended up directly under root, so that
    // is where to look.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("escape.gif"))));
    // Five bytes is the length of "other", the content written at the start, so the taken name was
    // not overwritten.
    EXPECT_EQ(QFile(path(QStringLiteral("user/c.gif"))).size(), 5);
}

TEST_F(IllustDlgTest, DeletingAsksDeletesAndReloads)
{
    writeNumbered(QStringLiteral("user"), 3);
    TIllustDlg dialog(environ);
    open(dialog, 1);
    auto* element = dynamic_cast<TPathedIllustSelector*>(dialog.Director().Current());
    click(dialog.IllustButton(1));
    // Answering no must leave the folder and the selection as they were; the second click on
    // delete relies on n01.bmp still being chosen.
    prompts.queueAnswer(UserPrompts::IdNo);
    dialog.DeleteBtn()->click();
    EXPECT_EQ(element->Files().size(), 3u);
    EXPECT_EQ(prompts.texts(), QStringList{QStringLiteral("n01.bmpを削除します\rよろしいですか？")});
    prompts.queueAnswer(UserPrompts::IdYes);
    dialog.DeleteBtn()->click();
    waitIdle(dialog);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("user/n01.bmp"))));
    ASSERT_EQ(element->Files().size(), 2u);
    EXPECT_TRUE(element->SelectedFile().isEmpty());
    // Two files remain, so the third button disappears and n02.bmp moves up to the place of the
    // deleted file.
    EXPECT_FALSE(dialog.IllustButton(2)->isVisible());
    EXPECT_EQ(dialog.IllustButton(1)->FileName(), path(QStringLiteral("user/n02.bmp")));
}

TEST_F(IllustDlgTest, ReopeningRestoresEachTabAndClampsAFolderThatLostFiles)
{
    writeNumbered(QStringLiteral("user"), 14);
    writeNumbered(QStringLiteral("pattern/first"), 3);
    writeNumbered(QStringLiteral("pattern/second"), 12);
    writeNumbered(QStringLiteral("other"), 9);
    // Each call opens a new dialog, runs the script in it and closes it with reject(). Whatever
    // the second run finds again must therefore have been kept outside the dialog, and kept
    // although it was cancelled.
    const auto run = [&](const std::function<void(TIllustDlg&)>& script) {
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<TIllustDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            waitIdle(*dialog);
            script(*dialog);
            dialog->reject();
        });
        bool keepAspect = false;
        ExecuteIllustDlg(environ, keepAspect);
    };
    QImage patternShot, userShot;
    run([&](TIllustDlg& dialog) {
        dialog.FolderView()->SetSelectedPath(path(QStringLiteral("other")));
        waitIdle(dialog);
        dialog.OtherScrollBar()->setFocus();
        // The folder tab has fewer buttons than the others: with 9 files the end position is 3,
        // and button 5 then shows n08, as the second run checks.
        QTest::keyClick(dialog.OtherScrollBar(), Qt::Key_End);
        waitIdle(dialog);
        dialog.SetTab(3);
        waitIdle(dialog);
        ASSERT_EQ(dialog.SubFolderComboBox()->count(), 2);
        dialog.SubFolderComboBox()->setCurrentIndex(1);
        // Changing the index from code does not emit activated(), which Qt reserves for a choice
        // by the user, so the signal is sent by hand to make the dialog load the folder.
        emit dialog.SubFolderComboBox()->activated(1);
        waitIdle(dialog);
        QTest::keyClick(dialog.IllustScrollbar(), Qt::Key_End);
        waitIdle(dialog);
        // 12 files on 8 buttons end at position 4.
        EXPECT_EQ(dialog.IllustScrollbar()->Position(), 4);
        patternShot = dialog.grab().toImage();
        dialog.SetTab(1);
        waitIdle(dialog);
        QTest::keyClick(dialog.IllustScrollbar(), Qt::Key_End);
        waitIdle(dialog);
        userShot = dialog.grab().toImage();
    });
    // The user folder loses files while the dialog is closed.
    for (int i = 5; i < 14; ++i)
        QFile::remove(path(QStringLiteral("user/n%1.bmp").arg(i, 2, 10, QLatin1Char('0'))));
    run([&](TIllustDlg& dialog) {
        auto* explorer = dynamic_cast<TPathedIllustSelector*>(dialog.Director().Current());
        // The first run ended on tab 1, but the index 3 expected here is the end position of the
        // folder tab, so the dialog opens on that one.
        EXPECT_EQ(explorer->FirstIndex(), 3);
        EXPECT_EQ(dialog.FolderView()->GetSelectedPath(), path(QStringLiteral("other")));
        EXPECT_EQ(dialog.OtherButton(5)->FileName(), path(QStringLiteral("other/n08.bmp")));
        dialog.SetTab(3);
        waitIdle(dialog);
        EXPECT_EQ(dialog.SubFolderComboBox()->currentText(), QStringLiteral("second"));
        // Compares the whole window pixel by pixel, which covers the thumbnails, the chosen
        // sub-folder and the scroll bar position together.
        EXPECT_EQ(dialog.grab().toImage(), patternShot);
        dialog.SetTab(1);
        waitIdle(dialog);
        // 5 files on 8 buttons: from the first, every one shown, the bar off.
        auto* user = dynamic_cast<TPathedIllustSelector*>(dialog.Director().Current());
        // The first run left this tab at 14 - 8 = 6, which lies beyond the 5 files that remain
        // (n00 to n04), so the index has to fall back to 0.
        EXPECT_EQ(user->FirstIndex(), 0);
        EXPECT_FALSE(dialog.IllustScrollbar()->isEnabled());
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(dialog.IllustButton(i)->isVisible()) << i;
        EXPECT_NE(dialog.grab().toImage(), userShot);
    });
}

TEST_F(IllustDlgTest, AReloadWhileThumbnailsAreMadeShowsOnlyTheNewFolder)
{
    // Large JPEG photos keep the workers busy while the folder changes.
    for (int i = 0; i < 8; ++i)
        writeFile(path(QStringLiteral("pattern/slow%1.jpg").arg(i)), pictures::jpeg(1200, 900));
    writeNumbered(QStringLiteral("title"), 8);
    TIllustDlg dialog(environ);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The two switches follow each other without returning to the event loop, so the second one
    // arrives while the thumbnails of the slow photos are still outstanding.
    dialog.SetTab(3);
    dialog.SetTab(4);
    waitIdle(dialog);
    QTest::qWait(300);  // anything the old folder's workers still deliver
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        TMyImageButton* button = dialog.IllustButton(i);
        EXPECT_TRUE(button->FileName().contains(QStringLiteral("/title/")));
        const QImage want = expected(button->FileName(), *button);
        // Checking the name alone would not be enough: a late result from the old folder could put
        // the wrong image on a correctly named button. BMP files are lossless, so the images must
        // be equal.
        EXPECT_EQ(button->Thumbnail(), want);
    }
}

// A folder lists its pictures and its sub-folders sorted ignoring case; hidden entries, dangling
// links and anything that is neither a file nor a folder stay out, links count as what they
// lead to.
TEST_F(IllustDlgTest, FoldersListFilesAndSubFoldersOfTheirOwnKindOnly)
{
    const QString illust = path(QStringLiteral("illust"));
    // The single byte "x" is no picture in any format, and "Zeta" has no extension: the listing
    // goes by the kind of directory entry, not by content or ending.
    for (const char* name : {"b.bmp", "A.bmp", "c.GIF", "B2.jpg", ".hidden.bmp", "Zeta", "a-dir-like.bmp"})
        writeFile(illust + QLatin1Char('/') + QString::fromLatin1(name), QByteArray("x"));
    for (const char* name : {"photos", "Animals", ".secret", "zoo"})
        ASSERT_TRUE(QDir(illust).mkdir(QString::fromLatin1(name)));
    ASSERT_TRUE(QFile::link(illust + QStringLiteral("/A.bmp"), illust + QStringLiteral("/linked.bmp")));
    // gone.bmp is never created, so this link leads nowhere. The link Birds below leads to a
    // folder and must therefore turn up among the sub-folders.
    ASSERT_TRUE(QFile::link(illust + QStringLiteral("/gone.bmp"), illust + QStringLiteral("/dangling.bmp")));
    ASSERT_TRUE(QFile::link(illust + QStringLiteral("/zoo"), illust + QStringLiteral("/Birds")));
    // A named pipe is neither a file nor a folder. Opening one to read normally blocks until
    // something writes to it, so it must not reach the code that loads pictures.
    ASSERT_EQ(mkfifo(QFile::encodeName(illust + QStringLiteral("/pipe.bmp")).constData(), 0600), 0);
    writeNumbered(QStringLiteral("illust/Animals"), 3);

    // The using-declaration makes FolderFiles public in this struct, so the test can call it
    // directly without a dialog.
    struct Lister : TPathedIllustSelector {
        using TPathedIllustSelector::FolderFiles;
    };
    std::vector<QString> names;
    for (const QString& file : Lister::FolderFiles(illust))
        names.push_back(file.mid(illust.size() + 1));
    // Ignoring case, the first differing character decides: "-" sorts before ".", so
    // a-dir-like.bmp precedes A.bmp, and "." sorts before "2", so b.bmp precedes B2.jpg.
    EXPECT_EQ(names, (std::vector<QString>{"a-dir-like.bmp", "A.bmp", "b.bmp", "B2.jpg", "c.GIF", "linked.bmp", "Zeta"}));
    EXPECT_TRUE(Lister::FolderFiles(path(QStringLiteral("missing"))).empty());
    EXPECT_TRUE(Lister::FolderFiles(QString()).empty());

    // The sub-folders are offered in the same order; the first one's pictures are shown.
    TIllustDlg dialog(environ);
    open(dialog, 2);
    QStringList offered;
    for (int i = 0; i < dialog.SubFolderComboBox()->count(); ++i)
        offered << dialog.SubFolderComboBox()->itemText(i);
    EXPECT_EQ(offered, (QStringList{"Animals", "Birds", "photos", "zoo"}));
    // With sub-folders present, the pictures lying directly in the folder are not shown; the three
    // in Animals fill buttons 0 to 2.
    EXPECT_EQ(dialog.IllustButton(0)->FileName(), illust + QStringLiteral("/Animals/n00.bmp"));
    EXPECT_TRUE(dialog.IllustButton(2)->isVisible());
    EXPECT_FALSE(dialog.IllustButton(3)->isVisible());
    // Leaving the sub-folder choice for another folder lists that folder afresh.
    dialog.SubFolderComboBox()->setCurrentIndex(2);
    // Entry 2 is "photos", which is empty, so even the first button must be hidden once the list
    // is reloaded.
    emit dialog.SubFolderComboBox()->activated(2);
    waitIdle(dialog);
    EXPECT_FALSE(dialog.IllustButton(0)->isVisible());
}

TEST(IllustDlgNames, NamesThatLeaveTheFolderAreRefused)
{
    // Besides the empty name and path separators, two dots in a row are refused even inside a name
    // such as "a..b", and so are control characters, here tab and 0x7F.
    for (const char* bad : {"", ".", "..", "../x.gif", "a/b.gif", "/tmp/x.gif", "a..b", "x\ty.gif", "x\x7fy"})
        EXPECT_FALSE(TPathedIllustSelector::ValidFileName(QString::fromLatin1(bad))) << bad;
    // A single leading dot, a space and non-ASCII letters are allowed. These names are read as
    // UTF-8 because of the Japanese one.
    for (const char* good : {"a.gif", ".hidden.gif", "漢字.bmp", "a b.jpg"})
        EXPECT_TRUE(TPathedIllustSelector::ValidFileName(QString::fromUtf8(good))) << good;
}

} // namespace
