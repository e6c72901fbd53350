#pragma once
// An editor window on the program's own object kinds, with its command set, and the helpers
// the tests of the kinds share: placing a rectangle and selecting objects.

#include "EditorFixture.h"
#include "EditorKinds.h"
#include "editor/CardEdOperator.h"
#include "editor/ShapeObjects.h"
#include "editor/ShapeTools.h"

class KindsEditorFixture : public EditorFixture {
public:
    void SetUp() override
    {
        EditorFixture::SetUp();
        EnsureObjectKinds();
        RegisterShapeModifiers();
        auto op = std::make_unique<TCardEdOperator>();
        commands = op.get();
        editor->addExtension(std::move(op));
    }

    // A rectangle (1/100 mm) on the card; no undo step and no selection are left behind.
    TDrawRectangle* rectangle(qint32 l, qint32 t, qint32 r, qint32 b, bool locked = false)
    {
        auto object = std::make_unique<TDrawRectangle>();
        object->Rect() = TCoordRect(l, t, r, b);
        object->FlagProperty().Locked = locked;
        TDrawRectangle* raw = object.get();
        card->AddObject(std::move(object));
        card->GetPerformer().Clear();
        editor->ClearSelection();
        settle();
        return raw;
    }

    void select(const std::vector<TDrawObject*>& objects)
    {
        editor->ClearSelection();
        for (TDrawObject* o : objects)
            editor->AddSelection(o);
        settle();
    }

    TCardEdOperator* commands = nullptr;
};
