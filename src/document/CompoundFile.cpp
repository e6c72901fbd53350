#include "document/CompoundFile.h"

#include <QtEndian>

#include <algorithm>

namespace {

constexpr quint32 EndOfChain = 0xFFFFFFFE;
constexpr quint32 FreeSector = 0xFFFFFFFF;
constexpr quint32 NoStream = 0xFFFFFFFF;
constexpr int HeaderDifatEntries = 109;
constexpr int EntrySize = 128;

[[noreturn]] void damaged()
{
    throw ECompoundFileError(CompoundFileTexts::damaged());
}

quint32 le32(const QByteArray& bytes, qint64 offset)
{
    if (offset < 0 || offset + 4 > bytes.size())
        damaged();
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

quint16 le16(const QByteArray& bytes, qint64 offset)
{
    if (offset < 0 || offset + 2 > bytes.size())
        damaged();
    return qFromLittleEndian<quint16>(bytes.constData() + offset);
}

const char Signature[8] = {'\xD0', '\xCF', '\x11', '\xE0', '\xA1', '\xB1', '\x1A', '\xE1'};

} // namespace

bool CompoundFile::hasSignature(const QByteArray& bytes)
{
    return bytes.size() >= 8 && std::memcmp(bytes.constData(), Signature, 8) == 0;
}

QByteArray CompoundFile::sectorBytes(quint32 sector) const
{
    const qint64 offset = (qint64(sector) + 1) * m_sectorSize;
    if (offset >= m_bytes.size())
        damaged();
    QByteArray out = m_bytes.mid(offset, m_sectorSize);
    // A last sector cut short by the writer reads as zeros.
    if (out.size() < qsizetype(m_sectorSize))
        out.append(QByteArray(qsizetype(m_sectorSize) - out.size(), '\0'));
    return out;
}

// The cost of a chain is its own length, never the table's: a file with many small streams
// reads in time linear in its size.
std::vector<quint32> CompoundFile::chain(quint32 start, const std::vector<quint32>& table, quint64 limit) const
{
    // A chain of distinct sectors holds no more sectors than there are numbers below the limit.
    const quint64 most = std::min<quint64>(table.size(), limit);
    std::vector<quint32> sectors;
    for (quint32 s = start; s != EndOfChain;) {
        if (s >= table.size() || s >= limit)
            damaged();
        if (sectors.size() >= most)
            damaged(); // the chain runs in a circle
        sectors.push_back(s);
        s = table[s];
    }
    // A sector met twice: the chain runs in a circle.
    std::vector<quint32> sorted = sectors;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
        damaged();
    return sectors;
}

QByteArray CompoundFile::readChain(quint32 start, quint64 size, bool mini) const
{
    if (size == 0)
        return {};
    // No stream can be longer than the bytes that hold it.
    const quint64 available = mini ? quint64(m_miniStream.size()) : quint64(m_bytes.size());
    if (size > available)
        damaged();
    const quint32 unit = mini ? m_miniSectorSize : m_sectorSize;
    const std::vector<quint32> sectors =
        mini ? chain(start, m_miniFat, quint64(m_miniStream.size()) / m_miniSectorSize) : chain(start, m_fat, m_sectorCount);
    if (quint64(sectors.size()) * unit < size)
        damaged(); // the chain ends before the stream does
    QByteArray out;
    out.reserve(qsizetype(size));
    for (quint32 s : sectors) {
        if (quint64(out.size()) >= size)
            break;
        if (mini)
            out += m_miniStream.mid(qsizetype(s) * m_miniSectorSize, m_miniSectorSize);
        else
            out += sectorBytes(s);
    }
    out.truncate(qsizetype(size));
    return out;
}

std::vector<quint32> CompoundFile::childrenOf(quint32 storage) const
{
    // In-order walk of the storage's tree of children, without recursion: damaged links
    // could make it arbitrarily deep.
    std::vector<quint32> out;
    std::vector<bool> seen(m_entries.size(), false);
    std::vector<quint32> stack;
    quint32 node = m_entries[storage].child;
    while (node != NoStream || !stack.empty()) {
        while (node != NoStream) {
            if (node >= m_entries.size() || node == storage || seen[node])
                damaged();
            seen[node] = true;
            stack.push_back(node);
            node = m_entries[node].left;
        }
        node = stack.back();
        stack.pop_back();
        out.push_back(node);
        node = m_entries[node].right;
    }
    return out;
}

CompoundFile CompoundFile::parse(const QByteArray& bytes)
{
    if (bytes.size() < 512 || !hasSignature(bytes))
        damaged();
    CompoundFile file;
    file.m_bytes = bytes;
    const quint16 major = le16(bytes, 26);
    const quint16 byteOrder = le16(bytes, 28);
    const quint16 sectorShift = le16(bytes, 30);
    const quint16 miniShift = le16(bytes, 32);
    if (byteOrder != 0xFFFE || miniShift != 6 || !((major == 3 && sectorShift == 9) || (major == 4 && sectorShift == 12)))
        damaged();
    file.m_sectorSize = 1u << sectorShift;
    file.m_miniSectorSize = 1u << miniShift;
    if (quint64(bytes.size()) < file.m_sectorSize)
        damaged();
    file.m_sectorCount = (quint64(bytes.size()) + file.m_sectorSize - 1) / file.m_sectorSize - 1;

    const quint32 fatSectors = le32(bytes, 44);
    const quint32 firstDirectory = le32(bytes, 48);
    file.m_miniCutoff = le32(bytes, 56);
    const quint32 firstMiniFat = le32(bytes, 60);
    const quint32 miniFatSectors = le32(bytes, 64);
    quint32 difat = le32(bytes, 68);
    const quint32 difatSectors = le32(bytes, 72);
    if (file.m_miniCutoff != 4096 || fatSectors > file.m_sectorCount || difatSectors > file.m_sectorCount ||
        miniFatSectors > file.m_sectorCount)
        damaged();

    // Where the allocation table lies: the header's list, then the chain of further lists.
    std::vector<quint32> fatList;
    for (int i = 0; i < HeaderDifatEntries && fatList.size() < fatSectors; ++i)
        fatList.push_back(le32(bytes, 76 + 4 * i));
    const quint32 perSector = file.m_sectorSize / 4;
    std::vector<bool> seenDifat(file.m_sectorCount, false);
    for (quint32 n = 0; n < difatSectors && fatList.size() < fatSectors; ++n) {
        if (difat >= file.m_sectorCount || seenDifat[difat])
            damaged();
        seenDifat[difat] = true;
        const QByteArray sector = file.sectorBytes(difat);
        for (quint32 i = 0; i + 1 < perSector && fatList.size() < fatSectors; ++i)
            fatList.push_back(le32(sector, 4 * i));
        difat = le32(sector, 4 * (perSector - 1));
    }
    if (fatList.size() != fatSectors)
        damaged();
    for (quint32 s : fatList) {
        if (s >= file.m_sectorCount)
            damaged();
        const QByteArray sector = file.sectorBytes(s);
        for (quint32 i = 0; i < perSector; ++i)
            file.m_fat.push_back(le32(sector, 4 * i));
    }

    // The directory.
    QByteArray directory;
    for (quint32 s : file.chain(firstDirectory, file.m_fat, file.m_sectorCount))
        directory += file.sectorBytes(s);
    const int entryCount = int(directory.size() / EntrySize);
    for (int i = 0; i < entryCount; ++i) {
        const qint64 at = qint64(i) * EntrySize;
        Entry e;
        const quint16 nameLength = le16(directory, at + 64);
        e.type = quint8(directory[at + 66]);
        if (e.type != Empty) {
            if (nameLength > 64 || nameLength % 2 != 0)
                damaged();
            const int chars = nameLength >= 2 ? nameLength / 2 - 1 : 0;
            e.name = QString::fromUtf16(reinterpret_cast<const char16_t*>(directory.constData() + at), chars);
        }
        e.left = le32(directory, at + 68);
        e.right = le32(directory, at + 72);
        e.child = le32(directory, at + 76);
        e.classId = directory.mid(at + 80, 16);
        e.start = le32(directory, at + 116);
        e.size = le32(directory, at + 120);
        if (major == 4)
            e.size |= quint64(le32(directory, at + 124)) << 32;
        file.m_entries.push_back(std::move(e));
    }
    if (file.m_entries.empty() || file.m_entries.front().type != Root)
        damaged();

    // The mini stream and its allocation table.
    if (miniFatSectors > 0 && firstMiniFat != EndOfChain && firstMiniFat != FreeSector) {
        for (quint32 s : file.chain(firstMiniFat, file.m_fat, file.m_sectorCount)) {
            const QByteArray sector = file.sectorBytes(s);
            for (quint32 i = 0; i < perSector; ++i)
                file.m_miniFat.push_back(le32(sector, 4 * i));
        }
    }
    const Entry& root = file.m_entries.front();
    if (root.size > 0)
        file.m_miniStream = file.readChain(root.start, root.size, false);
    file.m_rootChildren = file.childrenOf(0);
    for (quint32 id : file.m_rootChildren) {
        const Entry& e = file.m_entries[id];
        // The first stream of a name is the one found, as a search in directory order finds it.
        if (e.type == Stream) {
            const QString key = e.name.toCaseFolded();
            if (!file.m_rootStreams.contains(key))
                file.m_rootStreams.insert(key, id);
        }
    }
    return file;
}

QStringList CompoundFile::rootStreamNames() const
{
    QStringList names;
    for (quint32 id : m_rootChildren)
        if (m_entries[id].type == Stream)
            names << m_entries[id].name;
    return names;
}

std::optional<QByteArray> CompoundFile::readRootStream(const QString& name) const
{
    const auto found = m_rootStreams.constFind(name.toCaseFolded());
    if (found == m_rootStreams.constEnd())
        return std::nullopt;
    const Entry& e = m_entries[*found];
    return readChain(e.start, e.size, e.size < m_miniCutoff);
}
