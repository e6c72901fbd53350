#pragma once
// The card editor's commands: clipboard, delete, layer order, lock, align and distribute,
// centring on the card, grouping, colour and arrow-key nudging, each with the query that says
// whether it can run now. Every change goes through one undoable operation of the card.
// Added to an editor as an extension; it also takes the editor's arrow keys.

#include "document/OleTransfer.h"
#include "editor/CardEditor.h"

#include <QObject>

namespace CardEdOperatorTexts {
inline QString inPlaceCopy()
{
    return QStringLiteral("編集中のOLEオブジェクトをクリップボードに") + QLatin1Char('\r') + QStringLiteral("コピーすることはできません");
}
}

class TCardEdOperator : public QObject, public TCardEdExtension {
public:
    // Arrange kinds of the card.
    enum { AlignLeftKind, AlignRightKind, AlignTopKind, AlignBottomKind, DistributeHorzKind, DistributeVertKind,
           AlignVertCentersKind, AlignHorzCentersKind };

    void SetEditor(TCardEditor* editor) override;

    bool CanCut() const;
    bool CanCopy() const;
    bool CanPaste() const;
    bool CanClear() const;
    bool CanUpObject() const;
    bool CanDownObject() const;
    bool CanLock() const;
    bool CanUnlock() const;
    bool CanArrange() const;
    bool CanCenter() const;
    bool CanGroup() const;
    bool CanUnGroup() const;

    void Cut();
    void Copy();
    void Paste();
    void PasteSpecial();
    void Clear();
    void UpObject();
    void DownObject();
    void Lock();
    void Unlock();
    void Arrange(int kind);
    void AlignLeft() { Arrange(AlignLeftKind); }
    void AlignRight() { Arrange(AlignRightKind); }
    void AlignTop() { Arrange(AlignTopKind); }
    void AlignBottom() { Arrange(AlignBottomKind); }
    void DistributeHorizontally() { Arrange(DistributeHorzKind); }
    void DistributeVertically() { Arrange(DistributeVertKind); }
    void AlignVertCenters() { Arrange(AlignVertCentersKind); }
    void AlignHorzCenters() { Arrange(AlignHorzCentersKind); }
    // flags: bit 1 horizontally, bit 0 vertically.
    void Centering(int flags);
    void CenterHorizontally() { Centering(2); }
    void CenterVertically() { Centering(1); }
    void CenterInCard() { Centering(3); }
    void Grouping();
    void UnGrouping();
    void SetSelectionColor(quint32 colour, int which);

    // Copies the selection to the clipboard; refused (with a message, answering false) while
    // a selected object is being edited in place.
    bool SendToClipBoard();
    // Moves the selection's edge in the direction of the arrow key onto the next 1 mm (with
    // Shift 0.1 mm) step of the card, never past the card's edge. Answers whether the key was
    // an arrow key taken.
    bool Nudge(int key, bool shift);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const TDrawObjList& selection() const;
    TCardObject& card() const;
    void requireSelection(const char* name) const;
    void place(std::optional<TTransferResult> result);
};
