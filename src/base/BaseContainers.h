#pragma once
// Three small containers every part of the program uses: the extension list (objects hung onto
// a host, at most one per class), the list of counted interface references (listener lists and
// the shared-item list of a save or load), and a list of equal-sized, zeroed memory blocks.

#include "platform/ClassRef.h"
#include "platform/Exception.h"

#include <QString>

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <memory>
#include <vector>

namespace ContainerTexts {
inline QString addExtension() { return QStringLiteral("TExtensionList.addExtension"); }
inline QString getExtension() { return QStringLiteral("TExtensionList.getExtension"); }
inline QString interfaceRemove() { return QStringLiteral("TInterfaceList.Remove"); }
inline QString interfaceGetItem() { return QStringLiteral("TInterfaceList.GetItem"); }
inline QString memoryGetBlock() { return QStringLiteral("TMemorylist.GetBlock"); }
}

// ---------------------------------------------------------------------------------------------
// Extensions

// Base of objects hung onto a host object to extend it (settings extensions, main-window
// extensions). Descendants declare themselves with VREL_CLASS(Name, Parent).
class TObjectExtension {
    VREL_ROOT_CLASS(TObjectExtension)
public:
    TObjectExtension() = default;
    virtual ~TObjectExtension() = default;
    TObjectExtension(const TObjectExtension&) = delete;
    TObjectExtension& operator=(const TObjectExtension&) = delete;
};

// Owns its extensions; holds at most one per class.
class TExtensionList {
public:
    TExtensionList() = default;
    TExtensionList(const TExtensionList&) = delete;
    TExtensionList& operator=(const TExtensionList&) = delete;

    // Takes the extension over and answers its index. Refused with "TExtensionList.addExtension"
    // when an instance of the new extension's class (that class or a descendant) is already
    // held; the refused extension then stays with the caller.
    template <std::derived_from<TObjectExtension> T>
    int addExtension(std::unique_ptr<T>&& extension)
    {
        checkAdd(extension.get());
        m_items.push_back(std::move(extension));
        return int(m_items.size()) - 1;
    }

    // The first held extension that is an instance of the class (descendants included), or
    // nullptr.
    TObjectExtension* findExtension(const ClassRef& type) const;
    template <std::derived_from<TObjectExtension> T>
    T* findExtension() const
    {
        return static_cast<T*>(findExtension(T::staticClass()));
    }

    // Raises "TExtensionList.getExtension" for an index out of range.
    TObjectExtension* getExtension(int index) const;
    int getCount() const { return int(m_items.size()); }

private:
    void checkAdd(const TObjectExtension* extension) const;

    std::vector<std::unique_ptr<TObjectExtension>> m_items;
};

// ---------------------------------------------------------------------------------------------
// Interface references

// An optional common base for interfaces that are kept together in one list of mixed kinds
// (the shared items of a save or load).
class IInterface {
public:
    virtual ~IInterface() = default;
};

// A reference to an object whose life is not counted (a form that listens to a document and
// removes itself before it goes): the list keeps the pointer but never frees it.
template <class I>
std::shared_ptr<I> Uncounted(I* object)
{
    return std::shared_ptr<I>(object, [](I*) {});
}

// An ordered list of counted interface references: each entry holds one reference, and the
// same interface may be held more than once. Entries are compared by pointer identity.
template <class I>
class TInterfaceList {
public:
    using Ref = std::shared_ptr<I>;

    TInterfaceList() = default;
    TInterfaceList(const TInterfaceList&) = delete;
    TInterfaceList& operator=(const TInterfaceList&) = delete;
    ~TInterfaceList() { Clear(); }

    void Add(Ref item) { m_items.push_back(std::move(item)); }

    // Releases and deletes the first entry that is the same pointer; raises
    // "TInterfaceList.Remove" when there is none.
    void Remove(const I* item)
    {
        const int index = IndexOf(item);
        if (index < 0)
            throw Exception(ContainerTexts::interfaceRemove());
        // Take the reference out first so that a release that reaches back into this list
        // finds it consistent.
        Ref released = std::move(m_items[std::size_t(index)]);
        m_items.erase(m_items.begin() + index);
    }
    void Remove(const Ref& item) { Remove(item.get()); }

    // The index of the first entry that is the same pointer, or -1.
    int IndexOf(const I* item) const
    {
        const auto it = std::find_if(m_items.begin(), m_items.end(), [item](const Ref& r) { return r.get() == item; });
        return it == m_items.end() ? -1 : int(it - m_items.begin());
    }
    int IndexOf(const Ref& item) const { return IndexOf(item.get()); }

    // A counted copy of the entry; raises "TInterfaceList.GetItem" for an index out of range.
    Ref GetItem(int index) const
    {
        if (index < 0 || index >= GetCount())
            throw Exception(ContainerTexts::interfaceGetItem());
        return m_items[std::size_t(index)];
    }
    int GetCount() const { return int(m_items.size()); }

    // Releases every entry and empties the list.
    void Clear()
    {
        std::vector<Ref> released;
        released.swap(m_items);
    }

private:
    std::vector<Ref> m_items;
};

// ---------------------------------------------------------------------------------------------
// Memory blocks

// Owns a list of raw memory blocks of one fixed size. New blocks are zeroed.
//
// Clear is virtual so that a descendant can release what its blocks point to. The destructor
// clears the list, but C++ runs only this class's Clear from there: a descendant that
// overrides Clear calls it from its own destructor.
class TMemorylist {
public:
    explicit TMemorylist(std::size_t blockSize) : m_blockSize(blockSize) {}
    TMemorylist(const TMemorylist&) = delete;
    TMemorylist& operator=(const TMemorylist&) = delete;
    virtual ~TMemorylist() { TMemorylist::Clear(); }

    // A new zeroed block of the block size, appended to the list.
    void* Allocate();
    // Raises "TMemorylist.GetBlock" for an index out of range.
    void* GetBlock(int index) const;
    int GetCount() const { return int(m_blocks.size()); }
    std::size_t GetBlockSize() const { return m_blockSize; }

    // Frees every block and empties the list.
    virtual void Clear();

private:
    std::size_t m_blockSize;
    std::vector<std::unique_ptr<std::byte[]>> m_blocks;
};
