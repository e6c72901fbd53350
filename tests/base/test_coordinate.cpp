#include <gtest/gtest.h>

#include "base/Coordinate.h"
#include "base/StreamPrimitives.h"
#include "support/TestSupport.h"

#include <cfenv>
#include <functional>
#include <limits>
#include <optional>

using testsupport::bytes;

namespace {

constexpr qint32 kMax = std::numeric_limits<qint32>::max();
constexpr qint32 kMin = std::numeric_limits<qint32>::min();

QString messageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ECoordException& e) {
        return e.message();
    }
    return QString();
}

} // namespace

TEST(CoordValue, SetTextValueTable)
{
    const QString setText = QStringLiteral("TCoordValue.SetTextValue");
    const QString decimals = QStringLiteral("ミリ値に小数点第３位以下は指定できません");
    struct Case {
        const char* text;
        std::optional<qint32> value;   // nothing: refused with error
        QString error;
    };
    const Case cases[] = {
        {"12", 1200, {}},
        {"12.5", 1250, {}},
        {"12.05", 1205, {}},
        {"-3.5", -350, {}},
        {"12.", 1200, {}},
        {".5", 50, {}},
        {"0", 0, {}},
        {"", 0, {}},
        {"1.2.3", 1230, {}},          // a second "." restarts the decimals
        {"21474836.47", kMax, {}},
        {"-21474836.48", kMin, {}},
        {"1.234", {}, decimals},
        {"1,5", {}, setText},
        {"12mm", {}, setText},
        {" 12", {}, setText},
        {"--1", {}, setText},
        {"+1", {}, setText},
        {"21474836.48", {}, setText},  // one past the 32-bit range
        {"-21474836.49", {}, setText},
        {"30000000", {}, setText},      // overflows when scaled to hundredths
        {"99999999999999999999999999", {}, setText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TCoordValue v(777);
        const QString text = QString::fromUtf8(c.text);
        if (c.value) {
            v.SetTextValue(text);
            EXPECT_EQ(v.GetValue(), *c.value);
        } else {
            EXPECT_EQ(messageOf([&] { v.SetTextValue(text); }), c.error);
            EXPECT_EQ(v.GetValue(), 777);   // unchanged after a refusal
        }
    }
    // Full-width digits are not digits here.
    TCoordValue v;
    EXPECT_EQ(messageOf([&] { v.SetTextValue(QStringLiteral("１２")); }), setText);
}

TEST(CoordValue, RecordsAreExactBytes)
{
    MemoryStream s;
    TCoordValue(-2).SaveToStream(s);
    EXPECT_EQ(s.data(), bytes({0, 0, 0xFE, 0xFF, 0xFF, 0xFF}));

    MemoryStream p;
    TCoordPoint(1, 0x01020304).SaveToStream(p);
    EXPECT_EQ(p.data(), bytes({0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 4, 3, 2, 1}));

    MemoryStream r;
    const TCoordRect rect(10, 20, -30, 40);
    rect.SaveToStream(r);
    EXPECT_EQ(r.data(), bytes({0, 0,                                    //
                               0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 20, 0, 0, 0,  //
                               0, 0, 0, 0, 0xE2, 0xFF, 0xFF, 0xFF, 0, 0, 40, 0, 0, 0}));
    r.seek(0);
    TCoordRect back;
    back.LoadFromStream(r);
    EXPECT_TRUE(back.IsEqual(rect));
    EXPECT_EQ(r.position(), 30);
}

TEST(CoordValue, DamagedRecordsRaiseAndLeaveTheObjectAlone)
{
    // The rectangle record with a reserved word of 1 at each of its seven record starts.
    MemoryStream good;
    TCoordRect(1, 2, 3, 4).SaveToStream(good);
    for (int offset : {0, 2, 4, 10, 16, 18, 24}) {
        SCOPED_TRACE(offset);
        QByteArray data = good.data();
        data[offset] = 1;
        MemoryStream s(data);
        TCoordRect rect(9, 9, 9, 9);
        try {
            rect.LoadFromStream(s);
            ADD_FAILURE() << "no exception";
        } catch (const EDataFileException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("データファイルが不正です"));
        }
        EXPECT_TRUE(rect.IsEqual(TCoordRect(9, 9, 9, 9)));
        EXPECT_EQ(s.position(), offset + 2);   // stopped right after the bad word
    }
    // A stream that ends inside the record raises the read error.
    for (int length : {0, 1, 5, 13, 29}) {
        SCOPED_TRACE(length);
        MemoryStream s(good.data().left(length));
        TCoordRect rect(9, 9, 9, 9);
        EXPECT_THROW(rect.LoadFromStream(s), EReadError);
        EXPECT_TRUE(rect.IsEqual(TCoordRect(9, 9, 9, 9)));
    }
}

