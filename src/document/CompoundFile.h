#pragma once
// A reader of compound files (the structured-storage format in which embedded objects keep
// their data): a header, a sector allocation table, a directory of storages and streams, and
// a mini stream for small streams. The bytes come from other programs, so every sector
// number, chain, size and directory link is checked against the bytes that are there: a
// chain that runs in a circle, leaves the file or ends too early, and a stream longer than
// its sectors, refuse the file.

#include "platform/Exception.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>
#include <vector>

VREL_DECLARE_EXCEPTION(ECompoundFileError, Exception)

namespace CompoundFileTexts {
inline QString damaged() { return QStringLiteral("埋め込みオブジェクトのデータが壊れています"); }
}

class CompoundFile {
public:
    enum EntryType : quint8 { Empty = 0, Storage = 1, Stream = 2, Root = 5 };

    struct Entry {
        QString name;
        quint8 type = Empty;
        QByteArray classId;  // 16 bytes
        quint32 start = 0;
        quint64 size = 0;
        quint32 left = 0xFFFFFFFF, right = 0xFFFFFFFF, child = 0xFFFFFFFF;
    };

    // Reads the structure (not the streams' contents). Raises ECompoundFileError with
    // CompoundFileTexts::damaged() for anything that does not hold together.
    static CompoundFile parse(const QByteArray& bytes);
    // The signature every compound file begins with.
    static bool hasSignature(const QByteArray& bytes);

    // The class identifier of the root storage (16 bytes).
    const QByteArray& rootClassId() const { return m_entries.front().classId; }
    // The names of the streams directly in the root storage, in directory order.
    QStringList rootStreamNames() const;
    // The contents of a stream directly in the root storage (names compared without regard
    // to case, as the format asks); nothing when there is no such stream. A damaged chain
    // raises ECompoundFileError.
    std::optional<QByteArray> readRootStream(const QString& name) const;

private:
    CompoundFile() = default;
    std::vector<quint32> chain(quint32 start, const std::vector<quint32>& table, quint64 limit) const;
    QByteArray sectorBytes(quint32 sector) const;
    QByteArray readChain(quint32 start, quint64 size, bool mini) const;
    std::vector<quint32> childrenOf(quint32 storage) const;

    QByteArray m_bytes;
    quint32 m_sectorSize = 512;
    quint32 m_miniSectorSize = 64;
    quint32 m_miniCutoff = 4096;
    quint64 m_sectorCount = 0;
    std::vector<quint32> m_fat;
    std::vector<quint32> m_miniFat;
    std::vector<Entry> m_entries;
    QByteArray m_miniStream;
    std::vector<quint32> m_rootChildren;
    QHash<QString, quint32> m_rootStreams;  // case-folded name -> entry of the root's streams
};
