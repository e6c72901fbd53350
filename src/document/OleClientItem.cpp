#include "document/OleClientItem.h"

#include "Hyper/HyperMetafile.h"
#include "Hyper/PictureFactory.h"
#include "base/ProgramIdentity.h"
#include "base/StreamPrimitives.h"
#include "document/CompoundFile.h"
#include "platform/Canvas.h"
#include "platform/ClipboardPort.h"
#include "platform/Cp932.h"
#include "platform/MetafileGraphic.h"

#include <QDesktopServices>
#include <QDir>
#include <QMimeData>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>
#include <QtEndian>

#include <cstdlib>
#include <limits>

namespace {

constexpr quint32 BdocMagic = 0x434F4442; // "BDOC"
constexpr quint32 AspectContent = 1;
constexpr quint32 FormatMetafilePict = 3;
constexpr quint32 FormatDib = 8;
constexpr quint32 FormatEnhMetafile = 14;

// A cursor over bytes from another program: every read is checked against what is there.
class Reader {
public:
    explicit Reader(const QByteArray& bytes) : m_bytes(bytes) {}
    bool u32(quint32& out)
    {
        if (left() < 4)
            return false;
        out = qFromLittleEndian<quint32>(m_bytes.constData() + m_pos);
        m_pos += 4;
        return true;
    }
    bool u16(quint16& out)
    {
        if (left() < 2)
            return false;
        out = qFromLittleEndian<quint16>(m_bytes.constData() + m_pos);
        m_pos += 2;
        return true;
    }
    bool take(qint64 n, QByteArray& out)
    {
        if (n < 0 || n > left())
            return false;
        out = m_bytes.mid(m_pos, n);
        m_pos += n;
        return true;
    }
    bool skip(qint64 n)
    {
        if (n < 0 || n > left())
            return false;
        m_pos += n;
        return true;
    }
    // Text up to and without a NUL byte, which is consumed.
    bool cString(QByteArray& out)
    {
        const qsizetype end = m_bytes.indexOf('\0', m_pos);
        if (end < 0)
            return false;
        out = m_bytes.mid(m_pos, end - m_pos);
        m_pos = end + 1;
        return true;
    }
    // A 32-bit length (NUL included) and that many bytes of ANSI text.
    bool lengthPrefixed(QByteArray& out)
    {
        quint32 n = 0;
        if (!u32(n) || !take(n, out))
            return false;
        const qsizetype nul = out.indexOf('\0');
        if (nul >= 0)
            out.truncate(nul);
        return true;
    }
    qint64 left() const { return m_bytes.size() - m_pos; }

private:
    const QByteArray& m_bytes;
    qint64 m_pos = 0;
};

// A clipboard format written as a marker: 0 none, -1 or -2 a standard format number, any
// other value the length of a registered format's name.
bool readClipboardFormat(Reader& r, quint32& standard, QByteArray& name)
{
    quint32 marker = 0;
    if (!r.u32(marker))
        return false;
    standard = 0;
    if (marker == 0)
        return true;
    if (marker == 0xFFFFFFFF || marker == 0xFFFFFFFE)
        return r.u32(standard);
    return r.take(marker, name);
}

// A packed device-independent bitmap as a BMP file, for the picture classes.
std::optional<QByteArray> dibToBmpFile(const QByteArray& dib)
{
    Reader r(dib);
    quint32 headerSize = 0;
    if (!r.u32(headerSize) || headerSize < 12 || headerSize > quint32(dib.size()))
        return std::nullopt;
    qint64 tableBytes = 0;
    if (headerSize == 12) {
        const quint16 bits = qFromLittleEndian<quint16>(dib.constData() + 10);
        tableBytes = bits <= 8 ? (qint64(1) << bits) * 3 : 0;
    } else {
        if (headerSize < 40)
            return std::nullopt;
        const quint16 bits = qFromLittleEndian<quint16>(dib.constData() + 14);
        const quint32 compression = qFromLittleEndian<quint32>(dib.constData() + 16);
        const quint32 used = qFromLittleEndian<quint32>(dib.constData() + 32);
        const qint64 colours = used ? qint64(used) : (bits <= 8 ? qint64(1) << bits : 0);
        tableBytes = colours * 4;
        if (headerSize == 40 && compression == 3)
            tableBytes += 12;
        else if (headerSize == 40 && compression == 6)
            tableBytes += 16;
    }
    const qint64 offBits = 14 + qint64(headerSize) + tableBytes;
    if (offBits - 14 > dib.size())
        return std::nullopt;
    QByteArray file(14, '\0');
    file[0] = 'B';
    file[1] = 'M';
    qToLittleEndian<quint32>(quint32(14 + dib.size()), file.data() + 2);
    qToLittleEndian<quint32>(quint32(offBits), file.data() + 10);
    return file + dib;
}

bool isEnhancedMetafile(const QByteArray& bytes)
{
    return bytes.size() >= 44 && qFromLittleEndian<quint32>(bytes.constData()) == 1 &&
           bytes.mid(40, 4) == QByteArrayLiteral(" EMF");
}

struct Presentation {
    quint32 format = 0;
    quint32 aspect = 0;
    qint32 width = 0, height = 0;
    QByteArray data;
};

// One presentation stream: format, target device, aspect, index, advise flags, a reserved
// word, the extent in 0.01 mm, then the sized data.
std::optional<Presentation> readPresentation(const QByteArray& bytes)
{
    Reader r(bytes);
    Presentation p;
    QByteArray formatName;
    quint32 deviceSize = 0, lindex = 0, advf = 0, reserved = 0, width = 0, height = 0, size = 0;
    if (!readClipboardFormat(r, p.format, formatName) || !r.u32(deviceSize))
        return std::nullopt;
    // The target device's size counts its own four bytes.
    if (deviceSize >= 4 && !r.skip(qint64(deviceSize) - 4))
        return std::nullopt;
    if (!r.u32(p.aspect) || !r.u32(lindex) || !r.u32(advf) || !r.u32(reserved) || !r.u32(width) || !r.u32(height) ||
        !r.u32(size) || !r.take(size, p.data))
        return std::nullopt;
    p.width = qint32(width);
    p.height = qint32(height);
    return p;
}

std::shared_ptr<THyperGraphic> presentationPicture(const Presentation& p)
{
    try {
        if (isEnhancedMetafile(p.data) || p.format == FormatEnhMetafile) {
            MemoryStream stream(p.data);
            return HyperGraphicFactory::CreateFromStream(stream);
        }
        if (p.format == FormatMetafilePict) {
            auto picture = std::make_shared<THyperMetafile>();
            picture->Assign(MetafileGraphic(Metafile::fromWindowsBits(p.data, p.width, p.height)));
            return picture;
        }
        if (p.format == FormatDib) {
            const auto file = dibToBmpFile(p.data);
            if (!file)
                return nullptr;
            MemoryStream stream(*file);
            return HyperGraphicFactory::CreateFromStream(stream);
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        // A damaged picture is shown as the placeholder.
    }
    return nullptr;
}

TDocumentOpener& documentOpener()
{
    static TDocumentOpener opener = [](const QString& path) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };
    return opener;
}

} // namespace

