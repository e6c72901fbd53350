#pragma once
// Embedded objects of other programs. An embedded object arrives inside a design file (or a
// copy of one) as a "BDOC" record:
//
//   offset 0   4 bytes  "BDOC"
//   offset 4   int32    draw aspect (1 content, 4 icon)
//   offset 8   int32    N, byte count of the compound file
//   offset 12  N bytes  the compound file holding the object's storage
//
// This system has no object servers, so the item keeps the compound file exactly as it came
// (copies share the bytes) and writes it back unchanged. From the compound file it reads the
// object's type name and the picture the object left for containers to show (a Windows or
// enhanced metafile or a device-independent bitmap) with its size in 0.01 mm, and draws that
// picture, or, without one, a neutral placeholder naming the type. Opening the object writes
// the document inside it (where there is one that another program can open) to a temporary
// file and hands it to the desktop's program for its type. New embedded objects cannot be
// made here: inserting one, making one from a file or from pasted data is refused with a
// message.

#include "base/BaseContainers.h"
#include "base/GraphicsOpe.h"
#include "platform/ByteStream.h"
#include "platform/Exception.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMimeData;
class THyperGraphic;
class CompoundFile;

VREL_DECLARE_EXCEPTION(EOleError, Exception)
VREL_DECLARE_EXCEPTION(EOleClientException, Exception)

namespace OleTexts {
inline QString emptyContainer() { return QStringLiteral("OLE コンテナが空なので指定された動作は許されません"); }
inline QString invalidVerb() { return QStringLiteral("不正なオブジェクト バーブ"); }
inline QString cannotUse() { return QStringLiteral("このOLEオブジェクトを使用することはできません"); }
inline QString invalidStream() { return QStringLiteral("不正なストリーム フォーマット"); }
inline QString cannotCreate()
{
    return QStringLiteral("このシステムではOLEオブジェクトを新しく作成することはできません。"
                          "他のアプリケーションで作成したデータは画像として貼り付けてください。");
}
inline QString noProgram() { return QStringLiteral("このOLEオブジェクトを開くことができるプログラムが見つかりません"); }
inline QString unregisterHandler() { return QStringLiteral("TOleClientItem.UnRegisterUpdateViewHandler"); }
inline QString saveToStgMedium() { return QStringLiteral("SaveToStgMedium"); }
inline QString openVerb() { return QStringLiteral("開く"); }
}

// The clipboard format of an embedded object's storage.
inline QString EmbeddedObjectFormatName() { return QStringLiteral("Embedded Object"); }

struct TOleVerb {
    QString name;
    qint16 verb = 0;
    quint16 menuFlags = 0;
};

class TOleClientItemObject;

// What the drawing object and the clipboard transfer see of an embedded object.
class I_OleClientItem : public I_RefGraphic, public IInterface {
public:
    virtual TOleClientItemObject* GetItemObject() = 0;
    // 0 empty, 1 loaded.
    virtual int GetState() const = 0;
    virtual const std::vector<TOleVerb>& GetVerbs() = 0;
    virtual QString GetUserTypeName() const = 0;
    // The object's size in 0.01 mm; (0, 0) when it gave none.
    virtual void GetExtent(qint32& width, qint32& height) const = 0;
    virtual void DoVerb(int index) = 0;
    // The object's class identifier (16 bytes), misc status and type name.
    virtual void GetDescriptorInfo(QByteArray& classId, quint32& miscStatus, QString& typeName) const = 0;
    // Creating new objects: refused with OleTexts::cannotCreate().
    virtual bool InsertObjectDialog() = 0;
    virtual void CreateFromFile(const QString& fileName, bool asIcon) = 0;
    // Takes the storage of an embedded object copied by this program; any other data is
    // refused with OleTexts::cannotCreate().
    virtual void CreateFromData(const QMimeData& data) = 0;
    virtual void SaveToStream(ByteStream& stream) = 0;
    virtual void LoadFromStream(ByteStream& stream) = 0;
    // The compound file for the clipboard format "Embedded Object"; anything else raises
    // EOleClientException "SaveToStgMedium".
    virtual QByteArray SaveToStgMedium(const QString& format, bool allowed) = 0;
    // Handlers called with the item whenever its view changes, newest first.
    virtual void RegisterUpdateViewHandler(const void* key, std::function<void(I_OleClientItem&)> handler) = 0;
    virtual void UnRegisterUpdateViewHandler(const void* key) = 0;
    // A new, independent item holding the same object.
    virtual std::shared_ptr<I_OleClientItem> Clone() = 0;
    virtual void CloseServer() = 0;
};

