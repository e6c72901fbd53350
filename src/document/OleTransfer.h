#pragma once
// Drawing objects through the clipboard and drag and drop.
//
// A copy puts one data object on the clipboard (or into a drag) that offers the objects in two
// private formats, a 16-byte header and the object records, then what a single copied object
// offers of its own (its text, its picture, its embedded object), then pictures of all the
// objects that any program can paste. Every format is rendered only when asked for.
//
// Header block (16 bytes, little-endian):
//   0  int16    data version (DataVersion)
//   2  int16    flag, 0
//   4  int32    identity of the copy: a random value of this process plus a counter
//   8  float64  time of the copy: local days since 30 December 1899, time of day as fraction
// Data block: word object count, then one drawing-object record per object, index 0 first,
// all with one shared-item list.
//
// A paste or a drop reads the first format the program knows, in the order the source offers
// them. A copy made by this very process, still held by the clipboard or the drag, is cloned
// directly instead of being read back.
//
// Each kind of data (a flavour) has its format name, the MIME types it is carried in, and the
// texts the Paste Special dialog shows for it.

#include "base/Coordinate.h"
#include "document/DrawObject.h"
#include "document/OleClientItem.h"
#include "platform/ClipboardPort.h"
#include "platform/Metafile.h"

#include <QByteArray>
#include <QDateTime>
#include <QMimeData>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class Graphic;
class I_Illust;
class TSendDataObject;

namespace TransferTexts {
inline QString notInitialized() { return QStringLiteral("not initialized"); }
inline QString cannotGetData() { return QStringLiteral("データを取得できません"); }
inline QString cannotGetPicture() { return QStringLiteral("データが取得できません"); }
inline QString badData() { return QStringLiteral("データが異常です"); }
inline QString wrongVersion() { return QStringLiteral("データのバージョンが違います"); }
inline QString programError() { return QStringLiteral("Program Error???"); }
inline QString noBoundClass() { return QStringLiteral("flavorToDrawObjectClass"); }
inline QString textLoad() { return QStringLiteral("TTextFlavor.LoadFromDataObject"); }
inline QString textSave() { return QStringLiteral("TTextFlavor.SaveToStgMedium"); }
inline QString enhMetafileSave() { return QStringLiteral("TEnhMetafileFlavor.SaveToStgMedium"); }
inline QString bitmapSave() { return QStringLiteral("TBitmapFlavor.SaveToStgMedium"); }
inline QString embeddedSave() { return QStringLiteral("TEmbeddedFlavorTemplate.SaveToStgMedium"); }
inline QString descriptorSave() { return QStringLiteral("TObjectDescriptorFlavor.SaveToStgMedium"); }
inline QString flushQuestion(const QString& title)
{
    return QStringLiteral("ﾃﾞｰﾀがｸﾘｯﾌﾟﾎﾞｰﾄﾞにｺﾋﾟｰされています。\r") + title +
           QStringLiteral("を終了した後に、他のｱﾌﾟﾘｹｰｼｮﾝでこのﾃﾞｰﾀを利用しますか?");
}
inline QString pasteSpecialTitle() { return QStringLiteral("形式を選択して貼り付け"); }
// Pasted text held characters that design text cannot hold; they are named, each once.
inline QString charactersLeftOut(const QStringList& characters)
{
    return QStringLiteral("次の文字は扱えないため貼り付けませんでした\r") + characters.join(QLatin1Char(' '));
}
}

// Data read from or written in one flavour.
class TFlavorData {
public:
    virtual ~TFlavorData() = default;
};

// Lines of code-page-932 text.
class TStringListData : public TFlavorData {
public:
    std::vector<Cp932String> lines;
    // Characters of the text read that code page 932 cannot hold and that were left out of
    // lines, each once, in the order they came.
    QStringList leftOut;
};

// A picture: a metafile (MetafileGraphic or THyperMetafile) or a bitmap (THyperBitmap).
class TGraphicData : public TFlavorData {
public:
    explicit TGraphicData(std::unique_ptr<Graphic> graphic);
    ~TGraphicData() override;
    std::unique_ptr<Graphic> graphic;
};

// An embedded object.
class TOleItemData : public TFlavorData {
public:
    explicit TOleItemData(std::shared_ptr<I_OleClientItem> item) : item(std::move(item)) {}
    std::shared_ptr<I_OleClientItem> item;
};

class TDataFlavor {
public:
    // formatName: the format's own name; pasteName and resultText: the texts of the Paste
    // Special dialog (an empty paste name keeps the flavour out of it).
    TDataFlavor(QString formatName, QString pasteName, QString resultText);
    virtual ~TDataFlavor();
    TDataFlavor(const TDataFlavor&) = delete;
    TDataFlavor& operator=(const TDataFlavor&) = delete;