TOleObjectView ReadOleObjectView(const CompoundFile& file, quint32 aspect)
{
    TOleObjectView view;
    view.classId = file.rootClassId();
    if (const auto compObj = file.readRootStream(QString(QChar(1)) + QStringLiteral("CompObj"))) {
        Reader r(*compObj);
        QByteArray userType, formatName, progId;
        quint32 format = 0;
        if (r.skip(28) && r.lengthPrefixed(userType)) {
            view.userType = Cp932::decode(userType);
            if (readClipboardFormat(r, format, formatName) && r.lengthPrefixed(progId))
                view.progId = QString::fromLatin1(progId);
        }
    }
    // Presentation streams "\2OlePres000" to "\2OlePres999": the first usable one of the draw
    // aspect, else the first usable one of any aspect.
    std::optional<Presentation> chosen;
    std::shared_ptr<THyperGraphic> chosenPicture;
    for (const QString& name : file.rootStreamNames()) {
        if (!name.startsWith(QStringLiteral("\x02OlePres"), Qt::CaseInsensitive))
            continue;
        const auto bytes = file.readRootStream(name);
        const auto p = bytes ? readPresentation(*bytes) : std::nullopt;
        if (!p)
            continue;
        if (chosen && (chosen->aspect == aspect || p->aspect != aspect))
            continue;
        if (auto picture = presentationPicture(*p)) {
            chosen = p;
            chosenPicture = std::move(picture);
        }
    }
    if (chosen) {
        view.picture = std::move(chosenPicture);
        // The extent is never negative; a metafile may store it with a sign. A magnitude no
        // 32-bit length holds (that of the most negative number) is no extent at all: the
        // object then gives none.
        const qint64 width = std::abs(qint64(chosen->width));
        const qint64 height = std::abs(qint64(chosen->height));
        if (width <= std::numeric_limits<qint32>::max() && height <= std::numeric_limits<qint32>::max()) {
            view.extentWidth = qint32(width);
            view.extentHeight = qint32(height);
        }
    }
    return view;
}

