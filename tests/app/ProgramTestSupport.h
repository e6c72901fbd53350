#pragma once
// What the in-process tests of the main window share: letting queued work run, a one-card
// design (91 x 55 mm) written for them and the window showing it.

#include "../document/DocumentTestObjects.h"
#include "app/VTMainForm.h"
#include "base/ProgramIdentity.h"
#include "document/CardObject.h"
#include "document/SheetObject.h"
#include "editor/ObjectKinds.h"
#include "editor/ShapeTools.h"
#include "printing/PaperType.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <functional>

namespace programtest {

// The program's identity, paper types, object kinds and shape modifiers in the test program's
// registries, as the program sets them up when it starts (in place of any test kinds).
inline void useProgramKinds()
{
    SetProgramIdentity();
    RegisterPaperTypeClasses();
    UseDrawObjRegistry(DrawObjectKinds(), DrawObjectKindNames());
    RegisterShapeModifiers();
}

inline void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// Runs action on the next modal window of type T as soon as it is up.
template <class T>
void onModal(std::function<void(T&)> action)
{
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            action(*dialog);
        }
    });
    timer->start();
}

// Writes card.vtd into a fresh folder of that name: one card of 91 x 55 mm with a printable
// area 3 mm and 2.5 mm in, its front filled by fill. Answers the path, empty when the save
// failed.
inline QString writeCardDesign(const QString& folder, const std::function<void(TCardObject&)>& fill = {})
{
    SetProgramIdentity();
    RegisterPaperTypeClasses();
    const QString path = testsupport::freshDir(folder) + QStringLiteral("/card.vtd");
    TSheetObject sheet;
    auto paper = std::make_unique<TOnePaperType>();
    paper->Size = TCoordPoint(9100, 5500);
    paper->PrintableRect = TCoordRect(300, 250, 8800, 5250);
    sheet.NewType(std::move(paper), {});
    if (fill)
        fill(*sheet.FrontCards()[0]);
    return sheet.SaveAs(path) ? path : QString();
}

// Shows the window at 800 x 600 with the design open, skipping the printer and paper check.
// False when the design did not open.
inline bool showDesign(TVTMainForm& window, const QString& path)
{
    window.CheckOnOpen = false;
    window.resize(800, 600);
    window.show();
    const bool opened = window.OpenDesign(path);
    settle();
    return opened;
}

// Shows the window at 760 x 560 near the top-left corner of a real screen with the design open
// (skipping the printer and paper check), waits until it is exposed and active and lets
// queued work run.
inline ::testing::AssertionResult showDesignOnScreen(TVTMainForm& window, const QString& path)
{
    window.CheckOnOpen = false;
    window.resize(760, 560);
    window.move(10, 10);
    window.show();
    if (!window.OpenDesign(path))
        return ::testing::AssertionFailure() << "the design did not open";
    if (!QTest::qWaitForWindowExposed(&window))
        return ::testing::AssertionFailure() << "the window was not shown";
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window, 10000))
        return ::testing::AssertionFailure() << "the window did not become active";
    settle();
    return ::testing::AssertionSuccess();
}

} // namespace programtest
