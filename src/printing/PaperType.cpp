#include "printing/PaperType.h"

#include "base/GraphicsOpe.h"
#include "base/StreamPrimitives.h"
#include "platform/Canvas.h"
#include "printing/CropMarks.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <utility>

namespace {

constexpr int FlagBit = 0x10;
constexpr int ClassIdMask = 0x0F;

// A length worked out in 64 bits, kept within the stored 32-bit range.
qint32 saturated(qint64 value)
{
    return qint32(std::clamp<qint64>(value, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

// A stored length refused unless it lies within the limit.
void checkLength(qint32 value, qint32 lowest)
{
    if (value < lowest || value > MaxPaperLength)
        throw EDataFileException(DataTexts::invalidData());
}

// A length in 1/100 mm as millimetres.
float mm(qint32 value)
{
    return float(value / 100.0L);
}

// A rectangle in 1/100 mm on a canvas: each edge scaled, rounded and moved by the origin.
DeviceRect scaledRect(qint32 left, qint32 top, qint32 right, qint32 bottom, QPoint origin, TFloatPoint scale)
{
    auto sx = [&](qint32 v) { return RoundToInt32(static_cast<long double>(v) * scale.x) + origin.x(); };
    auto sy = [&](qint32 v) { return RoundToInt32(static_cast<long double>(v) * scale.y) + origin.y(); };
    return {sx(left), sy(top), sx(right), sy(bottom)};
}

void setFramePen(Canvas& canvas, PenStyle style)
{
    CanvasPen pen;
    pen.color = 0;
    pen.style = style;
    pen.mode = PenMode::Copy;
    canvas.setPen(pen);
    CanvasBrush brush = canvas.brush();
    brush.style = BrushStyle::Clear;
    canvas.setBrush(brush);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TPaperType

void TPaperType::DrawLabelFrames(Canvas& canvas, QPoint origin, bool landscape, TFloatPoint scale) const
{
    for (int i = 0; i < GetLabelCount(); ++i) {
        TLabelGeometry g;
        GetLabelGeometry(i, landscape, g, false);
        setFramePen(canvas, PenStyle::Dot);
        canvas.rectangle(scaledRect(g.x + g.left, g.y + g.top, g.x + g.width - g.right, g.y + g.height - g.bottom,
                                    origin, scale));
        setFramePen(canvas, PenStyle::Solid);
        canvas.rectangle(scaledRect(g.x + g.insetX, g.y + g.insetY, g.x + g.width - g.insetX,
                                    g.y + g.height - g.insetY, origin, scale));
    }
}

void TPaperType::AddCropMarks(I_GraphicsCanvas&, bool, TFloatPoint, bool) const
{
}

void TPaperType::AddPrintFrames(I_GraphicsCanvas& recorder, bool landscape, TFloatPoint origin, bool mirrored) const
{
    for (int i = 0; i < GetLabelCount(); ++i) {
        TLabelGeometry g;
        GetLabelGeometry(i, landscape, g, mirrored);
        TFloatRect box{mm(g.x), mm(g.y), mm(g.x + g.width), mm(g.y + g.height)};
        OffsetFloatRect(box, origin.x, origin.y);
        recorder.addElement(std::make_unique<TPrintFrameElement>(box));
    }
}

void TPaperType::Assign(const TPaperType& other)
{
    PaperName = other.PaperName;
    Group = other.Group;
    Size = other.Size;
    Flag = other.Flag;
}

void TPaperType::WriteToStream(ByteStream& stream) const
{
    int id = PaperManager().PaperTypeToNumber(*this);
    if (Flag)
        id |= FlagBit;
    WriteInteger(stream, id);
    WriteString(stream, PaperName);
    WriteString(stream, Group);
    Size.SaveToStream(stream);
}

void TPaperType::ReadFromStream(ByteStream& stream)
{
    PaperName = ReadString(stream);
    Group = ReadString(stream);
    TCoordPoint size;
    size.LoadFromStream(stream);
    // No paper is wider or longer than the limit; such a size comes only from a damaged file.
    checkLength(size.GetX().GetValue(), 0);
    checkLength(size.GetY().GetValue(), 0);
    Size = size;
}

bool TPaperType::Equals(const TPaperType& other) const
{
    return PaperName == other.PaperName && Group == other.Group && Size.IsEqual(other.Size);
}

std::unique_ptr<TPaperType> TPaperType::Clone() const
{
    std::unique_ptr<TPaperType> copy = Create();
    copy->Assign(*this);
    return copy;
}

void TPaperType::TurnGeometry(TLabelGeometry& g, bool landscape, bool mirrored) const
{
    const qint64 paperWidth = Size.GetX().GetValue();
    const qint64 paperHeight = Size.GetY().GetValue();
    if (landscape) {
        const TLabelGeometry old = g;
        g.x = old.y;
        g.y = saturated(paperWidth - old.width - old.x);
        g.width = old.height;
        g.height = old.width;
        g.insetX = old.insetY;
        g.insetY = old.insetX;
        g.left = old.top;
        g.top = old.right;
        g.right = old.bottom;
        g.bottom = old.left;
    }
    if (mirrored) {
        const qint64 across = landscape ? paperHeight : paperWidth;
        g.x = saturated(across - g.width - g.x);
        std::swap(g.left, g.right);
    }
}

// ---------------------------------------------------------------------------------------------
// TOnePaperType

std::unique_ptr<TPaperType> TOnePaperType::Create() const
{
    return std::make_unique<TOnePaperType>();
}

void TOnePaperType::Assign(const TPaperType& other)
{
    const auto* one = dynamic_cast<const TOnePaperType*>(&other);
    if (!one)
        throw EPaperDefException(QStringLiteral("TOnePaperType.Assign"));
    TPaperType::Assign(other);
    PrintableRect = one->PrintableRect;
}

void TOnePaperType::GetLabelGeometry(int index, bool landscape, TLabelGeometry& geometry, bool mirrored) const
{
    if (index != 0)
        throw EPaperDefException(QStringLiteral("TOnePaperType.GetLabelGeometry"));
    geometry = TLabelGeometry{};
    geometry.width = Size.GetX().GetValue();
    geometry.height = Size.GetY().GetValue();
    TurnGeometry(geometry, landscape, mirrored);
}

void TOnePaperType::WriteToStream(ByteStream& stream) const
{
    TPaperType::WriteToStream(stream);
    WriteReservedWord(stream);
    PrintableRect.SaveToStream(stream);
}

void TOnePaperType::ReadFromStream(ByteStream& stream)
{
    TPaperType::ReadFromStream(stream);
    ReadReservedWord(stream);
    TCoordRect printable;
    printable.LoadFromStream(stream);
    // The card may reach past the paper's edges, but not beyond the limit either way.
    for (const qint32 v : {printable.GetLeft().GetValue(), printable.GetTop().GetValue(),
                           printable.GetRight().GetValue(), printable.GetBottom().GetValue()})
        checkLength(v, -MaxPaperLength);
    PrintableRect = printable;
}

bool TOnePaperType::Equals(const TPaperType& other) const
{
    const auto* one = dynamic_cast<const TOnePaperType*>(&other);
    return one && typeid(other) == typeid(*this) && TPaperType::Equals(other)
           && PrintableRect.IsEqual(one->PrintableRect);
}

void TOnePaperType::DrawLabelFrames(Canvas& canvas, QPoint origin, bool landscape, TFloatPoint scale) const
{
    const TCoordRect r = GetTurnedPrintableRect(landscape, false);
    setFramePen(canvas, PenStyle::Solid);
    canvas.rectangle(scaledRect(r.GetLeft().GetValue(), r.GetTop().GetValue(), r.GetRight().GetValue(),
                                r.GetBottom().GetValue(), origin, scale));
}

void TOnePaperType::AddCropMarks(I_GraphicsCanvas& recorder, bool landscape, TFloatPoint origin, bool mirrored) const
{
    const TCoordRect r = GetTurnedPrintableRect(landscape, mirrored);
    const qint32 left = r.GetLeft().GetValue();
    const qint32 top = r.GetTop().GetValue();
    AddTomboElement(recorder, {mm(left) + origin.x, mm(top) + origin.y},
                    {mm(r.GetRight().GetValue() - left), mm(r.GetBottom().GetValue() - top)}, 1, 1, {0, 0});
}

void TOnePaperType::AddPrintFrames(I_GraphicsCanvas& recorder, bool landscape, TFloatPoint origin, bool mirrored) const
{
    TFloatRect box = GetTurnedPrintableRect(landscape, mirrored).GetMillimeters();
    OffsetFloatRect(box, origin.x, origin.y);
    recorder.addElement(std::make_unique<TPrintFrameElement>(box));
}

TCoordRect TOnePaperType::GetTurnedPrintableRect(bool landscape, bool mirrored) const
{
    const qint64 paperWidth = Size.GetX().GetValue();
    const qint64 paperHeight = Size.GetY().GetValue();
    qint64 left = PrintableRect.GetLeft().GetValue();
    qint64 top = PrintableRect.GetTop().GetValue();
    qint64 right = PrintableRect.GetRight().GetValue();
    qint64 bottom = PrintableRect.GetBottom().GetValue();
    if (landscape) {
        const qint64 l = top, t = paperWidth - right, r = bottom, b = paperWidth - left;
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    if (mirrored) {
        const qint64 across = landscape ? paperHeight : paperWidth;
        const qint64 l = across - right, r = across - left;
        left = l;
        right = r;
    }
    return TCoordRect(saturated(left), saturated(top), saturated(right), saturated(bottom));
}

// ---------------------------------------------------------------------------------------------
// TPaperManager

TPaperManager::TPaperManager()
{
    const struct {
        const char16_t* name;
        qint32 width;
        qint32 height;
    } table[] = {
        {u"A4", 21000, 29700},     {u"B4", 25700, 36400},       {u"B5", 18200, 25700},
        {u"A3", 29700, 42000},     {u"ﾚﾀｰ", 21600, 27940},      {u"ﾘｰｶﾞﾙ", 21600, 35560},
        {u"ﾀﾌﾞﾛｲﾄﾞ", 27940, 43180}, {u"はがき", 10000, 14700}, {u"その他", 10000, 10000},
    };
    for (const auto& entry : table)
        m_defaultPapers.push_back({Cp932String::fromUnicode(QString::fromUtf16(entry.name)),
                                   TCoordPoint(entry.width, entry.height)});
}

void TPaperManager::Initialize(const std::vector<std::optional<TPaperTypeClass>>& classes,
                               const std::vector<int>& values)
{
    if (m_initialized || classes.size() != values.size())
        throw EPaperDefException(QStringLiteral("Initialize"));
    m_classes = classes;
    m_values = values;
    m_initialized = true;
}

int TPaperManager::PaperTypeToNumber(const TPaperType& paperType) const
{
    const std::type_index type(typeid(paperType));
    for (size_t i = 0; i < m_classes.size(); ++i)
        if (m_classes[i] && m_classes[i]->type == type)
            return int(i);
    throw EPaperDefException(QStringLiteral("PaperTypeToNumber"));
}

std::optional<TPaperTypeClass> TPaperManager::NumberToPaperType(int id) const
{
    if (id < 0 || size_t(id) >= m_classes.size())
        return std::nullopt;
    return m_classes[size_t(id)];
}

int TPaperManager::NumberToValue(int id) const
{
    if (id < 0 || size_t(id) >= m_values.size())
        return 0;
    return m_values[size_t(id)];
}

TPaperManager& PaperManager()
{
    static TPaperManager manager;
    return manager;
}

void RegisterPaperTypeClasses()
{
    TPaperManager& manager = PaperManager();
    if (manager.IsInitialized())
        return;
    manager.Initialize({std::nullopt, std::nullopt, TPaperTypeClass::of<TOnePaperType>()}, {0, 0, 0});
}

std::unique_ptr<TPaperType> ReadPaperType(ByteStream& stream)
{
    const qint32 id = ReadInteger(stream);
    const std::optional<TPaperTypeClass> paperClass = PaperManager().NumberToPaperType(id & ClassIdMask);
    // An id with nothing registered under it comes only from a damaged file.
    if (!paperClass)
        throw EDataFileException(DataTexts::invalidData());
    std::unique_ptr<TPaperType> paperType = paperClass->create();
    paperType->Flag = (id & FlagBit) != 0;
    paperType->ReadFromStream(stream);
    return paperType;
}

int MapLabelIndex(int columns, int rows, int sequence, int mode)
{
    if (columns <= 0 || rows <= 0)
        return 0;
    int c = sequence % columns;
    int r = sequence / columns;
    int cols = columns;
    int rws = rows;
    switch (mode & 0xFF) {
    case 0:
        break;
    case 1: {
        const int turnedC = r;
        const int turnedR = columns - c - 1;
        c = turnedC;
        r = turnedR;
        cols = rows;
        rws = columns;
        break;
    }
    default:
        throw Exception(QStringLiteral("NOT YET"));
    }
    switch ((mode >> 8) & 0xFF) {
    case 0:
        return r * cols + c;
    case 1:
        return c * rws + r;
    default:
        return 0;
    }
}
