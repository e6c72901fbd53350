#pragma once
// The program's object kinds in the test program's registry, and helpers to
// write an object or a property into bytes and back.

#include "../document/DocumentTestObjects.h"
#include "base/ProgramIdentity.h"
#include "document/DrawObject.h"
#include "document/OleTransfer.h"
#include "editor/ObjectKinds.h"
#include "platform/ByteStream.h"
#include "support/CollectingCanvas.h"

inline void EnsureObjectKinds()
{
    if (CardWord.isEmpty())
        SetProgramIdentity();
    UseDrawObjRegistry(DrawObjectKinds(), DrawObjectKindNames());
}

// The clipboard's foreign flavours bound to the program's kinds, once per test program.
inline void EnsureObjectFlavors()
{
    static bool bound = false;
    if (!bound) {
        BindTransferFlavors(OleTransferManager());
        bound = true;
    }
}

inline QByteArray objectBytes(const TDrawObject& object)
{
    MemoryStream stream;
    object.SaveToStream(stream, nullptr);  // class id first
    return stream.data();
}

inline QByteArray propertyBytes(const TObjProperty& property)
{
    MemoryStream stream;
    property.SaveToStream(stream, nullptr);
    return stream.data();
}

inline std::unique_ptr<TDrawObject> objectFrom(const QByteArray& bytes)
{
    MemoryStream stream(bytes);
    auto object = ReadDrawObject(stream, nullptr);
    if (stream.position() != stream.size())
        throw Exception(QStringLiteral("bytes left over"));
    return object;
}

