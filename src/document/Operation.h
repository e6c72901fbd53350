#pragma once
// Undo and redo. Every change of a card face is an operation that knows how to do and undo
// itself; the card's history (TPerformer) keeps them in order with a cursor. An operation
// owns the objects that are off the card while it is in the state where they are off it, so
// no object is freed while an undo or redo can still bring it back.

#include "document/CardObject.h"
#include "document/DrawObject.h"

#include <memory>
#include <vector>

VREL_DECLARE_EXCEPTION(EOperateException, Exception)

class TObjOperation {
public:
    virtual ~TObjOperation() = default;
    // Do or redo. notify false: the operation runs inside a sequence, and operations that
    // honour the flag leave their listener notifications out.
    virtual void Doit(bool notify) = 0;
    virtual void Undo(bool notify) = 0;
    bool IsDone() const { return m_done; }

protected:
    bool m_done = false;
};

class TOpeSequence : public TObjOperation {
public:
    void Add(std::unique_ptr<TObjOperation> operation) { m_members.push_back(std::move(operation)); }
    int Count() const { return int(m_members.size()); }
    void Doit(bool notify) override;
    void Undo(bool notify) override;

private:
    std::vector<std::unique_ptr<TObjOperation>> m_members;
};

class TCardObjOperation : public TObjOperation {
public:
    explicit TCardObjOperation(TCardObject* card) : m_card(card) {}
    TCardObject* GetCard() const { return m_card; }

protected:
    TCardObject* m_card;
};

// Puts new objects at the front of the card (list item 0 becomes index 0).
class TAddOperation : public TCardObjOperation {
public:
    TAddOperation(TCardObject* card, std::vector<std::unique_ptr<TDrawObject>> objects);
    void Doit(bool notify) override;
    void Undo(bool notify) override;

private:
    TDrawObjList m_list;
    std::vector<std::unique_ptr<TDrawObject>> m_held;   // while undone
};

class TMoveOperation : public TCardObjOperation {
public:
    // Keeps only the unlocked objects of the list.
    TMoveOperation(TCardObject* card, const TDrawObjList& list, qint32 dx, qint32 dy, bool mayExtend);
    void Doit(bool notify) override;
    void Undo(bool notify) override;
    // Adds a further offset to a done move and moves the objects by it.
    void ExtendMove(qint32 dx, qint32 dy);
    bool MayExtend() const { return m_mayExtend; }
    const TDrawObjList& Objects() const { return m_list; }
    qint32 OffsetX() const { return m_dx; }
    qint32 OffsetY() const { return m_dy; }

private:
    void moveAll(qint32 dx, qint32 dy);
    TDrawObjList m_list;
    qint32 m_dx;
    qint32 m_dy;
    bool m_mayExtend;
};

// Remembers where each object of a list lies on the card, in ascending index order.
class TObjOrdMemory : public TCardObjOperation {
public:
    TObjOrdMemory(TCardObject* card, const TDrawObjList& list);

protected:
    struct Record {
        TDrawObject* object;
        int index;
    };
    // Takes every recorded object off the card, in record order.
    std::vector<std::unique_ptr<TDrawObject>> takeOff();
    // Puts the objects back at their remembered indexes, ascending.
    void putBack(std::vector<std::unique_ptr<TDrawObject>> objects);
    std::vector<Record> m_records;
};

class TUpDownOperation : public TObjOrdMemory {
public:
    using TObjOrdMemory::TObjOrdMemory;
    void Undo(bool notify) override;

protected:
    void changedAll();
};

class TUpOperation : public TUpDownOperation {
public:
    using TUpDownOperation::TUpDownOperation;
    void Doit(bool notify) override;
};

class TDownOperation : public TUpDownOperation {
public:
    using TUpDownOperation::TUpDownOperation;
    void Doit(bool notify) override;
};

class TGroupOperation : public TObjOrdMemory {
public:
    TGroupOperation(TCardObject* card, const TDrawObjList& list, bool locked);
    void Doit(bool notify) override;
    void Undo(bool notify) override;
    TDrawGroup* GetGroup() const { return m_group; }

private:
    TDrawGroup* m_group;
    std::unique_ptr<TDrawGroup> m_held;   // while undone
    bool m_locked;
};

