// The main window's picture tool: with the picture button down, a drag on the card
// asks for a picture in the picture selection dialog and places it keeping its proportions, as
// one undo step, and the window is back in select mode. Cancelling places nothing.

#include "ProgramTestSupport.h"
#include "app/IllustDlg.h"
#include "app/VTMainForm.h"
#include "app/VrelEnviron.h"
#include "controls/MyImgBtn.h"
#include "base/ProgramIdentity.h"
#include "components/ToolbarButton97.h"
#include "document/SheetObject.h"
#include "document/VrelSheetObject.h"
#include "editor/CardEditor.h"
#include "editor/IllustObject.h"
#include "editor/ObjectKinds.h"
#include "platform/TickSource.h"
#include "platform/UserPrompts.h"
#include "printing/PaperType.h"
#include "support/TestSupport.h"

#include "../document/DocumentTestObjects.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <QFile>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using programtest::settle;

using testsupport::writeFile;

TEST(MainWindowPictures, ThePictureToolPlacesAChosenFile)
{
    SetProgramIdentity();
    RegisterPaperTypeClasses();
    UseDrawObjRegistry(DrawObjectKinds(), DrawObjectKindNames());
    SheetManager().SetSheetClass<TVrelSheetObject>();
    const QString dir = testsupport::freshDir(QStringLiteral("main-window-pictures"));
    const QString path = dir + QStringLiteral("/card.vtd");
    {
        TSheetObject sheet;
        auto paper = std::make_unique<TOnePaperType>();
        paper->Size = TCoordPoint(9100, 5500);
        paper->PrintableRect = TCoordRect(300, 250, 8800, 5250);
        sheet.NewType(std::move(paper), {});
        ASSERT_TRUE(sheet.SaveAs(path));
    }
    // A 60 x 20 bitmap, and a file that is no picture.
    QImage image(60, 20, QImage::Format_RGB888);
    image.fill(qRgb(200, 30, 30));
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    // The dialog's tabs all show the user's picture folder.
    const QString pictureDir = dir + QStringLiteral("/pictures");
    ASSERT_TRUE(QDir().mkpath(pictureDir));
    {
        TVrelEnviron environ;
        for (int path = TVrelPathSettings::Illust; path <= TVrelPathSettings::MyIllust; ++path)
            environ.GetPathSettings()->SetPath(path, pictureDir);
    }
    ClearIllustDlgMomento();
    const QString picture = pictureDir + QStringLiteral("/picture.bmp");
    writeFile(picture, bmp);
    const QString notPicture = pictureDir + QStringLiteral("/notes.bmp");
    writeFile(notPicture, "plain text, not a picture");

    ScriptedUserPrompts prompts;
    ManualTickSource clock;
    TVTMainForm window;
    ASSERT_TRUE(programtest::showDesign(window, path));
    TCardEditor& view = window.View();
    TCardObject& card = *window.Sheet()->FrontCards()[0];
    TToolbarButton97* selectButton = window.Button("EditBtn");
    TToolbarButton97* pictureButton = window.Button("IllustBtn");
    ASSERT_NE(selectButton, nullptr);
    ASSERT_NE(pictureButton, nullptr);
    ASSERT_EQ(pictureButton->Caption(), QStringLiteral("画像"));
    QWindow* handle = window.windowHandle();
    const auto onWindow = [&](QPoint p) { return view.mapTo(&window, p); };
    const auto drag = [&](QPoint from, QPoint to) {
        QTest::mouseClick(pictureButton, Qt::LeftButton);
        EXPECT_TRUE(pictureButton->Down());
        QTest::mousePress(handle, Qt::LeftButton, {}, onWindow(from));
        QTest::mouseEvent(QTest::MouseMove, handle, Qt::NoButton, {}, onWindow(from + QPoint(2, 2)));
        QTest::mouseEvent(QTest::MouseMove, handle, Qt::NoButton, {}, onWindow(to));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, onWindow(to));
        settle();
    };

    // The dialog answers: cancel, or the picture (second of the folder) with OK.
    const auto answer = [&](bool ok) {
        // Waits for the dialog: the drag runs the event loop before it opens.
        auto* poll = new QTimer;
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, [ok, poll] {
            auto* dialog = qobject_cast<TIllustDlg*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            poll->stop();
            poll->deleteLater();
            QElapsedTimer timer;
            timer.start();
            while (dialog->ThumbnailsPending() && timer.elapsed() < 20000)
                QTest::qWait(5);
            if (!ok) {
                dialog->reject();
                return;
            }
            dialog->SaveAspectCheck()->setChecked(true);
            TMyImageButton* button = dialog->OtherButton(1);
            QTest::mouseClick(dialog->windowHandle(), Qt::LeftButton, {}, button->mapTo(dialog, QPoint(8, 8)));
            dialog->OKBtn()->click();
        });
        poll->start();
    };

    // Cancelled: nothing.
    answer(false);
    drag(QPoint(100, 100), QPoint(300, 300));
    EXPECT_EQ(card.ObjectCount(), 0);
    EXPECT_TRUE(selectButton->Down()) << "back in select mode";

    // The picture: 3 : 1 inside the square dragged, centred, one undo step.
    answer(true);
    drag(QPoint(100, 100), QPoint(300, 300));
    ASSERT_EQ(card.ObjectCount(), 1);
    auto* placed = dynamic_cast<TDrawIllust*>(card.GetObject(0));
    ASSERT_NE(placed, nullptr);
    ASSERT_NE(placed->IllustProperty().Illust, nullptr);
    EXPECT_EQ(placed->IllustProperty().Illust->GetWidth(), 60);
    EXPECT_TRUE(placed->KeepAspect());
    const TCoordRect& r = placed->Rect();
    const double w = r.GetRight().GetValue() - r.GetLeft().GetValue();
    const double h = r.GetBottom().GetValue() - r.GetTop().GetValue();
    EXPECT_NEAR(w / h, 3.0, 0.01);
    EXPECT_TRUE(selectButton->Down());
    // Ctrl+Z takes it away again, once the window is active after the dialog.
    QApplication::setActiveWindow(&window);
    settle();
    QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
    settle();
    EXPECT_EQ(card.ObjectCount(), 0);
    EXPECT_TRUE(prompts.log().empty());
    ClearIllustDlgMomento();
}

} // namespace
