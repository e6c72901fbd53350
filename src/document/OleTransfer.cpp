/*
 * Carries drawing objects out to the clipboard or a drag and turns offered data back into drawing
 * objects. Going out, a send object owns the copied objects and a list of entries, each joining a
 * flavour to MIME types, and makes the bytes when a type is asked for. Coming in, the manager
 * matches the offered types against its registered flavours, the flavour decodes the data, and the
 * class bound to it makes the object. The manager also lists the live send objects, so a paste of
 * our own copy can clone objects instead of parsing bytes. Flavours other than the private format
 * must be bound with AddFlavor before a paste can find them.
 */
#include "document/OleTransfer.h"

#include "Hyper/HyperBitmap.h"
#include "Hyper/HyperMetafile.h"
#include "Hyper/Illust.h"
#include "Hyper/PictureFactory.h"
#include "base/GraphicsOpe.h"
#include "base/ProgramIdentity.h"
#include "base/StreamPrimitives.h"
#include "document/PasteChoiceDialog.h"
#include "platform/Canvas.h"
#include "platform/EmfCanvas.h"
#include "platform/MetafileGraphic.h"
#include "platform/UserPrompts.h"

#include <QRandomGenerator>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The manager in use. The first one constructed puts itself here and its destructor clears it, so
// null means that none exists yet or that it is already gone.
TOleTransferManager* g_manager = nullptr;

QString privateMime(const QString& formatName)
{
    return ClipboardFormats::privateMimeType(ProductCode, formatName);
}

// MIME type names do not depend on case, so types from other programs match however they are
// spelled.
bool sameMime(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The metafile of a picture: its bytes, or nothing for a picture of another kind.
const Metafile* metafileOf(const TFlavorData* source)
{
    // A dynamic_cast of null gives null, so a flavour object that came back empty ends here as "no
    // metafile" and needs no test by the callers.
    const auto* data = dynamic_cast<const TGraphicData*>(source);
    if (!data || !data->graphic)
        return nullptr;
    if (const auto* m = dynamic_cast<const MetafileGraphic*>(data->graphic.get()))
        return &m->metafile();
    // This kind of picture wraps its metafile in an image it may not have, so the image is tested
    // before it is followed.
    if (const auto* h = dynamic_cast<const THyperMetafile*>(data->graphic.get()))
        return h->Image() ? &h->Image()->Metafile().metafile() : nullptr;
    return nullptr;
}

// The pointer refers into the source and is valid only as long as the source lives. Null stands
// for a missing source as well as for a picture of another kind.
const THyperBitmap* bitmapOf(const TFlavorData* source)
{
    const auto* data = dynamic_cast<const TGraphicData*>(source);
    return data ? dynamic_cast<const THyperBitmap*>(data->graphic.get()) : nullptr;
}

std::unique_ptr<TFlavorData> bitmapData(const QImage& image)
{
    auto bitmap = std::make_unique<THyperBitmap>();
    bitmap->AssignBitmap(Bitmap::fromImage(image));
    return std::make_unique<TGraphicData>(std::move(bitmap));
}

// Bytes that are missing, that do not parse, or that hold the other kind of metafile all end in
// the same message, so the user sees one text whatever was wrong with the data.
std::unique_ptr<TFlavorData> metafileData(const QByteArray& bytes, Metafile::Kind kind)
{
    if (bytes.isEmpty())
        throw Exception(TransferTexts::cannotGetPicture());
    Metafile metafile;
    try {
        metafile = Metafile::fromBytes(bytes);
    } catch (const EMetafileError&) {
        throw Exception(TransferTexts::cannotGetPicture());
    }
    // The kind comes from the bytes and not from the MIME type, so an enhanced metafile offered
    // under the Windows metafile type is refused here.
    if (metafile.kind() != kind)
        throw Exception(TransferTexts::cannotGetPicture());
    return std::make_unique<TGraphicData>(std::make_unique<MetafileGraphic>(std::move(metafile)));
}

} // namespace

TGraphicData::TGraphicData(std::unique_ptr<Graphic> graphic) : graphic(std::move(graphic)) {}
TGraphicData::~TGraphicData() = default;

// ---------------------------------------------------------------------------------------------
// Flavours

TDataFlavor::TDataFlavor(QString formatName, QString pasteName, QString resultText)
    : m_formatName(std::move(formatName)), m_pasteName(std::move(pasteName)), m_resultText(std::move(resultText))
{
}

TDataFlavor::~TDataFlavor() = default;

// The general test accepts just the types the flavour lists. Text, bitmap and DIB override it
// because they read by a wider or different rule.
bool TDataFlavor::Reads(const QString& mimeType) const
{
    const QStringList types = MimeTypes();
    return std::any_of(types.begin(), types.end(), [&](const QString& t) { return sameMime(t, mimeType); });
}

TJXFormatFlavor::TJXFormatFlavor()
    : TDataFlavor(ClipboardHeaderFormatName, ProductName + QStringLiteral("形式"),
                  ProductName + QStringLiteral("のｵﾌﾞｼﾞｪｸﾄあるいはｵﾌﾞｼﾞｪｸﾄ群"))
{
}

QStringList TJXFormatFlavor::MimeTypes() const
{
    return {privateMime(FormatName())};
}

// Writes the header alone. The objects travel under the data flavour's own type, so a receiver can
// check version and identity before it reads a record.
QByteArray TJXFormatFlavor::SaveToStgMedium(const TFlavorData* source, const QString&)
{
    const auto* send = dynamic_cast<const TSendDataObject*>(source);
    if (!send)
        throw Exception(TransferTexts::programError());
    return send->Header().ToBytes();
}

// The header is read first and decides the way: a copy still alive in this process is cloned, and
// anything else must pass the version check before its records are read from the companion data
// format.
std::unique_ptr<TFlavorData> TJXFormatFlavor::LoadFromDataObject(const QMimeData& data)
{
    const QString mime = privateMime(FormatName());
    if (!data.hasFormat(mime))
        throw Exception(TransferTexts::cannotGetData());
    const QByteArray bytes = data.data(mime);
    if (bytes.isEmpty())
        throw Exception(TransferTexts::cannotGetData());
    const TTransferHeader header = TTransferHeader::FromBytes(bytes);

    // Our own copy, still offered by the data in hand: clone its objects.
    if (const auto* offered = qobject_cast<const OfferedMimeData*>(&data)) {
        auto* send = dynamic_cast<TSendDataObject*>(offered->source());
        // The pointer must be in the manager's live list and the header read must equal the send
        // object's own. Cloning leaves the copied objects in place, so the same copy can be pasted
        // again, and it needs no version check because the objects never became bytes.
        if (send && OleTransferManager().IsLive(send) && send->Header() == header) {
            auto result = std::make_unique<TDrawObjListData>();
            for (const auto& object : send->Objects())
                result->objects.push_back(object->Clone());
            return result;
        }
    }
    // Versions from 0 up to this program's own are read. A newer one is refused, as its records
    // may be laid out in a way the readers here do not know.
    if (header.flag != 0 || header.version < 0 || header.version > qint16(DataVersion))
        throw Exception(TransferTexts::wrongVersion());
    return OleTransferManager().JXDataFlavor().LoadFromDataObject(data);
}

