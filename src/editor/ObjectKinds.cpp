#include "editor/ObjectKinds.h"

#include "editor/LineObject.h"
#include "editor/ShapeObjects.h"

void RegisterDrawObjectKinds()
{
    DrawObjManager().Initialize({&TDrawGroup::ClassInfo(), &TDrawLine::ClassInfo(), nullptr, &TDrawRectangle::ClassInfo(),
                                 &TDrawEllipse::ClassInfo(), nullptr, nullptr},
                                {QStringLiteral("グループ"), QStringLiteral("線"), QStringLiteral("文字"),
                                 QStringLiteral("四角形"), QStringLiteral("楕円"), QStringLiteral("画像"),
                                 QStringLiteral("OLE")});
}