// What the item read from its compound file.
struct TOleObjectView {
    QString userType;
    QByteArray classId;
    QString progId;
    qint32 extentWidth = 0;   // 0.01 mm
    qint32 extentHeight = 0;
    std::shared_ptr<THyperGraphic> picture;  // none: draw the placeholder
};

// Reads the type name and the presentation from a compound file. Damaged structure raises
// ECompoundFileError; a damaged presentation just leaves the picture out.
TOleObjectView ReadOleObjectView(const CompoundFile& file, quint32 aspect);

// The document inside an embedded object that another program can open: its bytes and the
// file-name extension that tells the desktop which program; nothing when there is none.
struct TExtractedDocument {
    QString extension;
    QByteArray bytes;
};
std::optional<TExtractedDocument> ExtractOleDocument(const CompoundFile& file, const QString& progId);

// Opens a file with the desktop's program for its type; answers false when there is none.
// Tests replace it.
using TDocumentOpener = std::function<bool(const QString& path)>;
void SetOleDocumentOpener(TDocumentOpener opener);

class TOleClientItemObject : public I_OleClientItem, public std::enable_shared_from_this<TOleClientItemObject> {
public:
    TOleClientItemObject();
    ~TOleClientItemObject() override;

    void ReleaseCache() override {}
    // Unless flags bit 0 (transparent) is set the rectangle is filled white first.
    void Draw(Canvas& canvas, const TRect& rect, const TRect& visible, quint8 flags, const Region* clip) override;
    TOleClientItemObject* GetItemObject() override { return this; }
    int GetState() const override { return m_storage.isEmpty() ? 0 : 1; }
    const std::vector<TOleVerb>& GetVerbs() override;
    QString GetUserTypeName() const override { return m_view.userType; }
    void GetExtent(qint32& width, qint32& height) const override;
    void DoVerb(int index) override;
    void GetDescriptorInfo(QByteArray& classId, quint32& miscStatus, QString& typeName) const override;
    bool InsertObjectDialog() override;
    void CreateFromFile(const QString& fileName, bool asIcon) override;
    void CreateFromData(const QMimeData& data) override;
    void SaveToStream(ByteStream& stream) override;
    void LoadFromStream(ByteStream& stream) override;
    QByteArray SaveToStgMedium(const QString& format, bool allowed) override;
    void RegisterUpdateViewHandler(const void* key, std::function<void(I_OleClientItem&)> handler) override;
    void UnRegisterUpdateViewHandler(const void* key) override;
    std::shared_ptr<I_OleClientItem> Clone() override;
    void CloseServer() override {}

    quint32 DrawAspect() const { return m_aspect; }
    // The compound file as held (shared with copies).
    const QByteArray& StorageBytes() const { return m_storage; }
    bool HasPresentation() const { return bool(m_view.picture); }

private:
    // Takes a compound file: checks and reads it; on failure the item is left empty.
    void TakeStorage(const QByteArray& storage, quint32 aspect);
    void Destroy();
    void ViewChanged();
    void OpenForEditing();

    QByteArray m_storage;
    quint32 m_aspect = 1;
    TOleObjectView m_view;
    std::optional<TExtractedDocument> m_document;
    std::vector<TOleVerb> m_verbs;
    struct Handler {
        const void* key;
        std::function<void(I_OleClientItem&)> callback;
    };
    std::vector<Handler> m_handlers;  // newest first
};

std::shared_ptr<I_OleClientItem> NewOleClientItemObject();

