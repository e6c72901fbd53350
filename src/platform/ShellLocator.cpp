/*
 * Holds one folder reference in one of two forms, an item list or a special-folder number, and
 * converts between them, paths and stream bytes. A number is turned into a list when GetPidl()
 * first needs it, and the result is kept until the reference changes. The setters and Assign()
 * call the owner's callback after the new state is complete, while ReadData() stays silent.
 */
#include "platform/ShellLocator.h"

#include "platform/ByteStream.h"
#include "platform/Exception.h"
#include "platform/ShellUtils.h"
#include "platform/SystemFolders.h"

std::optional<ItemIdList> TPTShellLocator::GetPidl()
{
    if (m_kind == BySpecialFolder && !m_list)
        m_list = SpecialFolders::location(m_number);
    return m_list;
}

void TPTShellLocator::SetPidl(const std::optional<ItemIdList>& list)
{
    const bool wasSpecial = m_kind == BySpecialFolder;
    const std::optional<ItemIdList> old = m_list;
    m_kind = ByList;
    // An empty list is stored as nothing, so the desktop has a single stored form.
    m_list = list && !list->isEmpty() ? list : std::nullopt;
    m_number = 50;
    // Leaving a special folder counts as a change even when the new list names the same folder.
    bool changed = wasSpecial;
    if (old)
        changed = changed || ComparePidls(old, m_list.value_or(ItemIdList())) != 0;
    else
        changed = changed || m_list.has_value();
    if (changed)
        Changed();
}

void TPTShellLocator::SetPath(const QString& path)
{
    SetPidl(PathToPidl(path));
}

void TPTShellLocator::SetSpecialFolder(int number)
{
    if (m_kind == BySpecialFolder && m_number == number)
        return;
    m_kind = BySpecialFolder;
    m_number = quint8(number);
    m_list.reset();
    Changed();
}

void TPTShellLocator::Assign(const TPTShellLocator* source)
{
    if (!source) {
        if (m_list) {
            m_list.reset();
            m_kind = ByList;
            Changed();
        }
        return;
    }
    if (source == this)
        return;
    TPTShellLocator& other = const_cast<TPTShellLocator&>(*source);
    if (IsEqual(other))
        return;
    m_kind = other.m_kind;
    if (m_kind == BySpecialFolder) {
        m_number = other.m_number;
        // Only the number is taken over; this locator looks up the list itself when asked.
        m_list.reset();
    } else {
        m_list = other.m_list;
        m_number = 50;
    }
    Changed();
}

bool TPTShellLocator::IsEqual(const TPTShellLocator& other)
{
    if (m_kind != other.m_kind)
        return false;
    if (this == &other)
        return true;
    if (m_kind == ByList)
        return ComparePidls(m_list.value_or(ItemIdList()), other.m_list.value_or(ItemIdList())) == 0;
    return m_number == other.m_number;
}

void TPTShellLocator::WriteData(ByteStream& stream) const
{
    const quint8 kind = m_kind;
    stream.write(&kind, 1);
    if (m_kind == BySpecialFolder) {
        stream.write(&m_number, 1);
        return;
    }
    const quint32 size = m_list ? quint32(m_list->size()) : 0;
    // Lowest byte first whatever the machine's byte order: a size of 300 is written as 2C 01 00 00
    // (hex).
    const unsigned char le[4] = {uchar(size), uchar(size >> 8), uchar(size >> 16), uchar(size >> 24)};
    stream.write(le, 4);
    if (m_list)
        stream.write(m_list->bytes());
}

void TPTShellLocator::ReadData(ByteStream& stream)
{
    // Everything is read into locals, and the members are set once no further read or check can
    // fail. That is what leaves the locator unchanged on an error.
    quint8 kind = 0;
    stream.read(&kind, 1);
    if (kind != 0) {
        quint8 number = 0;
        stream.read(&number, 1);
        m_kind = BySpecialFolder;
        m_number = number;
        m_list.reset();
        return;
    }
    unsigned char le[4];
    stream.read(le, 4);
    const quint32 size = quint32(le[0]) | quint32(le[1]) << 8 | quint32(le[2]) << 16 | quint32(le[3]) << 24;
    if (size == 0) {
        m_kind = BySpecialFolder;
        m_number = 0;
        m_list.reset();
        return;
    }
    // The size is checked before anything is allocated: the property comes from a file.
    if (size > MaxStreamedList || qint64(size) > stream.remaining())
        throw EReadError(StreamTexts::readError());
    const auto list = ItemIdList::fromBytes(stream.readBytes(size));
    // fromBytes() stops at the first terminator, so a shorter result means the property had bytes
    // after it; such a property is refused.
    if (!list || list->size() != qsizetype(size))
        throw EReadError(StreamTexts::readError());
    m_kind = ByList;
    m_number = 50;
    // A list of only the terminator (size 2) also means the desktop and is stored as nothing.
    m_list = list->isEmpty() ? std::nullopt : list;
}
