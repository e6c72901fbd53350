/*
 * Checks the fixed format settings and the number, date and time conversions. The conversion tests
 * install the fixed settings and then switch the C library and Qt to a locale with a decimal
 * comma, so a routine that consults either one gives text that differs from the tables. A scope
 * object undoes the switch even if an assertion ends the test early, while the fixed settings are
 * global and stay in place.
 */
#include <gtest/gtest.h>

#include "base/FormatSettings.h"

#include <QLocale>

#include <clocale>
#include <cmath>
#include <string>

namespace {

// Puts a locale with "," as its decimal separator in place for the C library and for Qt while
// a test runs, so that anything that leaks through a locale shows.
class ForeignLocale {
public:
    // QLocale() copies the current default, so it has to be taken before the body replaces that
    // default.
    ForeignLocale() : m_qt(QLocale())
    {
        // A null name only queries. The returned text may be overwritten by a later setlocale
        // call, so it is copied into m_c before the loop tries other names.
        const char* current = std::setlocale(LC_ALL, nullptr);
        m_c = current ? current : "C";
        // The first name the system knows wins. If none is installed, the C library keeps its
        // locale and only the Qt default is foreign.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
            if (std::setlocale(LC_ALL, name))
                break;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    ~ForeignLocale()
    {
        std::setlocale(LC_ALL, m_c.c_str());
        QLocale::setDefault(m_qt);
    }

private:
    std::string m_c;
    QLocale m_qt;
};

} // namespace

TEST(FormatSettings, FixedSettings)
{
    SetFixedFormatSettings();
    const TFormatSettings& f = FormatSettings;
    EXPECT_EQ(f.CurrencyString, QStringLiteral("\\"));
    EXPECT_EQ(f.CurrencyFormat, 0);
    EXPECT_EQ(f.NegCurrFormat, 2);
    EXPECT_EQ(f.ThousandSeparator, QLatin1Char(','));
    EXPECT_EQ(f.DecimalSeparator, QLatin1Char('.'));
    EXPECT_EQ(f.CurrencyDecimals, 0);
    EXPECT_EQ(f.DateSeparator, QLatin1Char('/'));
    EXPECT_EQ(f.ShortDateFormat, QStringLiteral("yy/MM/dd"));
    EXPECT_EQ(f.LongDateFormat, QStringLiteral("yyyy'年'M'月'd'日'"));
    EXPECT_EQ(f.TimeSeparator, QLatin1Char(':'));
    EXPECT_EQ(f.TimeAMString, QStringLiteral("午前"));
    EXPECT_EQ(f.TimePMString, QStringLiteral("午後"));
    EXPECT_EQ(f.ShortTimeFormat, QStringLiteral("AMPM h:mm"));
    EXPECT_EQ(f.LongTimeFormat, QStringLiteral("h:mm:ss"));
    // The month lists count from 0, so December is entry 11.
    EXPECT_EQ(f.ShortMonthNames.value(0), QStringLiteral("Jan"));
    EXPECT_EQ(f.LongMonthNames.value(11), QStringLiteral("December"));
}

TEST(FormatSettings, NumbersIgnoreTheLocale)
{
    SetFixedFormatSettings();
    ForeignLocale foreign;
    struct Case {
        double value;
        int decimals;
        const char* fixed;
        const char* number;
    };
    // Groups are counted from the right after rounding: 1234567.891 without decimals becomes
    // 1234568 and then 1,234,568. The sign takes no part in the grouping, and 1000 is the smallest
    // whole number that gets a separator.
    const Case cases[] = {
        {12.5, 2, "12.50", "12.50"},
        {-3, 2, "-3.00", "-3.00"},
        {0, 2, "0.00", "0.00"},
        {1234567.891, 0, "1234568", "1,234,568"},
        {-1234.5, 1, "-1234.5", "-1,234.5"},
        {999, 0, "999", "999"},
        {1000, 0, "1000", "1,000"},
        {100000, 0, "100000", "100,000"},
        {0.01, 2, "0.01", "0.01"},
        {-21474836.48, 2, "-21474836.48", "-21,474,836.48"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatFixed(c.value, c.decimals), QString::fromLatin1(c.fixed)) << c.value;
        EXPECT_EQ(FormatNumber(c.value, c.decimals), QString::fromLatin1(c.number)) << c.value;
    }

    struct ParseCase {
        const char* text;
        std::optional<double> value;
    };
    // An empty value means the text must be refused. Surrounding blanks, a sign and an exponent
    // are accepted; a decimal comma, trailing letters, infinity by name, a result too large for a
    // double such as 1e999, and full-width digits are not.
    const ParseCase parses[] = {
        {"12.5", 12.5},   {" -3 ", -3.0}, {"+4", 4.0},   {"1e3", 1000.0}, {".5", 0.5},   {"5.", 5.0},
        {"2.5E-1", 0.25}, {"abc", {}},    {"1,5", {}},   {"", {}},        {"+-1", {}},   {"--1", {}},
        {"inf", {}},      {"nan", {}},    {"1e999", {}}, {"1.2.3", {}},   {"12mm", {}},  {"１２", {}},
    };
    for (const ParseCase& p : parses) {
        const auto v = TextToFloat(QString::fromUtf8(p.text));
        EXPECT_EQ(v.has_value(), p.value.has_value()) << p.text;
        // Reading an empty optional is undefined, so the values are compared only when both exist;
        // a mismatch was already reported above.
        if (v && p.value) {
            EXPECT_DOUBLE_EQ(*v, *p.value) << p.text;
        }
    }
}

TEST(FormatSettings, DatesAndTimes)
{
    SetFixedFormatSettings();
    ForeignLocale foreign;
    // The last argument is milliseconds: 45 appears as 045 under zzz. The one-digit month, day and
    // minute show which formats pad with zeros.
    const QDateTime afternoon(QDate(2024, 3, 5), QTime(14, 7, 9, 45));
    const QDateTime morning(QDate(1999, 12, 31), QTime(9, 5, 0));
    const QDateTime midnight(QDate(2000, 1, 1), QTime(0, 30, 0));
    struct Case {
        QString format;
        QDateTime at;
        QString text;
    };
    // The letter m means months in m/d but minutes after an hour, as in hh:mm. A morning or
    // afternoon marker switches to the 12-hour clock, so 14:07 prints as 2:07 and 0:30 as 12:30.
    // ddddd and t expand to the short date and time formats, dddddd to the long date.
    const Case cases[] = {
        {FormatSettings.ShortDateFormat, afternoon, QStringLiteral("24/03/05")},
        {FormatSettings.LongDateFormat, afternoon, QStringLiteral("2024年3月5日")},
        {FormatSettings.ShortTimeFormat, afternoon, QStringLiteral("午後 2:07")},
        {FormatSettings.LongTimeFormat, afternoon, QStringLiteral("14:07:09")},
        {FormatSettings.ShortTimeFormat, morning, QStringLiteral("午前 9:05")},
        {FormatSettings.ShortTimeFormat, midnight, QStringLiteral("午前 12:30")},
        {QStringLiteral("ddddd t"), afternoon, QStringLiteral("24/03/05 午後 2:07")},
        {QStringLiteral("dddddd"), morning, QStringLiteral("1999年12月31日")},
        {QStringLiteral("mmm mmmm ddd dddd"), afternoon, QStringLiteral("Mar March Tue Tuesday")},
        {QStringLiteral("hh:nn:ss.zzz"), afternoon, QStringLiteral("14:07:09.045")},
        {QStringLiteral("hh:mm"), morning, QStringLiteral("09:05")},       // minutes after an hour
        {QStringLiteral("h am/pm"), afternoon, QStringLiteral("2 pm")},
        {QStringLiteral("h A/P"), morning, QStringLiteral("9 A")},
        // Quoted text stands as written and does not end the hour: the m after it is minutes.
        {QStringLiteral("'h'h \"m\"m"), afternoon, QStringLiteral("h14 m7")},
        {QStringLiteral("m/d h"), afternoon, QStringLiteral("3/5 14")},
        {QStringLiteral("yyyy-mm-dd"), afternoon, QStringLiteral("2024-03-05")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatDateTime(c.format, c.at), c.text) << c.format.toStdString();
}