// The empty paste name keeps this flavour out of the paste-special list, where PasteEntries skips
// flavours without one.
TJXDataFlavor::TJXDataFlavor() : TDataFlavor(ClipboardDataFormatName, QString(), QString()) {}

QStringList TJXDataFlavor::MimeTypes() const
{
    return {privateMime(FormatName())};
}

// Writes the number of objects as a word and then their records. One shared list runs through all
// the records, and LoadFromDataObject must likewise use a single list and read in the same order.
QByteArray TJXDataFlavor::SaveToStgMedium(const TFlavorData* source, const QString&)
{
    const auto* send = dynamic_cast<const TSendDataObject*>(source);
    if (!send)
        throw Exception(TransferTexts::programError());
    MemoryStream stream;
    TSharedItemList shared;
    WriteWord(stream, int(send->Objects().size()));
    for (const auto& object : send->Objects())
        object->SaveToStream(stream, &shared);
    return stream.takeData();
}

std::unique_ptr<TFlavorData> TJXDataFlavor::LoadFromDataObject(const QMimeData& data)
{
    const QString mime = privateMime(FormatName());
    const QByteArray bytes = data.hasFormat(mime) ? data.data(mime) : QByteArray();
    if (bytes.isEmpty())
        throw Exception(TransferTexts::cannotGetData());
    MemoryStream stream(bytes);
    TSharedItemList shared;
    // The count is tested against the bytes left before an object is made. A count of 100 needs at
    // least 400 bytes, so with 300 left the data is refused at once.
    const int count = ReadWord(stream);
    // Every record takes at least its class id and reserved word.
    if (qint64(count) * 4 > stream.remaining())
        throw EDataFileException(DataTexts::invalidData());
    auto result = std::make_unique<TDrawObjListData>();
    for (int i = 0; i < count; ++i)
        result->objects.push_back(ReadDrawObject(stream, &shared));
    return result;
}

TTextFlavor::TTextFlavor() : TDataFlavor(QStringLiteral("Text"), QStringLiteral("ﾃｷｽﾄ"), QStringLiteral("文字ｵﾌﾞｼﾞｪｸﾄ")) {}

// SaveToStgMedium ignores which of the two types was asked for and gives the same UTF-8 bytes for
// both.
QStringList TTextFlavor::MimeTypes() const
{
    return {ClipboardFormats::textUtf8(), ClipboardFormats::text()};
}

bool TTextFlavor::Reads(const QString& mimeType) const
{
    return ClipboardFormats::offersText({mimeType});
}

// Splits at CR, LF or CR LF. "a\r\n\nb\n" gives "a", "" and "b": an empty line in the middle is
// kept, while a break at the very end adds no line. Empty text gives an empty list.
QStringList TTextFlavor::SplitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines << text.mid(start, i - start);
        // CR followed by LF is one break. Without the skip the LF would end a second, empty line.
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines << text.mid(start);
    return lines;
}

namespace {
// The line in code page 932 without the characters it cannot hold; each character left out
// is added to leftOut once.
Cp932String storableLine(const QString& line, QStringList& leftOut)
{
    // The whole line is encoded first, which is enough for text the code page can hold. The slower
    // pass by single characters runs only when something was refused, to find out which characters
    // to drop and report.
    int bad = 0;
    QByteArray bytes = Cp932::encode(line, &bad);
    if (bad == 0)
        return Cp932String(std::move(bytes));
    QByteArray kept;
    for (qsizetype i = 0; i < line.size();) {
        // A surrogate pair is taken as one step of two units, so a character beyond the basic
        // plane is tested and reported whole and not as two broken halves.
        const qsizetype step = line[i].isHighSurrogate() && i + 1 < line.size() && line[i + 1].isLowSurrogate() ? 2 : 1;
        const QString c = line.mid(i, step);
        int refused = 0;
        const QByteArray encoded = Cp932::encode(c, &refused);
        if (refused == 0) {
            kept += encoded;
        } else {
            // A half of a surrogate pair on its own cannot be shown either.
            const QString shown = c.size() == 1 && c[0].isSurrogate() ? QString(QChar::ReplacementCharacter) : c;
            if (!leftOut.contains(shown))
                leftOut << shown;
        }
        i += step;
    }
    return Cp932String(std::move(kept));
}
} // namespace

// One leftOut list serves all the lines, so a character missing from several of them is reported
// once for the whole paste. Nothing is shown here; ReadFlavor tells the user.
std::unique_ptr<TFlavorData> TTextFlavor::LoadFromDataObject(const QMimeData& data)
{
    const auto text = ClipboardFormats::readText(data);
    if (!text)
        throw EDrawObjectException(TransferTexts::textLoad());
    auto result = std::make_unique<TStringListData>();
    for (const QString& line : SplitLines(*text))
        result->lines.push_back(storableLine(line, result->leftOut));
    return result;
}

// Each line is closed with a break, the last one too. SplitLines adds nothing after a final break,
// so two lines written as "a\nb\n" are read back as two.
QByteArray TTextFlavor::SaveToStgMedium(const TFlavorData* source, const QString&)
{
    const auto* list = dynamic_cast<const TStringListData*>(source);
    if (!list)
        throw Exception(TransferTexts::textSave());
    QByteArray cp932;
    for (const Cp932String& line : list->lines)
        cp932 += line.bytes() + '\n';
    return ClipboardFormats::textToUtf8(cp932);
}

TEnhMetafileFlavor::TEnhMetafileFlavor()
    : TDataFlavor(QStringLiteral("Enhanced Metafile"), QStringLiteral("拡張ﾒﾀﾌｧｲﾙ(EMF)"),
                  QStringLiteral("EMF形式の画像ｵﾌﾞｼﾞｪｸﾄ"))
{
}

QStringList TEnhMetafileFlavor::MimeTypes() const
{
    return {ClipboardFormats::emf()};
}

// The send object uses this list when it draws the picture itself and has no source metafile that
// could add a type.
QStringList TEnhMetafileFlavor::RenderingMimeTypes() const
{
    return {ClipboardFormats::emf()};
}