    const QString& FormatName() const { return m_formatName; }
    const QString& PasteName() const { return m_pasteName; }
    const QString& ResultText() const { return m_resultText; }

    // The MIME types this flavour is offered in, in order. A rendering made by the copy itself
    // (pictures of the copied objects) may be offered in fewer.
    virtual QStringList MimeTypes() const = 0;
    virtual QStringList RenderingMimeTypes() const { return MimeTypes(); }
    // The MIME types in which the given data of an object can be offered.
    virtual QStringList SourceMimeTypes(const TFlavorData* source) const { return MimeTypes(); }
    // True when the flavour reads data of the given MIME type.
    virtual bool Reads(const QString& mimeType) const;

    // Reads the flavour's data; failures raise the flavour's messages.
    virtual std::unique_ptr<TFlavorData> LoadFromDataObject(const QMimeData& data) = 0;
    // The bytes of one of the flavour's MIME types made from the source; a source of the
    // wrong kind raises the flavour's message.
    virtual QByteArray SaveToStgMedium(const TFlavorData* source, const QString& mimeType) = 0;

private:
    QString m_formatName, m_pasteName, m_resultText;
};

// "J&X-KB": the header; reading it reads the objects.
class TJXFormatFlavor : public TDataFlavor {
public:
    TJXFormatFlavor();
    QStringList MimeTypes() const override;
    // A list of drawing objects (TDrawObjListData).
    std::unique_ptr<TFlavorData> LoadFromDataObject(const QMimeData& data) override;
    QByteArray SaveToStgMedium(const TFlavorData* source, const QString& mimeType) override;
};

// "J&X-CD": the object records.
class TJXDataFlavor : public TDataFlavor {
public:
    TJXDataFlavor();
    QStringList MimeTypes() const override;
    std::unique_ptr<TFlavorData> LoadFromDataObject(const QMimeData& data) override;
    QByteArray SaveToStgMedium(const TFlavorData* source, const QString& mimeType) override;
};

// Drawing objects read from the private formats.
class TDrawObjListData : public TFlavorData {
public:
    std::vector<std::unique_ptr<TDrawObject>> objects;
};

// Text: out as UTF-8, one line break after every line; in from any plain text, cut into
// lines at CR LF, CR or LF.
class TTextFlavor : public TDataFlavor {
public:
    TTextFlavor();
    QStringList MimeTypes() const override;
    bool Reads(const QString& mimeType) const override;
    std::unique_ptr<TFlavorData> LoadFromDataObject(const QMimeData& data) override;
    QByteArray SaveToStgMedium(const TFlavorData* source, const QString& mimeType) override;

    // The lines of a text: a break is CR LF, CR or LF; the empty rest after a final break is
    // no line.
    static QStringList SplitLines(const QString& text);
};

// Enhanced metafile: an enhanced metafile's own bytes. A Windows metafile goes out converted
// to an enhanced one and, as well, as its own bytes.
class TEnhMetafileFlavor : public TDataFlavor {
public:
    TEnhMetafileFlavor();
    QStringList MimeTypes() const override;
    QStringList RenderingMimeTypes() const override;
    QStringList SourceMimeTypes(const TFlavorData* source) const override;
    std::unique_ptr<TFlavorData> LoadFromDataObject(const QMimeData& data) override;
    QByteArray SaveToStgMedium(const TFlavorData* source, const QString& mimeType) override;
};

// Windows metafile: a picture's own Windows-metafile bytes, or the copy's drawing recorded as
// one.
class TMetafilePictFlavor : public TDataFlavor {
public:
    TMetafilePictFlavor();
    QStringList MimeTypes() const override;
    std::unique_ptr<TFlavorData> LoadFromDataObject(const QMimeData& data) override;
    QByteArray SaveToStgMedium(const TFlavorData* source, const QString& mimeType) override;
};

// Bitmap: out as PNG; in from any picture type Qt reads other than BMP.
class TBitmapFlavor : public TDataFlavor {
public:
    TBitmapFlavor();
    QStringList MimeTypes() const override;
    bool Reads(const QString& mimeType) const override;
    std::unique_ptr<TFlavorData> LoadFromDataObject(const QMimeData& data) override;
    QByteArray SaveToStgMedium(const TFlavorData* source, const QString& mimeType) override;
};

