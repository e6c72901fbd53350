#include "printing/PaperType.h"

#include "base/StreamPrimitives.h"

#include <utility>

namespace {

constexpr int FlagBit = 0x10;
constexpr int ClassIdMask = 0x0F;

} // namespace

// ---------------------------------------------------------------------------------------------
// TPaperType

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
    Size.LoadFromStream(stream);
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
    const qint32 paperWidth = Size.GetX().GetValue();
    const qint32 paperHeight = Size.GetY().GetValue();
    if (landscape) {
        const TLabelGeometry old = g;
        g.x = old.y;
        g.y = paperWidth - old.width - old.x;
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
        const qint32 across = landscape ? paperHeight : paperWidth;
        g.x = across - g.width - g.x;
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
    PrintableRect.LoadFromStream(stream);
}

bool TOnePaperType::Equals(const TPaperType& other) const
{
    const auto* one = dynamic_cast<const TOnePaperType*>(&other);
    return one && typeid(other) == typeid(*this) && TPaperType::Equals(other)
           && PrintableRect.IsEqual(one->PrintableRect);
}

TCoordRect TOnePaperType::GetTurnedPrintableRect(bool landscape, bool mirrored) const
{
    const qint32 paperWidth = Size.GetX().GetValue();
    const qint32 paperHeight = Size.GetY().GetValue();
    qint32 left = PrintableRect.GetLeft().GetValue();
    qint32 top = PrintableRect.GetTop().GetValue();
    qint32 right = PrintableRect.GetRight().GetValue();
    qint32 bottom = PrintableRect.GetBottom().GetValue();
    if (landscape) {
        const qint32 l = top, t = paperWidth - right, r = bottom, b = paperWidth - left;
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    if (mirrored) {
        const qint32 across = landscape ? paperHeight : paperWidth;
        const qint32 l = across - right, r = across - left;
        left = l;
        right = r;
    }
    return TCoordRect(left, top, right, bottom);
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