// A Windows metafile is offered both converted and in its own type. The send object enters an
// object's own flavours before the drawn ones, so a request for the Windows type is answered with
// the original bytes and not with a redrawn picture.
QStringList TEnhMetafileFlavor::SourceMimeTypes(const TFlavorData* source) const
{
    const Metafile* metafile = metafileOf(source);
    if (metafile && metafile->kind() == Metafile::Kind::Wmf)
        return {ClipboardFormats::emf(), ClipboardFormats::wmf()};
    return {ClipboardFormats::emf()};
}

// QMimeData gives an empty array for a type it does not carry, and metafileData refuses that, so
// no separate test is needed.
std::unique_ptr<TFlavorData> TEnhMetafileFlavor::LoadFromDataObject(const QMimeData& data)
{
    return metafileData(data.data(ClipboardFormats::emf()), Metafile::Kind::Emf);
}

// An enhanced source goes out unchanged and cannot serve another type, for which the answer is
// empty. A Windows source goes out unchanged under its own type and is converted for any other.
QByteArray TEnhMetafileFlavor::SaveToStgMedium(const TFlavorData* source, const QString& mimeType)
{
    const Metafile* metafile = metafileOf(source);
    if (!metafile)
        throw Exception(TransferTexts::enhMetafileSave());
    if (metafile->isEnhanced())
        return sameMime(mimeType, ClipboardFormats::emf()) ? metafile->bytes() : QByteArray();
    if (sameMime(mimeType, ClipboardFormats::wmf()))
        return metafile->bytes();
    // The records of the Windows metafile after its 22-byte placeable header, over a frame of
    // the picture's size.
    return Metafile::fromWindowsBits(metafile->bytes().mid(22), metafile->mmWidth(), metafile->mmHeight()).bytes();
}

TMetafilePictFlavor::TMetafilePictFlavor()
    : TDataFlavor(QStringLiteral("Metafile Picture"), QStringLiteral("ﾒﾀﾌｧｲﾙ(WMF)"), QStringLiteral("WMF形式の画像ｵﾌﾞｼﾞｪｸﾄ"))
{
}

QStringList TMetafilePictFlavor::MimeTypes() const
{
    return {ClipboardFormats::wmf()};
}

std::unique_ptr<TFlavorData> TMetafilePictFlavor::LoadFromDataObject(const QMimeData& data)
{
    return metafileData(data.data(ClipboardFormats::wmf()), Metafile::Kind::Wmf);
}

// A source that is not a metafile is an error, but a metafile of the other kind just yields no
// bytes.
QByteArray TMetafilePictFlavor::SaveToStgMedium(const TFlavorData* source, const QString&)
{
    const Metafile* metafile = metafileOf(source);
    if (!metafile)
        throw Exception(TransferTexts::enhMetafileSave());
    return metafile->kind() == Metafile::Kind::Wmf ? metafile->bytes() : QByteArray();
}

TBitmapFlavor::TBitmapFlavor()
    : TDataFlavor(QStringLiteral("Bitmap"), QStringLiteral("ﾋﾞｯﾄﾏｯﾌﾟ"), QStringLiteral("BMP形式の画像ｵﾌﾞｼﾞｪｸﾄ"))
{
}

QStringList TBitmapFlavor::MimeTypes() const
{
    return {ClipboardFormats::png()};
}

namespace {
// Draws the line between the DIB and the bitmap flavour. One reads exactly the types named here
// and the other leaves them out, so no type is claimed by both.
bool isBmpType(const QString& mime)
{
    return sameMime(mime, ClipboardFormats::bmp()) || sameMime(mime, QStringLiteral("image/x-bmp")) ||
           sameMime(mime, QStringLiteral("image/x-ms-bmp"));
}

// Goes through the types in the order the source offers them and takes the first that decodes. A
// type whose data cannot be decoded is passed over, and the error is raised once none is left.
std::unique_ptr<TFlavorData> readImage(const QMimeData& data, bool bmp)
{
    for (const QString& mime : data.formats()) {
        if (isBmpType(mime) != bmp || !ClipboardFormats::isReadableImageType(mime))
            continue;
        if (auto image = ClipboardFormats::decodeImage(data.data(mime), mime))
            return bitmapData(*image);
    }
    throw Exception(TransferTexts::cannotGetPicture());
}

// The picture is brought to 32-bit RGB before either encoder sees it, so the BMP and the PNG of
// one picture start from the same pixels.
QByteArray writeImage(const TFlavorData* source, bool bmp)
{
    const THyperBitmap* bitmap = bitmapOf(source);
    if (!bitmap)
        throw Exception(TransferTexts::bitmapSave());
    const QImage image = bitmap->ToBitmap().toRgb32();
    return bmp ? ClipboardFormats::imageToBmp(image) : ClipboardFormats::imageToPng(image);
}
} // namespace

bool TBitmapFlavor::Reads(const QString& mimeType) const
{
    return !isBmpType(mimeType) && ClipboardFormats::isReadableImageType(mimeType);
}

std::unique_ptr<TFlavorData> TBitmapFlavor::LoadFromDataObject(const QMimeData& data)
{
    return readImage(data, false);
}

QByteArray TBitmapFlavor::SaveToStgMedium(const TFlavorData* source, const QString&)
{
    return writeImage(source, false);
}

TDIBFlavor::TDIBFlavor() : TDataFlavor(QStringLiteral("DIB"), QStringLiteral("DIB"), QStringLiteral("BMP形式の画像ｵﾌﾞｼﾞｪｸﾄ")) {}

QStringList TDIBFlavor::MimeTypes() const
{
    return {ClipboardFormats::bmp()};
}

bool TDIBFlavor::Reads(const QString& mimeType) const
{
    return isBmpType(mimeType);
}

std::unique_ptr<TFlavorData> TDIBFlavor::LoadFromDataObject(const QMimeData& data)
{
    return readImage(data, true);
}

QByteArray TDIBFlavor::SaveToStgMedium(const TFlavorData* source, const QString&)
{
    return writeImage(source, true);
}

// PasteEntries puts the object's type name in place of both "%s" texts, and it does so for this
// class of flavour alone.
TEmbeddedFlavorTemplate::TEmbeddedFlavorTemplate(const QString& formatName)
    : TDataFlavor(formatName, QStringLiteral("%s"), QStringLiteral("%s"))
{
}

QStringList TEmbeddedFlavorTemplate::MimeTypes() const
{
    return {privateMime(FormatName())};
}