std::optional<TExtractedDocument> ExtractOleDocument(const CompoundFile& file, const QString& progId)
{
    // An Office Open XML document keeps its package whole.
    if (const auto package = file.readRootStream(QStringLiteral("Package")); package && package->startsWith("PK")) {
        QString ext = QStringLiteral("zip");
        if (package->contains("word/"))
            ext = QStringLiteral("docx");
        else if (package->contains("xl/"))
            ext = QStringLiteral("xlsx");
        else if (package->contains("ppt/"))
            ext = QStringLiteral("pptx");
        return TExtractedDocument{ext, *package};
    }
    if (const auto contents = file.readRootStream(QStringLiteral("CONTENTS")); contents && contents->startsWith("%PDF"))
        return TExtractedDocument{QStringLiteral("pdf"), *contents};
    // A packaged file: size, a word, the label, the original path, two words, the temporary
    // path with its length, then the file's bytes with their length.
    if (const auto native = file.readRootStream(QStringLiteral("\x01Ole10Native"))) {
        Reader r(*native);
        quint32 total = 0, tempLength = 0, dataLength = 0;
        quint16 kind = 0, w1 = 0, w2 = 0;
        QByteArray label, path, temp, data;
        if (r.u32(total) && r.u16(kind) && r.cString(label) && r.cString(path) && r.u16(w1) && r.u16(w2) &&
            r.u32(tempLength) && r.take(tempLength, temp) && r.u32(dataLength) && r.take(dataLength, data)) {
            const QString name = Cp932::decode(label);
            const int dot = name.lastIndexOf(QLatin1Char('.'));
            if (dot > 0 && dot + 1 < name.size())
                return TExtractedDocument{name.mid(dot + 1).toLower(), data};
        }
    }
    // Office documents of the older formats are compound files themselves.
    const struct {
        const char* prefix;
        const char* ext;
    } wholeFiles[] = {{"Word.Document", "doc"}, {"Excel.Sheet", "xls"}, {"Excel.Chart", "xls"},
                      {"PowerPoint.Show", "ppt"}, {"PowerPoint.Slide", "ppt"}};
    for (const auto& w : wholeFiles)
        if (progId.startsWith(QLatin1String(w.prefix), Qt::CaseInsensitive))
            return TExtractedDocument{QString::fromLatin1(w.ext), QByteArray()};
    return std::nullopt;
}

void SetOleDocumentOpener(TDocumentOpener opener)
{
    documentOpener() = opener ? std::move(opener) : [](const QString& path) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };
}

