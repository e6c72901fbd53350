/*
 * Sets up the kinds of drawing object and what may be pasted as them. A kind's id is its position
 * in the list of classes, and the display names and clipboard bindings rely on that same position.
 * Registration hands classes and names to the object manager, then adds the modifiers and the
 * flavours.
 */
#include "editor/ObjectKinds.h"

#include "document/OleTransfer.h"
#include "editor/CharObject.h"
#include "editor/IllustObject.h"
#include "editor/LineObject.h"
#include "editor/OleObject.h"
#include "editor/ShapeObjects.h"
#include "editor/ShapeTools.h"

// The order is part of the stored format, since the index is the id: moving an entry would make
// existing records load as another kind.
std::vector<const TDrawObjClass*> DrawObjectKinds()
{
    return {&TDrawGroup::ClassInfo(), &TDrawLine::ClassInfo(), &TDrawCharacter::ClassInfo(), &TDrawRectangle::ClassInfo(),
            &TDrawEllipse::ClassInfo(), &TDrawIllust::ClassInfo(), &TDrawOleObject::ClassInfo()};
}

QStringList DrawObjectKindNames()
{
    return {QStringLiteral("グループ"), QStringLiteral("線"), QStringLiteral("文字"), QStringLiteral("四角形"),
            QStringLiteral("楕円"), QStringLiteral("画像"), QStringLiteral("OLE")};
}

void BindTransferFlavors(TOleTransferManager& manager)
{
    // Each flavour with the id of the kind it pastes as.
    const std::vector<const TDrawObjClass*> kinds = DrawObjectKinds();
    const std::pair<TDataFlavor*, int> bindings[] = {
        {&manager.BitmapFlavor(), 5},         {&manager.EnhMetafileFlavor(), 5}, {&manager.MetafilePictFlavor(), 5},
        {&manager.EmbeddedObjectFlavor(), 6}, {&manager.EmbedSourceFlavor(), 6}, {&manager.TextFlavor(), 2},
        {&manager.DIBFlavor(), 5}};
    // A null entry is skipped, while an id beyond the list makes at() throw.
    for (const auto& [flavor, id] : bindings)
        if (const TDrawObjClass* cls = kinds.at(size_t(id)))
            manager.AddFlavor(*flavor, *cls);
}

void RegisterDrawObjectKinds()
{
    // Once per process: a second main window finds the kinds registered.
    if (!DrawObjManager().IsInitialized())
        DrawObjManager().Initialize(DrawObjectKinds(), DrawObjectKindNames());
    RegisterShapeModifiers();
    BindTransferFlavors(OleTransferManager());
}