std::unique_ptr<TFlavorData> TEmbeddedFlavorTemplate::LoadFromDataObject(const QMimeData& data)
{
    const QString mime = privateMime(FormatName());
    if (!data.hasFormat(mime) || data.data(mime).isEmpty())
        throw Exception(TransferTexts::cannotGetPicture());
    // The item takes the storage of the embedded-object format; the same bytes under this
    // flavour's own name are handed over as that format.
    QMimeData storage;
    storage.setData(privateMime(EmbeddedObjectFormatName()), data.data(mime));
    auto item = NewOleClientItemObject();
    item->CreateFromData(storage);
    return std::make_unique<TOleItemData>(std::move(item));
}

// The item is asked for the embedded-object format whatever name this flavour has, because the
// item raises an error for any other format name.
QByteArray TEmbeddedFlavorTemplate::SaveToStgMedium(const TFlavorData* source, const QString&)
{
    const auto* data = dynamic_cast<const TOleItemData*>(source);
    if (!data || !data->item)
        throw Exception(TransferTexts::embeddedSave());
    return data->item->SaveToStgMedium(EmbeddedObjectFormatName(), true);
}

TObjectDescriptorFlavor::TObjectDescriptorFlavor() : TDataFlavor(QStringLiteral("Object Descriptor"), QString(), QString()) {}

QStringList TObjectDescriptorFlavor::MimeTypes() const
{
    return {privateMime(FormatName())};
}

// A descriptor is not pasted on its own, so there is nothing to load. PasteEntries reads the type
// name straight from its bytes.
std::unique_ptr<TFlavorData> TObjectDescriptorFlavor::LoadFromDataObject(const QMimeData&)
{
    return nullptr;
}

// An embedded object fills in its own class id, status and type name. A send object is accepted
// too and is described with a zero class id and an empty type name. Any other source is an error.
QByteArray TObjectDescriptorFlavor::SaveToStgMedium(const TFlavorData* source, const QString&)
{
    QByteArray classId(16, '\0');
    quint32 status = 0;
    QString typeName;
    if (const auto* data = dynamic_cast<const TOleItemData*>(source)) {
        if (!data->item)
            throw Exception(TransferTexts::descriptorSave());
        data->item->GetDescriptorInfo(classId, status, typeName);
    } else if (!dynamic_cast<const TSendDataObject*>(source)) {
        throw Exception(TransferTexts::descriptorSave());
    }
    // size, class id, aspect, extent and point (zero), status, the offsets of the type name
    // and of the copy's source, then both as NUL-terminated UTF-16.
    auto utf16 = [](const QString& s) {
        // The bytes are placed one unit at a time in little-endian order, so the result does not
        // depend on the machine's byte order. The two zero bytes at the end are the terminator and
        // count in the length.
        QByteArray b;
        for (QChar c : s) {
            char u[2];
            qToLittleEndian<quint16>(c.unicode(), u);
            b.append(u, 2);
        }
        return b + QByteArray(2, '\0');
    };
    const QByteArray name = utf16(typeName);
    const QByteArray sourceName = utf16(ProductTitle);
    // The fixed part is 52 bytes and the strings follow it. With a type name of two characters (6
    // bytes with its terminator) and a title of three (8 bytes), the total is 66, the type name
    // starts at 52 and the source name at 58.
    QByteArray out(52, '\0');
    qToLittleEndian<quint32>(quint32(52 + name.size() + sourceName.size()), out.data());
    // The class id is cut or padded to exactly 16 bytes. Any other length would change the size of
    // the block and shift the fields written after it.
    out.replace(4, 16, classId.left(16).leftJustified(16, '\0'));
    qToLittleEndian<quint32>(1, out.data() + 20);
    qToLittleEndian<quint32>(status, out.data() + 40);
    qToLittleEndian<quint32>(52, out.data() + 44);
    qToLittleEndian<quint32>(quint32(52 + name.size()), out.data() + 48);
    return out + name + sourceName;
}

// ---------------------------------------------------------------------------------------------
// Header

QByteArray TTransferHeader::ToBytes() const
{
    // Sixteen bytes, little-endian: version at 0, flag at 2, identity at 4 and time at 8.
    // FromBytes must keep to the same offsets.
    QByteArray out(16, '\0');
    qToLittleEndian<qint16>(version, out.data());
    qToLittleEndian<qint16>(flag, out.data() + 2);
    qToLittleEndian<qint32>(identity, out.data() + 4);
    quint64 bits;
    // The bits of the time are copied as they are, without conversion to another number format.
    // The value read back is therefore exactly the one written, which the comparison with a live
    // copy's header needs.
    std::memcpy(&bits, &time, 8);
    qToLittleEndian<quint64>(bits, out.data() + 8);
    return out;
}

TTransferHeader TTransferHeader::FromBytes(const QByteArray& bytes)
{
    // Fewer than 16 bytes are refused. Bytes after the sixteenth are ignored.
    if (bytes.size() < 16)
        throw Exception(TransferTexts::badData());
    TTransferHeader h;
    h.version = qFromLittleEndian<qint16>(bytes.constData());
    h.flag = qFromLittleEndian<qint16>(bytes.constData() + 2);
    h.identity = qFromLittleEndian<qint32>(bytes.constData() + 4);
    const quint64 bits = qFromLittleEndian<quint64>(bytes.constData() + 8);
    std::memcpy(&h.time, &bits, 8);
    return h;
}

// Days since 30 December 1899 with the time of day as the fraction, the form OLE automation dates
// use. 18:00 on 1 January 1900 is 2 days and 64,800,000 of 86,400,000 milliseconds, which gives
// 2.75.
double TTransferHeader::ToDays(const QDateTime& local)
{
    static const QDate epoch(1899, 12, 30);
    return double(epoch.daysTo(local.date())) + local.time().msecsSinceStartOfDay() / 86400000.0;
}

TTransferHeader TTransferHeader::ForNewCopy()
{
    // The identity tells this process's copies apart from one another and, by its random
    // part, from those of other processes.
    static const quint32 processPart = QRandomGenerator::system()->generate();
    static quint32 counter = 0;
    TTransferHeader h;
    h.version = qint16(DataVersion);
    h.flag = 0;
    // The sum is unsigned and may wrap without harm, since the identity is compared and never
    // ordered. The counter is raised first, so the first copy already gets the random part plus
    // one.
    h.identity = qint32(processPart + ++counter);
    h.time = ToDays(QDateTime::currentDateTime());
    return h;
}

// ---------------------------------------------------------------------------------------------
// Send object

