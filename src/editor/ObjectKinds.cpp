#include "editor/ObjectKinds.h"

#include "editor/LineObject.h"
#include "editor/ShapeObjects.h"
#include "editor/ShapeTools.h"

std::vector<const TDrawObjClass*> DrawObjectKinds()
{
    return {&TDrawGroup::ClassInfo(), &TDrawLine::ClassInfo(), nullptr, &TDrawRectangle::ClassInfo(),
            &TDrawEllipse::ClassInfo(), nullptr, nullptr};
}

QStringList DrawObjectKindNames()
{
    return {QStringLiteral("グループ"), QStringLiteral("線"), QStringLiteral("文字"), QStringLiteral("四角形"),
            QStringLiteral("楕円"), QStringLiteral("画像"), QStringLiteral("OLE")};
}

void RegisterDrawObjectKinds()
{
    DrawObjManager().Initialize(DrawObjectKinds(), DrawObjectKindNames());
    RegisterShapeModifiers();
}