// ---------------------------------------------------------------------------------------------

TOleClientItemObject::TOleClientItemObject() = default;
TOleClientItemObject::~TOleClientItemObject() = default;

std::shared_ptr<I_OleClientItem> NewOleClientItemObject()
{
    return std::make_shared<TOleClientItemObject>();
}

void TOleClientItemObject::Destroy()
{
    const bool had = !m_storage.isEmpty();
    m_storage.clear();
    m_aspect = AspectContent;
    m_view = TOleObjectView();
    m_document.reset();
    m_verbs.clear();
    if (had)
        ViewChanged();
}

void TOleClientItemObject::ViewChanged()
{
    // A handler may unregister itself: call a copy of the list.
    const std::vector<Handler> handlers = m_handlers;
    for (const Handler& h : handlers)
        h.callback(*this);
}

void TOleClientItemObject::TakeStorage(const QByteArray& storage, quint32 aspect)
{
    Destroy();
    const CompoundFile file = CompoundFile::parse(storage);
    TOleObjectView view = ReadOleObjectView(file, aspect);
    auto document = ExtractOleDocument(file, view.progId);
    if (document && document->bytes.isEmpty())
        document->bytes = storage;
    m_storage = storage;
    m_aspect = aspect;
    m_view = std::move(view);
    m_document = std::move(document);
    ViewChanged();
}

void TOleClientItemObject::Draw(Canvas& canvas, const TRect& rect, const TRect& visible, quint8 flags, const Region*)
{
    if (rect.isEmpty())
        return;
    canvas.save();
    if (!(flags & 1)) {
        canvas.setBrush(CanvasBrush{0xFFFFFF, BrushStyle::Solid, QImage()});
        canvas.fillRect(rect);
    }
    if (m_view.picture) {
        // The white background, when wanted, is already there: a metafile draws over what
        // is below; a bitmap covers its rectangle.
        m_view.picture->SetTransparent(m_view.picture->GetImageType() <= ImageTypeEMF);
        m_view.picture->DrawClipped(canvas, rect, visible);
    } else if (!m_storage.isEmpty()) {
        // A neutral frame naming the object's type.
        canvas.intersectClipRect(rect);
        canvas.setBrush(CanvasBrush{0x808080, BrushStyle::Solid, QImage()});
        canvas.frameRect(rect);
        const QString name = m_view.userType.isEmpty() ? QStringLiteral("OLE") : m_view.userType;
        CanvasFont font;
        font.height = -qBound(8, rect.height() / 4, 16);
        font.color = 0x404040;
        canvas.setFont(font);
        canvas.setBrush(CanvasBrush{0xFFFFFF, BrushStyle::Clear, QImage()});
        const QSize extent = canvas.textExtent(name);
        canvas.textOut(rect.left + (rect.width() - extent.width()) / 2, rect.top + (rect.height() - extent.height()) / 2,
                       name);
    }
    canvas.restore();
}

const std::vector<TOleVerb>& TOleClientItemObject::GetVerbs()
{
    if (m_verbs.empty() && m_document)
        m_verbs.push_back({OleTexts::openVerb(), 0, 0});
    return m_verbs;
}

void TOleClientItemObject::GetExtent(qint32& width, qint32& height) const
{
    width = m_view.extentWidth;
    height = m_view.extentHeight;
}

void TOleClientItemObject::DoVerb(int index)
{
    if (m_storage.isEmpty())
        throw EOleError(OleTexts::emptyContainer());
    int verb = index;
    if (index > 0) {
        const auto& verbs = GetVerbs();
        if (index >= int(verbs.size()))
            throw EOleError(OleTexts::invalidVerb());
        verb = verbs[size_t(index)].verb;
    } else if (index == -65536) {
        verb = 0;
    }
    // Hiding (-3) has nothing to hide; every other verb shows the object, which here means
    // opening its document.
    if (verb == -3)
        return;
    OpenForEditing();
}