TSendDataObject::TSendDataObject(std::vector<std::unique_ptr<TDrawObject>> objects, const TCoordSystem& system)
    : m_header(TTransferHeader::ForNewCopy()), m_objects(std::move(objects)), m_system(system)
{
    // The order of the offers is the order in which receivers see the types and in which
    // renderFormat searches: the private pair first, then what a single object can give of itself,
    // then pictures drawn from the whole copy.
    TOleTransferManager& manager = OleTransferManager();
    Offer(&manager.JXFormatFlavor(), nullptr, manager.JXFormatFlavor().RenderingMimeTypes());
    Offer(&manager.JXDataFlavor(), nullptr, manager.JXDataFlavor().RenderingMimeTypes());
    // Only a lone object can hand over its own data, such as its original picture or text. Several
    // objects have no common data of that kind and are offered as drawn pictures.
    if (m_objects.size() == 1) {
        const TDrawObject* object = m_objects.front().get();
        std::vector<TDataFlavor*> own;
        object->GetDataFlavors(own);
        for (TDataFlavor* flavor : own) {
            // What the object holds decides the types (a picture's own kind of metafile).
            QStringList types = flavor->MimeTypes();
            // The data is fetched here just to learn its types and then dropped; renderFormat
            // fetches it again on request. If that fails, the flavour stays on offer with its
            // general types, and copying goes on.
            try {
                const std::unique_ptr<TFlavorData> data = object->GetFlavorObject(*flavor);
                types = flavor->SourceMimeTypes(data.get());
            } catch (const Exception&) {
            }
            Offer(flavor, object, types);
        }
    }
    // The test is by flavour and not by MIME type, so one type may stand in two entries. The
    // earlier entry then answers, and offeredFormats lists the type once.
    for (TDataFlavor* flavor : std::initializer_list<TDataFlavor*>{&manager.EnhMetafileFlavor(), &manager.DIBFlavor(),
                                                                   &manager.BitmapFlavor(), &manager.MetafilePictFlavor(),
                                                                   &manager.ObjectDescriptorFlavor()})
        if (!IsOffered(flavor))
            Offer(flavor, nullptr, flavor->RenderingMimeTypes());
    // Comes last on purpose. If an earlier step throws, the destructor does not run, and an
    // address entered sooner would stay in the live list after the object was gone.
    manager.AddSendObject(this);
}

TSendDataObject::~TSendDataObject()
{
    // The clipboard may let go of a copy late in shutdown; the manager is not made again then.
    if (g_manager)
        g_manager->RemoveSendObject(this);
}

// A null object means that the data is made from the whole copy. Otherwise it points at an object
// in m_objects, which this send object owns, so the entry stays valid as long as the list is
// unchanged.
void TSendDataObject::Offer(TDataFlavor* flavor, const TDrawObject* object, QStringList mimeTypes)
{
    m_entries.push_back({flavor, object, std::move(mimeTypes)});
}

bool TSendDataObject::IsOffered(const TDataFlavor* flavor) const
{
    return std::any_of(m_entries.begin(), m_entries.end(), [flavor](const Entry& e) { return e.flavor == flavor; });
}

QStringList TSendDataObject::offeredFormats() const
{
    QStringList formats;
    for (const Entry& e : m_entries)
        for (const QString& mime : e.mimeTypes)
            if (!formats.contains(mime, Qt::CaseInsensitive))
                formats << mime;
    return formats;
}

// The first entry that carries the type answers. Pictures are drawn anew at each request and not
// kept, and a type that was never offered gives empty bytes.
QByteArray TSendDataObject::renderFormat(const QString& mimeType)
{
    TOleTransferManager& manager = OleTransferManager();
    for (const Entry& e : m_entries) {
        if (!std::any_of(e.mimeTypes.begin(), e.mimeTypes.end(), [&](const QString& t) { return sameMime(t, mimeType); }))
            continue;
        if (e.object) {
            const std::unique_ptr<TFlavorData> data = e.object->GetFlavorObject(*e.flavor);
            return e.flavor->SaveToStgMedium(data.get(), mimeType);
        }
        if (e.flavor == &manager.BitmapFlavor() || e.flavor == &manager.DIBFlavor()) {
            const std::unique_ptr<TFlavorData> data = bitmapData(RenderBitmap());
            return e.flavor->SaveToStgMedium(data.get(), mimeType);
        }
        if (e.flavor == &manager.EnhMetafileFlavor() || e.flavor == &manager.MetafilePictFlavor()) {
            const Metafile::Kind kind = e.flavor == &manager.MetafilePictFlavor() ? Metafile::Kind::Wmf : Metafile::Kind::Emf;
            const TGraphicData data(std::make_unique<MetafileGraphic>(Metafile::fromBytes(RenderMetafile(kind))));
            return e.flavor->SaveToStgMedium(&data, mimeType);
        }
        // These flavours describe the copy as a whole, so the send object itself is the source,
        // and they find it again with a dynamic_cast.
        if (e.flavor == &manager.JXFormatFlavor() || e.flavor == &manager.JXDataFlavor() ||
            e.flavor == &manager.ObjectDescriptorFlavor())
            return e.flavor->SaveToStgMedium(this, mimeType);
        throw Exception(TransferTexts::programError());
    }
    return {};
}

// The first box is taken as it is, because joining it to a zero box would pull in the origin. (10,
// 10, 20, 20) and (30, 5, 40, 15) give (10, 5, 40, 20). Without objects the box stays zero, which
// the render methods refuse as empty.
TRect TSendDataObject::UnionBox(const TCoordSystem& system) const
{
    TRect box{};
    bool first = true;
    for (const auto& object : m_objects) {
        const TRect r = object->GetBoundingBox(system);
        if (first) {
            box = r;
            first = false;
        } else {
            box = {qMin(box.left, r.left), qMin(box.top, r.top), qMax(box.right, r.right), qMax(box.bottom, r.bottom)};
        }
    }
    return box;
}

namespace {
// Whether a picture of the box has no side longer than largestSide pixels and no more than
// largestArea pixels.
bool fitsPicture(const TRect& r, qint64 largestSide, qint64 largestArea)
{
    // The differences are taken in 64 bits, since two 32-bit coordinates can lie farther apart
    // than 32 bits hold. Both sides are tested before the product, which therefore stays small
    // enough not to overflow.
    const qint64 width = qint64(r.right) - r.left, height = qint64(r.bottom) - r.top;
    return width <= largestSide && height <= largestSide && width * height <= largestArea;
}

void printObjects(const std::vector<std::unique_ptr<TDrawObject>>& objects, Canvas& canvas, const TRect& box,
                  const TCoordSystem& system)
{
    // The offset moves the top left corner of the box to (0, 0), so the picture begins where the
    // objects do.
    TCanvasWrapper wrapper(canvas, QPoint(-box.left, -box.top), system.GetResolution());
    // Runs from the back of the list to the front, so the first object is drawn last and lies on
    // top. Drawing forwards would turn the stacking round.
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
        TDrawingContext context;
        (*it)->PrintOn(wrapper, TFloatRect{}, &context);
    }
}
} // namespace