// While done, the card holds the former members and this operation the emptied group.
class TUnGroupOperation : public TCardObjOperation {
public:
    TUnGroupOperation(TCardObject* card, TDrawGroup* group);
    void Doit(bool notify) override;
    void Undo(bool notify) override;

private:
    TDrawGroup* m_group;
    int m_index;
    TDrawObjList m_members;
    std::unique_ptr<TDrawObject> m_held;   // while done
};

class TDeleteOperation : public TObjOrdMemory {
public:
    using TObjOrdMemory::TObjOrdMemory;
    void Doit(bool notify) override;
    void Undo(bool notify) override;

private:
    std::vector<std::unique_ptr<TDrawObject>> m_held;   // while done
};

class TChangeColor : public TCardObjOperation {
public:
    TChangeColor(TCardObject* card, const TDrawObjList& list, quint32 colour, int which);
    void Doit(bool notify) override;
    void Undo(bool notify) override;

private:
    struct Record {
        TDrawObject* object;
        std::unique_ptr<TColorMemento> memento;
    };
    std::vector<Record> m_records;
    quint32 m_colour;
    int m_which;
};

class TArrangeObjects : public TCardObjOperation {
public:
    TArrangeObjects(TCardObject* card, const TDrawObjList& list, int mode);
    void Doit(bool notify) override;
    void Undo(bool notify) override;
    // The computed offset of each object along the mode's axis, in list order.
    std::vector<qint32> Offsets() const;

private:
    void moveAll(int sign, bool notify);
    struct Record {
        TDrawObject* object;
        qint32 offset;
        qint32 start;
        qint32 end;
    };
    std::vector<Record> m_records;
    bool m_horizontal;
};

class TChangeOneProperty : public TCardObjOperation {
public:
    // Raises EObjPropertyException when a field name is not a field of the property class.
    TChangeOneProperty(TCardObject* card, const TDrawObjList& list, const TObjProperty& values, const QStringList& fieldNames);
    void Doit(bool notify) override;
    void Undo(bool notify) override;

private:
    struct Record {
        TDrawObject* object;
        std::unique_ptr<TObjProperty> saved;
    };
    std::vector<Record> m_records;
    std::unique_ptr<TObjProperty> m_values;
    std::vector<int> m_fields;
};

class TChangeProperties : public TCardObjOperation {
public:
    TChangeProperties(TCardObject* card, TDrawObject* object, const std::vector<const TObjProperty*>& properties);
    void Doit(bool notify) override;
    void Undo(bool notify) override;

private:
    void exchange(bool notify);
    TDrawObject* m_object;
    std::vector<std::unique_ptr<TObjProperty>> m_properties;
};

class TSetBackImage : public TCardObjOperation {
public:
    // background null: the card's background is cleared.
    TSetBackImage(TCardObject* card, std::unique_ptr<TCardBackImage> background);
    void Doit(bool notify) override;
    void Undo(bool notify) override;

private:
    void exchange();
    std::unique_ptr<TCardBackImage> m_background;
};

// The history of one card face.
class TPerformer {
public:
    TPerformer() = default;
    ~TPerformer();

    // Drops the redo tail, appends the operation and does it; null is ignored.
    void Perform(std::unique_ptr<TObjOperation> operation);
    void Undo();
    void Redo();
    bool CanUndo() const { return m_cursor > 0; }
    bool CanRedo() const { return m_cursor < int(m_operations.size()); }
    bool IsModified() const { return m_cursor > 0; }
    int GetPosition() const { return m_cursor; }
    int GetCount() const { return int(m_operations.size()); }
    // The operation k steps back from the cursor (0 = the last done), or null.
    TObjOperation* GetOperation(int k) const;
    int GetRedoCount() const { return int(m_operations.size()) - m_cursor; }
    void Clear();

private:
    void dropFrom(int index);
    std::vector<std::unique_ptr<TObjOperation>> m_operations;
    int m_cursor = 0;
};