TEST(CoordSystem, RoundingTable)
{
    // Ten logical units onto one pixel: logical 25 is 2.5 pixels.
    const TCoordSystem tenToOne(10, 10, 1, 1);
    struct Case {
        int logical;
        int device;
    };
    const Case nearestEven[] = {{25, 2}, {35, 4}, {-25, -2}, {-35, -4}, {24, 2}, {26, 3}, {0, 0}};
    for (const Case& c : nearestEven) {
        SCOPED_TRACE(c.logical);
        EXPECT_EQ(tenToOne.LogicalToDevice(QPoint(c.logical, c.logical)), QPoint(c.device, c.device));
    }
    // Under another rounding mode (a library may leave one set) halves still go to even, and
    // the mode is left as it was.
    std::fesetround(FE_UPWARD);
    EXPECT_EQ(tenToOne.LogicalToDevice(QPoint(25, -35)), QPoint(2, -4));
    EXPECT_EQ(tenToOne.LogicalToDevice(QPoint(21, -21)), QPoint(2, -2));
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
    std::fesetround(FE_TONEAREST);
    // DeviceToLogical is the inverse ratio with the same rounding: 1 x 10 / 4 = 2.5 -> 2.
    const TCoordSystem quarter(10, 10, 4, 4);
    EXPECT_EQ(quarter.DeviceToLogical(QPoint(1, 3)), QPoint(2, 8));

    // One millimetre (100) onto one pixel: a value of 250 is 2.5 pixels.
    const TCoordSystem mmToPixel(100, 100, 1, 1);
    const Case halfUp[] = {{250, 3}, {350, 4}, {249, 2}, {-250, -2}, {-350, -3}, {-351, -3}, {-360, -3}, {-390, -3}};
    for (const Case& c : halfUp) {
        SCOPED_TRACE(c.logical);
        EXPECT_EQ(TCoordValue(c.logical).ToDeviceX(mmToPixel), c.device);
        EXPECT_EQ(TCoordValue(c.logical).ToDeviceY(mmToPixel), c.device);
    }
    // The ratio is taken in the written order, so an exact tie stays a tie.
    EXPECT_EQ(TCoordValue(250).ToDeviceX(TCoordSystem(300, 300, 3, 3)), 3);

    const TCoordRect rect(250, 350, -250, 1000);
    EXPECT_EQ(rect.ToDeviceRect(mmToPixel), (TRect{3, 4, -2, 10}));
}

TEST(CoordSystem, DegenerateAndHugeExtents)
{
    // A zero logical extent maps to 0 rather than dividing by zero.
    const TCoordSystem empty(0, 0, 500, 500);
    EXPECT_EQ(empty.LogicalToDevice(QPoint(100, -100)), QPoint(0, 0));
    EXPECT_EQ(TCoordValue(100).ToDeviceX(empty), 0);
    EXPECT_EQ(empty.LengthToDevice(TCoordValue(100)), 0);
    EXPECT_EQ(empty.GetResolution().x, 0.0f);
    const TCoordSystem noDevice(100, 100, 0, 0);
    EXPECT_EQ(noDevice.DeviceToLogical(QPoint(5, 5)), QPoint(0, 0));

    // Results beyond the 32-bit range are clamped to it.
    const TCoordSystem blowUp(1, 1, kMax, kMax);
    EXPECT_EQ(blowUp.LogicalToDevice(QPoint(kMax, kMin)), QPoint(kMax, kMin));
    EXPECT_EQ(TCoordValue(kMax).ToDeviceX(blowUp), kMax);
    EXPECT_EQ(TCoordValue(kMin).ToDeviceY(blowUp), kMin);
    EXPECT_EQ(blowUp.LengthToDevice(TCoordValue(kMin)), kMin);
}

TEST(CoordSystem, ResolutionAndLengths)
{
    // 2539.99 mm (a hundred inches of 25.3999 mm) across 10000 pixels is 100 pixels per inch.
    const TCoordSystem s(253999, 507998, 10000, 10000);
    EXPECT_FLOAT_EQ(s.GetResolution().x, 100.0f);
    EXPECT_FLOAT_EQ(s.GetResolution().y, 50.0f);

    // 1 pixel per mm across, 0.5 down: a length is the mean of the two, rounded half up.
    const TCoordSystem t(10000, 20000, 100, 100);
    EXPECT_EQ(t.LengthToDevice(TCoordValue(300)), 2);   // 2.25
    EXPECT_EQ(t.LengthToDevice(TCoordValue(500)), 4);   // 3.75
    EXPECT_EQ(t.LengthToDevice(TCoordValue(200)), 2);   // 1.5
    EXPECT_EQ(t.LengthToDevice(TCoordValue(-200)), -1); // -1.5 rounds toward zero

    TCoordSystem copy;
    copy.Assign(t);
    EXPECT_EQ(copy, t);
    EXPECT_EQ(t.Clone(), t);
}

TEST(CoordRect, CornersEdgesAndMillimetres)
{
    TCoordRect r;
    r.SetCorners(QPoint(50, -10), QPoint(-20, 30));
    EXPECT_EQ(r.GetLeft().GetValue(), -20);
    EXPECT_EQ(r.GetTop().GetValue(), -10);
    EXPECT_EQ(r.GetRight().GetValue(), 50);
    EXPECT_EQ(r.GetBottom().GetValue(), 30);

    // The edge accessors hand out the values themselves.
    r.GetRight().Add(100);
    EXPECT_EQ(r.GetBottomRight().GetX().GetValue(), 150);

    r.Offset(5, -5);
    const TFloatRect mm = r.GetMillimeters();
    EXPECT_FLOAT_EQ(mm.left, -0.15f);
    EXPECT_FLOAT_EQ(mm.top, -0.15f);
    EXPECT_FLOAT_EQ(mm.right, 1.55f);
    EXPECT_FLOAT_EQ(mm.bottom, 0.25f);

    TCoordRect copy;
    copy.Assign(r);
    EXPECT_TRUE(copy.IsEqual(r));
    copy.GetTop().SetValue(0);
    EXPECT_FALSE(copy.IsEqual(r));
}