QImage TSendDataObject::RenderBitmap() const
{
    // The objects at the copy's own scale, or n times smaller when that picture would hold more
    // than a bitmap copy may (objects far apart make a box of hundreds of millions of pixels,
    // which no program pasting it could use), or would be longer than 32,767 pixels on a side
    // (8.6 m at the copy's scale): shapes are filled row by row, and a gradient's rings each
    // over the whole of a thin shape kilometres long would take minutes.
    constexpr qint64 largestArea = 64LL * 1000 * 1000;
    constexpr qint64 largestSide = 32767;
    const auto tooLarge = [](const TRect& r) { return !fitsPicture(r, largestSide, largestArea); };
    TCoordSystem system = m_system;
    TRect box = UnionBox(system);
    // Doubles the divisor until the picture fits. A box of 40,000 by 100 pixels is too long at
    // full scale and comes to about 20,000 by 50 at n = 2. Each scale is worked out from the
    // copy's own system, so nothing adds up from step to step.
    for (qint64 n = 2; n <= 1 << 16 && !box.isEmpty() && tooLarge(box); n *= 2) {
        // The enlarged extents must still fit in 32 bits. When they would not, the loop stops with
        // the box still too large, and the test below raises the error.
        if (qint64(m_system.LogicalWidth) * n > INT32_MAX || qint64(m_system.LogicalHeight) * n > INT32_MAX)
            break;
        system = TCoordSystem(qint32(m_system.LogicalWidth * n), qint32(m_system.LogicalHeight * n),
                              m_system.DeviceWidth, m_system.DeviceHeight);
        // The objects are asked for their boxes again at the new scale and the old box is not
        // simply divided, so the picture's size agrees with what they will draw.
        box = UnionBox(system);
    }
    if (box.isEmpty() || tooLarge(box))
        throw Exception(TransferTexts::programError());
    QImage image(box.width(), box.height(), QImage::Format_RGB32);
    // QImage reports a failed allocation by being null and not by throwing, so it is turned into
    // an exception here.
    if (image.isNull())
        throw EOutOfMemory(StreamTexts::outOfMemory());
    // A new QImage holds undefined pixels, so the white ground has to be laid before the objects
    // are drawn.
    image.fill(Qt::white);
    {
        // The inner block ends the canvas before the image is converted, so nothing is still
        // attached to the pixels when they are read.
        ImageCanvas canvas(image);
        printObjects(m_objects, canvas, box, system);
    }
    return image.convertToFormat(QImage::Format_BGR888);
}

QByteArray TSendDataObject::RenderMetafile(Metafile::Kind kind) const
{
    // 2540 hundredths of a millimetre to 96 pixels, or n times that length when the objects
    // lie farther apart than the largest side of a picture or cover more than the largest
    // area recorded: what is drawn pixel by pixel (a diagonal gradient) costs its area.
    constexpr qint64 pixelsPerInch = Metafile::ScreenPixelsPerInch;
    // The metafile's longest side, given in hundredths of a millimetre, expressed in the pixels in
    // which the boxes are measured.
    constexpr qint64 largest = Metafile::MaxSide * pixelsPerInch / 2540;
    constexpr qint64 largestArea = 4LL * 1000 * 1000;
    const auto width = [](const TRect& r) { return qint64(r.right) - r.left; };
    const auto height = [](const TRect& r) { return qint64(r.bottom) - r.top; };
    const auto over = [](const TRect& r) { return !fitsPicture(r, largest, largestArea); };
    qint64 n = 1;
    TCoordSystem system(2540, 2540, int(pixelsPerInch), int(pixelsPerInch));
    TRect box = UnionBox(system);
    // A few rounds are allowed because the boxes are worked out anew each time and need not shrink
    // exactly in proportion. Whatever is still too large after four is refused below.
    for (int tries = 0; tries < 4 && over(box); ++tries) {
        const qint64 bySide = (std::max(width(box), height(box)) + largest - 1) / largest;
        // Area falls with the square of the scale, hence the root. A box of 6,000 by 3,000 has 18
        // million pixels, 4.5 times the limit; the root is about 2.12, so n becomes 3 and the box
        // about 2,000 by 1,000. The product is taken in floating point, where it cannot overflow.
        const qint64 byArea = qint64(std::ceil(std::sqrt(double(width(box)) * double(height(box)) / double(largestArea))));
        // The factor is at least 2, so each round makes progress until the cap is reached. The cap
        // is 845,466, the largest n for which 2540 * n still fits in 32 bits.
        n = std::min<qint64>(n * std::max<qint64>({bySide, byArea, 2}), INT32_MAX / 2540);
        system = TCoordSystem(int(2540 * n), int(2540 * n), int(pixelsPerInch), int(pixelsPerInch));
        box = UnionBox(system);
    }
    if (box.isEmpty() || over(box))
        throw Exception(TransferTexts::programError());
    if (kind == Metafile::Kind::Wmf) {
        WmfCanvas canvas(QSize(box.width(), box.height()));
        printObjects(m_objects, canvas, box, system);
        return canvas.finish().bytes();
    }
    EmfCanvas canvas(QSize(box.width(), box.height()));
    printObjects(m_objects, canvas, box, system);
    return canvas.finish().bytes();
}

// ---------------------------------------------------------------------------------------------
// Manager

namespace {
// The program has to set its two clipboard format names before a manager is made, because the
// private flavours take their names, and so their MIME types, from them.
void requireIdentity()
{
    if (ClipboardHeaderFormatName.isEmpty() || ClipboardDataFormatName.isEmpty())
        throw Exception(TransferTexts::notInitialized());
}
} // namespace

TOleTransferManager::TOleTransferManager()
{
    requireIdentity();
    // The private format has no bound class: its data brings finished objects, and ReadFlavor
    // handles it apart from the rest.
    m_registered.push_back({&m_jxFormat, nullptr});
    if (!g_manager)
        g_manager = this;
}

TOleTransferManager::~TOleTransferManager()
{
    if (g_manager == this)
        g_manager = nullptr;
}

TOleTransferManager& OleTransferManager()
{
    // A manager that someone constructed is used before the built-in one, which is made on the
    // first call that finds none.
    if (g_manager)
        return *g_manager;
    // Tested before the static object is made, because its flavour members copy the format names
    // while it is being constructed.
    requireIdentity();
    static TOleTransferManager manager;
    return manager;
}