// Device-independent bitmap: out and in as a BMP file.
class TDIBFlavor : public TDataFlavor {
public:
    TDIBFlavor();
    QStringList MimeTypes() const override;
    bool Reads(const QString& mimeType) const override;
    std::unique_ptr<TFlavorData> LoadFromDataObject(const QMimeData& data) override;
    QByteArray SaveToStgMedium(const TFlavorData* source, const QString& mimeType) override;
};

// The storage of an embedded object.
class TEmbeddedFlavorTemplate : public TDataFlavor {
public:
    explicit TEmbeddedFlavorTemplate(const QString& formatName);
    QStringList MimeTypes() const override;
    std::unique_ptr<TFlavorData> LoadFromDataObject(const QMimeData& data) override;
    QByteArray SaveToStgMedium(const TFlavorData* source, const QString& mimeType) override;
};

class TEmbeddedObjectFlavor : public TEmbeddedFlavorTemplate {
public:
    TEmbeddedObjectFlavor() : TEmbeddedFlavorTemplate(EmbeddedObjectFormatName()) {}
};

class TEmbedSourceFlavor : public TEmbeddedFlavorTemplate {
public:
    TEmbedSourceFlavor() : TEmbeddedFlavorTemplate(QStringLiteral("Embed Source")) {}
};

// "Object Descriptor": the class, status and type name of an embedded object and the program
// that copied it (nothing from reading).
class TObjectDescriptorFlavor : public TDataFlavor {
public:
    TObjectDescriptorFlavor();
    QStringList MimeTypes() const override;
    std::unique_ptr<TFlavorData> LoadFromDataObject(const QMimeData& data) override;
    QByteArray SaveToStgMedium(const TFlavorData* source, const QString& mimeType) override;
};

// The 16-byte header of a copy.
struct TTransferHeader {
    qint16 version = 0;
    qint16 flag = 0;
    qint32 identity = 0;
    double time = 0;

    QByteArray ToBytes() const;
    // The first 16 bytes; fewer raise "データが異常です".
    static TTransferHeader FromBytes(const QByteArray& bytes);
    // Version DataVersion, flag 0, a new identity, the time now.
    static TTransferHeader ForNewCopy();
    // Local date and time as days since 30 December 1899.
    static double ToDays(const QDateTime& local);
    friend bool operator==(const TTransferHeader&, const TTransferHeader&) = default;
};

// What a paste or a drop gives: objects read from the private formats, or one new object
// made from another flavour.
struct TTransferResult {
    std::vector<std::unique_ptr<TDrawObject>> objects;
    bool fromPrivateFormat = false;
};

// One entry of the Paste Special dialog.
struct TPasteEntry {
    TDataFlavor* flavor;
    QString formatName;
    QString resultText;
};

// Chooses among the entries: answers the index chosen, or -1 when cancelled. The program
// shows its dialog; tests install their own.
using TPasteSpecialChooser = std::function<int(const std::vector<TPasteEntry>& entries)>;

// A copy of drawing objects offered to the clipboard or a drag. Renders its formats on
// request; lives as long as the data that offers it.
class TSendDataObject : public ClipboardSource, public TFlavorData {
public:
    TSendDataObject(std::vector<std::unique_ptr<TDrawObject>> objects, const TCoordSystem& system);
    ~TSendDataObject() override;

    const TTransferHeader& Header() const { return m_header; }
    const std::vector<std::unique_ptr<TDrawObject>>& Objects() const { return m_objects; }

    // The offered flavours, in offer order, each with its source: nullptr for the copy
    // itself, else the object that offers it.
    struct Entry {
        TDataFlavor* flavor;
        const TDrawObject* object;
        QStringList mimeTypes;
    };
    const std::vector<Entry>& Entries() const { return m_entries; }

    QStringList offeredFormats() const override;
    QByteArray renderFormat(const QString& mimeType) override;

    // The copied objects drawn into a picture of the union of their boxes: a white 24-bit
    // bitmap at the resolution of the copy, or an enhanced or a Windows metafile at the
    // metafiles' own 96 pixels per inch, so that its frame has the objects' size whatever the
    // view's zoom (objects farther apart than a picture's largest side, or covering more than
    // four million pixels, are recorded smaller, to fit).
    QImage RenderBitmap() const;
    QByteArray RenderMetafile(Metafile::Kind kind = Metafile::Kind::Emf) const;

private:
    void Offer(TDataFlavor* flavor, const TDrawObject* object, QStringList mimeTypes);
    bool IsOffered(const TDataFlavor* flavor) const;
    TRect UnionBox() const { return UnionBox(m_system); }
    TRect UnionBox(const TCoordSystem& system) const;

