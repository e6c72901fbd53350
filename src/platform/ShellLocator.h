#pragma once
// Names one shell folder, by its absolute item list or by a special-folder number, tells its
// owner when that changes, and streams itself as a form property.
//
// Stream of the property: the kind (1 byte); kind 1: the special-folder number (1 byte);
// kind 0: the list's size (32-bit little-endian, terminator included, 0 for the desktop) and
// the list's bytes. A kind-0 size of 0 reads back as special folder 0.

#include "platform/ShellNamespace.h"

#include <functional>
#include <optional>

class ByteStream;

class TPTShellLocator {
public:
    enum Kind : quint8 { ByList = 0, BySpecialFolder = 1 };
    // The largest list a stream may hold.
    static constexpr quint32 MaxStreamedList = 65536;

    // Kind 0: the list (nothing = the desktop); kind 1: the special folder's list, resolved
    // on first use and then kept.
    std::optional<ItemIdList> GetPidl();
    // Stores a copy (the desktop for nothing or an empty list); calls Changed when the
    // locator named a special folder before or the folder is another one.
    void SetPidl(const std::optional<ItemIdList>& list);
    void Clear() { SetPidl(std::nullopt); }
    QString GetPath() { return ShellNamespace::path(GetPidl().value_or(ItemIdList())); }
    // A path that does not parse names the desktop.
    void SetPath(const QString& path);
    void SetSpecialFolder(int number);
    void Assign(const TPTShellLocator* source);
    bool IsEqual(const TPTShellLocator& other);

    Kind kind() const { return m_kind; }
    int specialFolder() const { return m_number; }
    // Whether the property is written at all.
    bool HasData() const { return m_list.has_value() || m_kind == BySpecialFolder; }

    void WriteData(ByteStream& stream) const;
    // Throws EReadError for a damaged or oversized property; the locator is then unchanged.
    // Does not call Changed.
    void ReadData(ByteStream& stream);

    std::function<void()> OnChange;

private:
    void Changed()
    {
        if (OnChange)
            OnChange();
    }

    Kind m_kind = ByList;
    std::optional<ItemIdList> m_list;
    quint8 m_number = 50;
};
