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

} // namespace programtest
