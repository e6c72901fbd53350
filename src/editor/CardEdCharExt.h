#pragma once
// The card editor's text commands of the text toolbar: alignment, style, frame mode, font name
// and size of the selected text objects, each one undoable change.

#include "editor/CardEditor.h"
#include "platform/Cp932.h"

namespace CardEdCharTexts {
inline QString noDownProperty() { return QStringLiteral("DoAttr ... Downプロパティがない"); }
}

class TCharProperty;

class TCardEdCharExt : public TCardEdExtension {
public:
    // The styles DoAttr sets and the frame fields SetFrame sets.
    enum TCharStyle { StyleBold, StyleItalic, StyleUnderline, StyleVertical };
    enum TCharFrame { FrameFixed, FrameVertical };

    // Along the lines: csLeft, csCenter, csRight, csInterval; across them: csTop, csMiddle,
    // csBottom. Nothing is committed when the value is already set.
    void SetCharShift(int shift);
    void SetCharVShift(int shift);
    // The style follows the published Down state of the sender (a toolbar button); a sender
    // without one raises ECardEditorException. Always committed.
    void DoAttr(const QObject* sender, TCharStyle style);
    void SetFrame(TCharFrame field, bool value);
    // With one selected object its property changes; with several, every selected text object
    // that is neither Locked nor fixed-frame changes in one step.
    void SetFontName(const Cp932String& name);
    void SetFontSize(int size);

private:
    // The first selected object and its character property, or null.
    TCharProperty* firstProperty(TDrawObject*& object) const;
    // Commits a changed clone of the first selected object's property.
    template <class Change>
    void changeFirst(Change change, bool always);
    void changeSeveral(const char* field, const TCharProperty& values);
};
