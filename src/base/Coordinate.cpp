/*
 * Converts lengths in hundredths of a millimetre between text, stream records and device pixels.
 * Points and rectangles delegate to their values, so the rounding of TCoordValue applies to each
 * edge. TCoordSystem scales by the ratio of the device extent to the logical one, and two helpers
 * turn the result into a clamped 32-bit integer: TruncHalfUpToInt32 for lengths and edges,
 * RoundToInt32 for whole points. The same position can therefore differ by a pixel between the two
 * paths.
 */
#include "base/Coordinate.h"

#include "base/StreamPrimitives.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <limits>

namespace {

constexpr long double kInt32Min = std::numeric_limits<qint32>::min();
constexpr long double kInt32Max = std::numeric_limits<qint32>::max();

qint32 clampToInt32(long double integral)
{
    // NaN fails both comparisons below and would reach the cast. Converting NaN or a value outside
    // the range of qint32 is undefined behaviour, so these cases are settled first.
    if (std::isnan(integral))
        return 0;
    if (integral <= kInt32Min)
        return std::numeric_limits<qint32>::min();
    if (integral >= kInt32Max)
        return std::numeric_limits<qint32>::max();
    return qint32(integral);
}

// a * b / c with c = 0 giving 0.
long double scale(long double a, long double b, long double c)
{
    if (c == 0)
        return 0;
    return a * b / c;
}

} // namespace

qint32 RoundToInt32(long double value)
{
    if (std::isnan(value))
        return 0;
    // std::rint follows the current rounding mode; round to nearest (ties to even) is the
    // default and nothing in the program changes it, but make sure of it here. (rint rather
    // than nearbyint: the same result, but nearbyint saves and restores the whole floating-point
    // environment around an extended-precision rounding, twenty times the cost, and every
    // coordinate drawn passes through here.)
    const int mode = std::fegetround();
    if (mode != FE_TONEAREST)
        std::fesetround(FE_TONEAREST);
    const long double r = std::rint(value);
    if (mode != FE_TONEAREST)
        std::fesetround(mode);
    return clampToInt32(r);
}

qint32 TruncHalfUpToInt32(long double value)
{
    if (std::isnan(value))
        return 0;
    // A value of 2.5 gives trunc(3.0) = 3, where RoundToInt32 gives 2.
    return clampToInt32(std::trunc(value + 0.5L));
}

// ---------------------------------------------------------------------------------------------
// TCoordValue

void TCoordValue::SetTextValue(const QString& text)
{
    // Digits are gathered as one whole number and the point only starts the count of decimals:
    // "-3.5" gives 35 with one decimal, is padded to 350 and stored as -350. Empty text or a lone
    // "-" gives 0.
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && text.at(0) == QLatin1Char('-')) {
        negative = true;
        i = 1;
    }
    // The magnitude is kept in 64 bits and checked against the 32-bit range as it grows, so a
    // long run of digits is refused instead of overflowing.
    constexpr qint64 limit = qint64(std::numeric_limits<qint32>::max()) + 1;
    qint64 number = 0;
    int decimals = 0;
    bool counting = false;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'.') {
            counting = true;
            decimals = 0;
            continue;
        }
        if (c < u'0' || c > u'9')
            throw ECoordException(CoordTexts::setTextValue());
        number = number * 10 + (c - u'0');
        if (number > limit)
            throw ECoordException(CoordTexts::setTextValue());
        if (counting)
            ++decimals;
    }
    if (decimals > 2)
        throw ECoordException(CoordTexts::tooManyDecimals());
    // Brings the number to hundredths: "12" has no decimals and becomes 1200. Each step is checked
    // again, since a number within the limit may leave it here.
    for (int d = decimals; d < 2; ++d) {
        number *= 10;
        if (number > limit)
            throw ECoordException(CoordTexts::setTextValue());
    }
    // The loops admit a magnitude of 2147483648 because it is valid as a negative value; a
    // positive number of that size is refused here.
    if (negative)
        number = -number;
    else if (number == limit)
        throw ECoordException(CoordTexts::setTextValue());
    m_value = qint32(number);
}

int TCoordValue::ToDeviceX(const TCoordSystem& system) const
{
    return TruncHalfUpToInt32(system.MMToDeviceX(m_value / 100.0L));
}

