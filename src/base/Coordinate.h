#pragma once
// Lengths of the document model: signed 32-bit counts of hundredths of a millimetre, the
// points and rectangles made of them, their stored records, and the coordinate system that
// maps them to the pixels of a screen or printer.
//
// Stored records (all begin with the reserved word 0):
//   value      word 0, int32                         6 bytes
//   point      word 0, value x, value y             14 bytes
//   rectangle  word 0, point (left, top), point (right, bottom)   30 bytes
//
// Device arithmetic is done in long double. A zero logical extent maps everything to 0, and
// results outside the 32-bit range are clamped to it.

#include "base/FloatGeometry.h"
#include "base/IntGeometry.h"
#include "platform/ByteStream.h"
#include "platform/Exception.h"

#include <QPoint>
#include <QString>

// Raised by the text conversion of a length.
VREL_DECLARE_EXCEPTION(ECoordException, Exception)

// Millimetres per inch in every conversion between lengths and device pixels (not 25.4).
inline constexpr long double MMPerInch = 25.3999L;
// Millimetres per typographic point: MMPerInch / 72.
inline constexpr long double MMPerPoint = 0.3527763888888889L;

namespace CoordTexts {
inline QString setTextValue() { return QStringLiteral("TCoordValue.SetTextValue"); }
inline QString tooManyDecimals() { return QStringLiteral("ミリ値に小数点第３位以下は指定できません"); }
}

// Rounds to the nearest integer, ties to even; NaN gives 0, values beyond the 32-bit range
// are clamped to it.
qint32 RoundToInt32(long double value);
// Rounds half up by trunc(value + 0.5) (so negative halves go toward zero), clamped likewise.
qint32 TruncHalfUpToInt32(long double value);

class TCoordSystem;

class TCoordValue {
public:
    TCoordValue() = default;
    explicit TCoordValue(qint32 value) : m_value(value) {}

    qint32 GetValue() const { return m_value; }
    void SetValue(qint32 value) { m_value = value; }

    void Assign(const TCoordValue& other) { m_value = other.m_value; }
    // Adds with 32-bit wrap-around, as the stored integer does.
    void Add(qint32 delta) { m_value = qint32(quint32(m_value) + quint32(delta)); }

    // Parses a length typed in millimetres with at most two decimals ("12", "12.5", "-3.5").
    // Raises ECoordException "TCoordValue.SetTextValue" for any character other than digits
    // and "." after an optional leading "-", and for a number beyond the 32-bit range;
    // "ミリ値に小数点第３位以下は指定できません" for more than two decimals. The value is
    // unchanged when it raises.
    void SetTextValue(const QString& text);

    // The length in millimetres.
    float GetMillimeters() const { return float(m_value / 100.0L); }

    int ToDeviceX(const TCoordSystem& system) const;
    int ToDeviceY(const TCoordSystem& system) const;

    void SaveToStream(ByteStream& stream) const;
    // Reads the 6-byte record; the value is unchanged when it raises.
    void LoadFromStream(ByteStream& stream);

    friend bool operator==(const TCoordValue& a, const TCoordValue& b) { return a.m_value == b.m_value; }

private:
    qint32 m_value = 0;
};

class TCoordPoint {
public:
    TCoordPoint() = default;
    TCoordPoint(qint32 x, qint32 y) : m_x(x), m_y(y) {}

    TCoordValue& GetX() { return m_x; }
    TCoordValue& GetY() { return m_y; }
    const TCoordValue& GetX() const { return m_x; }
    const TCoordValue& GetY() const { return m_y; }
    void SetPoint(qint32 x, qint32 y)
    {
        m_x.SetValue(x);
        m_y.SetValue(y);
    }

    void Assign(const TCoordPoint& other) { *this = other; }
    void Offset(qint32 dx, qint32 dy)
    {
        m_x.Add(dx);
        m_y.Add(dy);
    }
    int GetDeviceX(const TCoordSystem& system) const { return m_x.ToDeviceX(system); }
    int GetDeviceY(const TCoordSystem& system) const { return m_y.ToDeviceY(system); }
    bool IsEqual(const TCoordPoint& other) const { return m_x == other.m_x && m_y == other.m_y; }
    TFloatPoint GetMillimeters() const { return {m_x.GetMillimeters(), m_y.GetMillimeters()}; }