    TTransferHeader m_header;
    std::vector<std::unique_ptr<TDrawObject>> m_objects;
    TCoordSystem m_system;
    std::vector<Entry> m_entries;
};

class TOleTransferManager {
public:
    // Raises "not initialized" while the identity settings are empty.
    TOleTransferManager();
    ~TOleTransferManager();

    TJXFormatFlavor& JXFormatFlavor() { return m_jxFormat; }
    TJXDataFlavor& JXDataFlavor() { return m_jxData; }
    TTextFlavor& TextFlavor() { return m_text; }
    TEnhMetafileFlavor& EnhMetafileFlavor() { return m_enhMetafile; }
    TMetafilePictFlavor& MetafilePictFlavor() { return m_metafilePict; }
    TBitmapFlavor& BitmapFlavor() { return m_bitmap; }
    TDIBFlavor& DIBFlavor() { return m_dib; }
    TEmbeddedObjectFlavor& EmbeddedObjectFlavor() { return m_embeddedObject; }
    TEmbedSourceFlavor& EmbedSourceFlavor() { return m_embedSource; }
    TObjectDescriptorFlavor& ObjectDescriptorFlavor() { return m_descriptor; }

    // Registers a flavour that pastes as a new object of the class.
    void AddFlavor(TDataFlavor& flavor, const TDrawObjClass& cls);
    // Registrations in order (the header flavour first, without a class).
    int FlavorCount() const { return int(m_registered.size()); }

    // The clipboard offers a registered flavour (from the formats cached at its last change).
    bool CanPaste() const;
    bool CanAccept(const QMimeData& data) const;
    // The first registered flavour of the data's formats, in the data's order.
    TDataFlavor* FindFlavor(const QMimeData& data) const;
    TDataFlavor* FindFlavor(const QStringList& formats) const;

    // Errors are shown in a message box and give nothing.
    std::optional<TTransferResult> ReadFlavor(const QMimeData& data, TDataFlavor& flavor);
    std::optional<TTransferResult> ReadDataObject(const QMimeData& data);
    std::optional<TTransferResult> Paste();
    std::optional<TTransferResult> PasteSpecial();
    void SetPasteSpecialChooser(TPasteSpecialChooser chooser);
    // The entries the Paste Special dialog would list for the data.
    std::vector<TPasteEntry> PasteEntries(const QMimeData& data) const;

    // The data of a copy of the objects (taken over), for the clipboard or a drag.
    OfferedMimeData* MakeSendData(std::vector<std::unique_ptr<TDrawObject>> objects, const TCoordSystem& system);
    void CopyToClipboard(std::vector<std::unique_ptr<TDrawObject>> objects, const TCoordSystem& system);
    // Asked before the program closes: false keeps it running.
    bool FlushClipboard();

    // Live copies of this process.
    void AddSendObject(TSendDataObject* object) { m_live.push_back(object); }
    void RemoveSendObject(TSendDataObject* object);
    bool IsLive(const TSendDataObject* object) const;
    int LiveCount() const { return int(m_live.size()); }

private:
    const TDrawObjClass* BoundClass(const TDataFlavor& flavor) const;

    TJXFormatFlavor m_jxFormat;
    TJXDataFlavor m_jxData;
    TTextFlavor m_text;
    TEnhMetafileFlavor m_enhMetafile;
    TMetafilePictFlavor m_metafilePict;
    TBitmapFlavor m_bitmap;
    TDIBFlavor m_dib;
    TEmbeddedObjectFlavor m_embeddedObject;
    TEmbedSourceFlavor m_embedSource;
    TObjectDescriptorFlavor m_descriptor;

    struct Registration {
        TDataFlavor* flavor;
        const TDrawObjClass* cls;
    };
    std::vector<Registration> m_registered;
    std::vector<TSendDataObject*> m_live;
    TPasteSpecialChooser m_chooser;
};

// The program's one transfer manager, made on first use.
TOleTransferManager& OleTransferManager();

// The clipboard side of an illustration. A metafile picture offers the enhanced-metafile
// flavour; a raster picture the DIB flavour, then the bitmap flavour.
void IllustGetDataFlavors(const I_Illust& illust, std::vector<TDataFlavor*>& flavors);
// The picture as data of one of those flavours; nothing (done false) for another flavour or
// when it cannot be made.
std::unique_ptr<TFlavorData> IllustRenderFlavor(const I_Illust& illust, TDataFlavor& flavor, bool& done);
// Makes the graphic read in a flavour the illustration's picture (a copy); the caller's graphic
// is consumed. Answers 0.
int IllustAcceptGraphic(I_Illust& illust, TDataFlavor& flavor, std::unique_ptr<Graphic>& graphic);