void TOleClientItemObject::OpenForEditing()
{
    if (!m_document)
        throw EOleError(OleTexts::noProgram());
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    QTemporaryFile file(QDir(folder).filePath(QStringLiteral("vrel-object-XXXXXX.") + m_document->extension));
    // The desktop's program reads the file after we have gone on; it stays.
    file.setAutoRemove(false);
    if (!file.open() || file.write(m_document->bytes) != m_document->bytes.size()) {
        file.remove();
        throw EOleError(OleTexts::cannotUse());
    }
    file.close();
    if (!documentOpener()(file.fileName())) {
        file.remove();
        throw EOleError(OleTexts::noProgram());
    }
}

void TOleClientItemObject::GetDescriptorInfo(QByteArray& classId, quint32& miscStatus, QString& typeName) const
{
    classId = m_view.classId.isEmpty() ? QByteArray(16, '\0') : m_view.classId;
    miscStatus = 0;
    typeName = m_view.userType;
}

bool TOleClientItemObject::InsertObjectDialog()
{
    throw EOleError(OleTexts::cannotCreate());
}

void TOleClientItemObject::CreateFromFile(const QString&, bool)
{
    throw EOleError(OleTexts::cannotCreate());
}

void TOleClientItemObject::CreateFromData(const QMimeData& data)
{
    const QString mime = ClipboardFormats::privateMimeType(ProductCode, EmbeddedObjectFormatName());
    if (!data.hasFormat(mime))
        throw EOleError(OleTexts::cannotCreate());
    const QByteArray storage = data.data(mime);
    if (!CompoundFile::hasSignature(storage))
        throw EOleError(OleTexts::cannotCreate());
    TakeStorage(storage, AspectContent);
}

void TOleClientItemObject::SaveToStream(ByteStream& stream)
{
    if (m_storage.isEmpty())
        throw EOleError(OleTexts::emptyContainer());
    WriteInteger(stream, qint32(BdocMagic));
    WriteInteger(stream, qint32(m_aspect));
    WriteInteger(stream, qint32(m_storage.size()));
    stream.write(m_storage);
}

void TOleClientItemObject::LoadFromStream(ByteStream& stream)
{
    Destroy();
    const quint32 magic = quint32(ReadInteger(stream));
    const quint32 aspect = quint32(ReadInteger(stream));
    const quint32 length = quint32(ReadInteger(stream));
    if (magic != BdocMagic)
        throw EOleError(OleTexts::invalidStream());
    // The length is checked against the bytes that are there before anything is allocated.
    if (qint64(length) > stream.remaining())
        throw EOleError(OleTexts::invalidStream());
    const QByteArray storage = stream.readBytes(qint64(length));
    TakeStorage(storage, aspect);
}

QByteArray TOleClientItemObject::SaveToStgMedium(const QString& format, bool allowed)
{
    if (!allowed || format != EmbeddedObjectFormatName() || m_storage.isEmpty())
        throw EOleClientException(OleTexts::saveToStgMedium());
    return m_storage;
}

void TOleClientItemObject::RegisterUpdateViewHandler(const void* key, std::function<void(I_OleClientItem&)> handler)
{
    m_handlers.insert(m_handlers.begin(), Handler{key, std::move(handler)});
}

void TOleClientItemObject::UnRegisterUpdateViewHandler(const void* key)
{
    const auto it = std::find_if(m_handlers.begin(), m_handlers.end(), [key](const Handler& h) { return h.key == key; });
    if (it == m_handlers.end())
        throw EOleClientException(OleTexts::unregisterHandler());
    m_handlers.erase(it);
}

std::shared_ptr<I_OleClientItem> TOleClientItemObject::Clone()
{
    MemoryStream stream;
    SaveToStream(stream);
    stream.seek(0);
    auto copy = std::make_shared<TOleClientItemObject>();
    copy->LoadFromStream(stream);
    return copy;
}