int TCoordValue::ToDeviceY(const TCoordSystem& system) const
{
    return TruncHalfUpToInt32(system.MMToDeviceY(m_value / 100.0L));
}

void TCoordValue::SaveToStream(ByteStream& stream) const
{
    WriteReservedWord(stream);
    WriteInteger(stream, m_value);
}

void TCoordValue::LoadFromStream(ByteStream& stream)
{
    ReadReservedWord(stream);
    m_value = ReadInteger(stream);
}

// ---------------------------------------------------------------------------------------------
// TCoordPoint

void TCoordPoint::SaveToStream(ByteStream& stream) const
{
    WriteReservedWord(stream);
    m_x.SaveToStream(stream);
    m_y.SaveToStream(stream);
}

void TCoordPoint::LoadFromStream(ByteStream& stream)
{
    ReadReservedWord(stream);
    // Read into temporaries, so a raise in the second value cannot leave a point that is half new.
    TCoordValue x, y;
    x.LoadFromStream(stream);
    y.LoadFromStream(stream);
    m_x = x;
    m_y = y;
}

// ---------------------------------------------------------------------------------------------
// TCoordRect

void TCoordRect::SetCorners(const QPoint& p, const QPoint& q)
{
    m_first.SetPoint(std::min(p.x(), q.x()), std::min(p.y(), q.y()));
    m_second.SetPoint(std::max(p.x(), q.x()), std::max(p.y(), q.y()));
}

TRect TCoordRect::ToDeviceRect(const TCoordSystem& system) const
{
    return {m_first.GetDeviceX(system), m_first.GetDeviceY(system), m_second.GetDeviceX(system),
            m_second.GetDeviceY(system)};
}

TFloatRect TCoordRect::GetMillimeters() const
{
    const TFloatPoint a = m_first.GetMillimeters();
    const TFloatPoint b = m_second.GetMillimeters();
    return {a.x, a.y, b.x, b.y};
}

void TCoordRect::SaveToStream(ByteStream& stream) const
{
    WriteReservedWord(stream);
    m_first.SaveToStream(stream);
    m_second.SaveToStream(stream);
}

void TCoordRect::LoadFromStream(ByteStream& stream)
{
    ReadReservedWord(stream);
    TCoordPoint first, second;
    first.LoadFromStream(stream);
    second.LoadFromStream(stream);
    m_first = first;
    m_second = second;
}

// ---------------------------------------------------------------------------------------------
// TCoordSystem

long double TCoordSystem::MMToDeviceX(long double mm) const
{
    // The extent is divided by 100 to match mm, which is in millimetres. With LogicalWidth 21000
    // and DeviceWidth 2100, 2.5 mm gives 2.5 * 2100 / 210 = 25 pixels.
    return scale(mm, DeviceWidth, LogicalWidth / 100.0L);
}

long double TCoordSystem::MMToDeviceY(long double mm) const
{
    return scale(mm, DeviceHeight, LogicalHeight / 100.0L);
}

QPoint TCoordSystem::LogicalToDevice(const QPoint& logical) const
{
    // Coordinate and extent are both in hundredths here, so neither is divided by 100.
    return QPoint(RoundToInt32(scale(logical.x(), DeviceWidth, LogicalWidth)),
                  RoundToInt32(scale(logical.y(), DeviceHeight, LogicalHeight)));
}

QPoint TCoordSystem::DeviceToLogical(const QPoint& device) const
{
    // The extents change places for the inverse mapping, so here a zero device extent gives 0.
    return QPoint(RoundToInt32(scale(device.x(), LogicalWidth, DeviceWidth)),
                  RoundToInt32(scale(device.y(), LogicalHeight, DeviceHeight)));
}

TFloatPoint TCoordSystem::GetResolution() const
{
    // Pixels per millimetre times millimetres per inch: 1000 pixels over 100 mm give 253.999.
    return {float(scale(DeviceWidth, MMPerInch, LogicalWidth / 100.0L)),
            float(scale(DeviceHeight, MMPerInch, LogicalHeight / 100.0L))};
}

int TCoordSystem::LengthToDevice(const TCoordValue& length) const
{
    const long double mm = length.GetValue() / 100.0L;
    // The unrounded sizes are averaged so that rounding happens once: 5.2 and 5.6 give 5.4, hence
    // 5.
    return TruncHalfUpToInt32((MMToDeviceX(mm) + MMToDeviceY(mm)) / 2);
}