    void SaveToStream(ByteStream& stream) const;
    // Reads the 14-byte record; the point is unchanged when it raises.
    void LoadFromStream(ByteStream& stream);

private:
    TCoordValue m_x;
    TCoordValue m_y;
};

class TCoordRect {
public:
    TCoordRect() = default;
    TCoordRect(qint32 left, qint32 top, qint32 right, qint32 bottom) : m_first(left, top), m_second(right, bottom) {}

    // The edges themselves: changing the returned value changes the rectangle.
    TCoordValue& GetLeft() { return m_first.GetX(); }
    TCoordValue& GetTop() { return m_first.GetY(); }
    TCoordValue& GetRight() { return m_second.GetX(); }
    TCoordValue& GetBottom() { return m_second.GetY(); }
    const TCoordValue& GetLeft() const { return m_first.GetX(); }
    const TCoordValue& GetTop() const { return m_first.GetY(); }
    const TCoordValue& GetRight() const { return m_second.GetX(); }
    const TCoordValue& GetBottom() const { return m_second.GetY(); }
    TCoordPoint& GetTopLeft() { return m_first; }
    TCoordPoint& GetBottomRight() { return m_second; }
    const TCoordPoint& GetTopLeft() const { return m_first; }
    const TCoordPoint& GetBottomRight() const { return m_second; }

    void Assign(const TCoordRect& other) { *this = other; }
    void Offset(qint32 dx, qint32 dy)
    {
        m_first.Offset(dx, dy);
        m_second.Offset(dx, dy);
    }
    // The rectangle spanned by two points, normalised (left <= right, top <= bottom).
    void SetCorners(const QPoint& p, const QPoint& q);
    // Each edge through its point's ToDeviceX / ToDeviceY.
    TRect ToDeviceRect(const TCoordSystem& system) const;
    TFloatRect GetMillimeters() const;
    bool IsEqual(const TCoordRect& other) const { return m_first.IsEqual(other.m_first) && m_second.IsEqual(other.m_second); }

    void SaveToStream(ByteStream& stream) const;
    // Reads the 30-byte record; the rectangle is unchanged when it raises.
    void LoadFromStream(ByteStream& stream);

private:
    TCoordPoint m_first;
    TCoordPoint m_second;
};

// Maps an area of LogicalWidth x LogicalHeight hundredths of a millimetre onto
// DeviceWidth x DeviceHeight pixels. The owner fills the four extents directly.
class TCoordSystem {
public:
    qint32 LogicalWidth = 0;
    qint32 LogicalHeight = 0;
    qint32 DeviceWidth = 0;
    qint32 DeviceHeight = 0;

    TCoordSystem() = default;
    TCoordSystem(qint32 logicalWidth, qint32 logicalHeight, qint32 deviceWidth, qint32 deviceHeight)
        : LogicalWidth(logicalWidth), LogicalHeight(logicalHeight), DeviceWidth(deviceWidth), DeviceHeight(deviceHeight)
    {
    }

    void Assign(const TCoordSystem& other) { *this = other; }
    TCoordSystem Clone() const { return *this; }

    // Logical point (1/100 mm) -> device point, each axis rounded to nearest, ties to even.
    QPoint LogicalToDevice(const QPoint& logical) const;
    // Device point -> logical point (1/100 mm), same rounding.
    QPoint DeviceToLogical(const QPoint& device) const;
    // Pixels per inch, horizontally (x) and vertically (y).
    TFloatPoint GetResolution() const;
    // A length without direction (a line width): the mean of its horizontal and vertical
    // device sizes, rounded half up.
    int LengthToDevice(const TCoordValue& length) const;

    // mm x DeviceWidth / (LogicalWidth / 100), and likewise with the heights: device pixels of
    // a length in millimetres, before rounding (0 for a zero logical extent).
    long double MMToDeviceX(long double mm) const;
    long double MMToDeviceY(long double mm) const;

    friend bool operator==(const TCoordSystem&, const TCoordSystem&) = default;
};