// The addresses are stored, so flavour and class must outlive the manager. The order of binding
// counts: where two flavours read the same type the earlier is found, and for a flavour bound to
// two classes BoundClass gives the first.
void TOleTransferManager::AddFlavor(TDataFlavor& flavor, const TDrawObjClass& cls)
{
    // Binding the kinds again (another main window in the same process) adds nothing.
    for (const auto& entry : m_registered)
        if (entry.flavor == &flavor && entry.cls == &cls)
            return;
    m_registered.push_back({&flavor, &cls});
}

// Called from the send object's destructor, so the live list holds no address of a destroyed
// object.
void TOleTransferManager::RemoveSendObject(TSendDataObject* object)
{
    m_live.erase(std::remove(m_live.begin(), m_live.end(), object), m_live.end());
}

// Compares addresses and never follows them, so a null pointer is simply answered with false.
bool TOleTransferManager::IsLive(const TSendDataObject* object) const
{
    return std::find(m_live.begin(), m_live.end(), object) != m_live.end();
}

// Null is the answer for an unregistered flavour and for the private format alike, so ReadFlavor
// deals with the private format before it asks.
const TDrawObjClass* TOleTransferManager::BoundClass(const TDataFlavor& flavor) const
{
    for (const Registration& r : m_registered)
        if (r.flavor == &flavor)
            return r.cls;
    return nullptr;
}

// The offered types form the outer loop, so the source's order of preference beats the order of
// binding. If PNG is offered before text, the bitmap flavour is found even when text was bound
// first.
TDataFlavor* TOleTransferManager::FindFlavor(const QStringList& formats) const
{
    for (const QString& mime : formats)
        for (const Registration& r : m_registered)
            if (r.flavor->Reads(mime))
                return r.flavor;
    return nullptr;
}

TDataFlavor* TOleTransferManager::FindFlavor(const QMimeData& data) const
{
    return FindFlavor(data.formats());
}

// Asks only for the names of the types and not for the data, so the test does not make the owner
// of the clipboard render anything.
bool TOleTransferManager::CanPaste() const
{
    return FindFlavor(ClipboardPort::instance().offeredFormats()) != nullptr;
}

bool TOleTransferManager::CanAccept(const QMimeData& data) const
{
    return FindFlavor(data) != nullptr;
}

// Decodes with the given flavour and builds the objects. Failures caught here are shown to the
// user and answered with nothing, so a caller need not report them again.
std::optional<TTransferResult> TOleTransferManager::ReadFlavor(const QMimeData& data, TDataFlavor& flavor)
{
    try {
        TTransferResult result;
        // This format can bring any number of finished objects and needs no class to build them.
        // It has to be handled before the class lookup, which would find none and raise an error.
        if (&flavor == &m_jxFormat) {
            auto list = flavor.LoadFromDataObject(data);
            auto* objects = dynamic_cast<TDrawObjListData*>(list.get());
            if (!objects)
                throw Exception(TransferTexts::programError());
            result.objects = std::move(objects->objects);
            result.fromPrivateFormat = true;
            return result;
        }
        const TDrawObjClass* cls = BoundClass(flavor);
        if (!cls)
            throw Exception(TransferTexts::noBoundClass());
        std::unique_ptr<TFlavorData> read = flavor.LoadFromDataObject(data);
        if (const auto* text = dynamic_cast<const TStringListData*>(read.get()); text && !text->leftOut.isEmpty()) {
            // Text is pasted with what it can keep, and the user is told what it could not;
            // when nothing is left there is nothing to paste.
            const bool nothingKept = std::all_of(text->lines.begin(), text->lines.end(),
                                                 [](const Cp932String& line) { return line.isEmpty(); });
            if (nothingKept)
                throw Exception(TransferTexts::charactersLeftOut(text->leftOut));
            UserPrompts::instance().messageBox(TransferTexts::charactersLeftOut(text->leftOut), UserPrompts::caption(),
                                               UserPrompts::Ok, UserPrompts::NoIcon);
        }
        // The bound class makes an empty object, which is then given the decoded data along with
        // the flavour that tells it how to read that data.
        std::unique_ptr<TDrawObject> object = cls->create();
        object->SetFlavorObject(flavor, std::move(read));
        result.objects.push_back(std::move(object));
        return result;
    } catch (const Exception& e) {
        UserPrompts::instance().messageBox(e.message(), UserPrompts::caption(), UserPrompts::Ok, UserPrompts::NoIcon);
    } catch (const std::bad_alloc&) {
        UserPrompts::instance().messageBox(StreamTexts::outOfMemory(), UserPrompts::caption(), UserPrompts::Ok,
                                           UserPrompts::NoIcon);
    }
    return std::nullopt;
}

// Data that no flavour reads is passed over without a message; a message comes only when a
// matching flavour fails to load it.
std::optional<TTransferResult> TOleTransferManager::ReadDataObject(const QMimeData& data)
{
    TDataFlavor* flavor = FindFlavor(data);
    return flavor ? ReadFlavor(data, *flavor) : std::nullopt;
}

std::optional<TTransferResult> TOleTransferManager::Paste()
{
    const QMimeData* data = ClipboardPort::instance().data();
    return data ? ReadDataObject(*data) : std::nullopt;
}

namespace {
// The type name an object descriptor carries, read with every offset checked.
QString descriptorTypeName(const QByteArray& d)
{
    // The fixed part must be complete, because the offset of the type name is read from position
    // 44 within it.
    if (d.size() < 52)
        return {};
    const quint32 offset = qFromLittleEndian<quint32>(d.constData() + 44);
    // An offset into the fixed part or past the end gives an empty name, and PasteEntries then
    // uses its general wording.
    if (offset < 52 || offset >= quint32(d.size()))
        return {};
    QString name;
    // Both bytes of a unit must lie inside the data. A name without a terminator ends with the
    // data, and a single byte left over is ignored.
    for (qsizetype at = offset; at + 1 < d.size(); at += 2) {
        const char16_t c = qFromLittleEndian<quint16>(d.constData() + at);
        if (c == 0)
            break;
        name += QChar(c);
    }
    return name;
}
} // namespace

std::vector<TPasteEntry> TOleTransferManager::PasteEntries(const QMimeData& data) const
{
    // The embedding flavours show the object's type name in place of "%s".
    QString typeName = descriptorTypeName(data.data(privateMime(m_descriptor.FormatName())));
    // A missing descriptor arrives as an empty array and so ends here as well, as does a
    // descriptor whose type name is empty.
    if (typeName.isEmpty())
        typeName = QStringLiteral("OLEオブジェクト");
    std::vector<TPasteEntry> entries;
    for (const QString& mime : data.formats()) {
        // The types are looked up one at a time, so each flavour present gets its entry and the
        // list follows the source's order.
        TDataFlavor* flavor = FindFlavor(QStringList{mime});
        if (!flavor || flavor->PasteName().isEmpty())
            continue;
        // One entry per flavour, where the data carries it in several types.
        if (std::any_of(entries.begin(), entries.end(), [flavor](const TPasteEntry& e) { return e.flavor == flavor; }))
            continue;
        QString name = flavor->PasteName(), result = flavor->ResultText();
        if (dynamic_cast<TEmbeddedFlavorTemplate*>(flavor)) {
            name.replace(QStringLiteral("%s"), typeName);
            result.replace(QStringLiteral("%s"), typeName);
        }
        entries.push_back({flavor, name, result});
    }
    return entries;
}

// The chooser gets the entries and answers with an index, as the dialog does. Setting an empty one
// brings the dialog back.
void TOleTransferManager::SetPasteSpecialChooser(TPasteSpecialChooser chooser)
{
    m_chooser = std::move(chooser);
}

std::optional<TTransferResult> TOleTransferManager::PasteSpecial()
{
    if (!CanPaste())
        return std::nullopt;
    const QMimeData* data = ClipboardPort::instance().data();
    if (!data)
        return std::nullopt;
    const std::vector<TPasteEntry> entries = PasteEntries(*data);
    if (entries.empty())
        return std::nullopt;
    const int chosen = m_chooser ? m_chooser(entries) : RunPasteSpecialDialog(entries);
    // Any index outside the list counts as a cancelled choice.
    if (chosen < 0 || chosen >= int(entries.size()))
        return std::nullopt;
    // The dialog may have run the event loop: ask for the clipboard's data again.
    data = ClipboardPort::instance().data();
    // The chosen entry points to a registered flavour and not into the old data, so it is still
    // valid if the clipboard has changed. When the new data lacks the chosen type, the flavour
    // raises its error and ReadFlavor shows it.
    return data ? ReadFlavor(*data, *entries[size_t(chosen)].flavor) : std::nullopt;
}

// The result is a bare pointer made with new, so the caller is answerable for it until it is
// handed on, as CopyToClipboard does at once.
OfferedMimeData* TOleTransferManager::MakeSendData(std::vector<std::unique_ptr<TDrawObject>> objects,
                                                   const TCoordSystem& system)
{
    return new OfferedMimeData(std::make_shared<TSendDataObject>(std::move(objects), system));
}

void TOleTransferManager::CopyToClipboard(std::vector<std::unique_ptr<TDrawObject>> objects, const TCoordSystem& system)
{
    ClipboardPort::instance().setData(MakeSendData(std::move(objects), system));
}

// Asks whether our copy should stay available on the clipboard. False comes back only for Cancel
// and tells the caller to stop; with No the clipboard is left as it is and the answer is still
// true.
bool TOleTransferManager::FlushClipboard()
{
    ClipboardPort& port = ClipboardPort::instance();
    const QMimeData* current = port.data();
    const auto* offered = qobject_cast<const OfferedMimeData*>(current);
    // The data must be an offer of this program, still be the clipboard's current content, and
    // come from a live send object. If one of these fails there is nothing of ours to keep, and no
    // question is asked.
    const bool ours = offered && port.isCurrent(current) && IsLive(dynamic_cast<TSendDataObject*>(offered->source()));
    if (!ours)
        return true;
    const int answer = UserPrompts::instance().messageBox(TransferTexts::flushQuestion(ProductTitle), UserPrompts::caption(),
                                                          UserPrompts::YesNoCancel, UserPrompts::Question);
    if (answer == UserPrompts::IdCancel)
        return false;
    // Another program may have taken the clipboard while the question was open, so this is asked
    // again before flushing.
    if (answer == UserPrompts::IdYes && port.isCurrent(current))
        port.flush();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Illustrations

void IllustGetDataFlavors(const I_Illust& illust, std::vector<TDataFlavor*>& flavors)
{
    TOleTransferManager& manager = OleTransferManager();
    const quint8 type = illust.GetImageType();
    // Both kinds go through the enhanced flavour, which itself adds the Windows type when the
    // picture it gets is a Windows metafile.
    if (type == ImageTypeWMF || type == ImageTypeEMF) {
        flavors.push_back(&manager.EnhMetafileFlavor());
    } else if (type >= ImageTypeBMP && type <= ImageTypeTIFF) {
        // The range test depends on the numbers of the bitmap image types lying together from BMP
        // to TIFF; a new type numbered outside that range would offer nothing. DIB comes first and
        // is therefore offered before PNG.
        flavors.push_back(&manager.DIBFlavor());
        flavors.push_back(&manager.BitmapFlavor());
    }
}

std::unique_ptr<TFlavorData> IllustRenderFlavor(const I_Illust& illust, TDataFlavor& flavor, bool& done)
{
    // Stays false on each path that returns null: no picture, a flavour not handled here, or a
    // failed conversion. It becomes true only once the picture has been converted.
    done = false;
    TOleTransferManager& manager = OleTransferManager();
    THyperGraphic* picture = illust.Picture();
    if (!picture)
        return nullptr;
    try {
        std::unique_ptr<Graphic> graphic;
        if (&flavor == &manager.BitmapFlavor() || &flavor == &manager.DIBFlavor()) {
            auto bitmap = std::make_unique<THyperBitmap>();
            // Assign converts from whatever kind the picture is. When it cannot, it raises an
            // exception, which the handler below turns into "not available".
            bitmap->Assign(*picture);
            graphic = std::move(bitmap);
        } else if (&flavor == &manager.EnhMetafileFlavor()) {
            auto metafile = std::make_unique<THyperMetafile>();
            metafile->Assign(*picture);
            graphic = std::move(metafile);
        } else {
            return nullptr;
        }
        done = true;
        return std::make_unique<TGraphicData>(std::move(graphic));
    } catch (const Exception&) {
        // A picture that cannot be had in this flavour is simply not offered in it.
        return nullptr;
    }
}

int IllustAcceptGraphic(I_Illust& illust, TDataFlavor&, std::unique_ptr<Graphic>& graphic)
{
    // The illustration is given a reference and not the pointer, so ownership stays here and the
    // graphic is released afterwards in every case. Without a graphic the illustration is left
    // unchanged.
    if (graphic)
        illust.AssignGraphic(*graphic);
    graphic.reset();
    return 0;
}
