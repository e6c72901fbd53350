/*
 * Turns numbers and dates into text, and text back into numbers, by the one global settings
 * object, which is read at each call, so a change shows in the next result. Numbers are first
 * written as plain ASCII digits with a point, and the separators are put in afterwards; parsing
 * goes the other way and maps the decimal separator back to a point. Dates run through a scanner
 * that consumes the pattern run by run and calls itself for specifiers that stand for a whole
 * stored format.
 */
#include "base/FormatSettings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

TFormatSettings FormatSettings;

void SetFixedFormatSettings()
{
    // The month and day names are not touched and keep the English defaults.
    TFormatSettings& f = FormatSettings;
    f.CurrencyString = QStringLiteral("\\");
    f.CurrencyFormat = 0;
    f.NegCurrFormat = 2;
    f.ThousandSeparator = QLatin1Char(',');
    f.DecimalSeparator = QLatin1Char('.');
    f.CurrencyDecimals = 0;
    f.DateSeparator = QLatin1Char('/');
    f.ShortDateFormat = QStringLiteral("yy/MM/dd");
    f.LongDateFormat = QStringLiteral("yyyy'年'M'月'd'日'");
    f.TimeSeparator = QLatin1Char(':');
    f.TimeAMString = QStringLiteral("午前");
    f.TimePMString = QStringLiteral("午後");
    // The AMPM here makes h count to twelve, so 13:05 gives "午後 1:05"; the long format has none
    // and gives "13:05:00".
    f.ShortTimeFormat = QStringLiteral("AMPM h:mm");
    f.LongTimeFormat = QStringLiteral("h:mm:ss");
}

namespace {

// The digits of the value in fixed notation with '.' as the decimal point.
std::string fixedDigits(double value, int decimals)
{
    // These three-letter words also pass through withSeparators unchanged, because no separator
    // falls inside three characters.
    if (!std::isfinite(value))
        return std::isnan(value) ? "NAN" : (value < 0 ? "-INF" : "INF");
    decimals = std::clamp(decimals, 0, 18);
    // Enough for any double: up to 309 integer digits, a sign, the point and the 18 decimals
    // allowed above make 329 characters.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}

QString withSeparators(const std::string& digits, bool thousands)
{
    QString out;
    const std::size_t point = digits.find('.');
    const std::size_t intEnd = point == std::string::npos ? digits.size() : point;
    const std::size_t intStart = !digits.empty() && digits[0] == '-' ? 1 : 0;
    if (intStart)
        out += QLatin1Char('-');
    for (std::size_t i = intStart; i < intEnd; ++i) {
        // A separator goes where the digits left are a multiple of three: "1234567" gets one
        // before the 2 and one before the 5. The test against intStart keeps "-123456" from
        // becoming "-,123,456".
        if (thousands && i > intStart && (intEnd - i) % 3 == 0)
            out += FormatSettings.ThousandSeparator;
        out += QLatin1Char(digits[i]);
    }
    if (point != std::string::npos) {
        out += FormatSettings.DecimalSeparator;
        out += QString::fromLatin1(digits.data() + point + 1, qsizetype(digits.size() - point - 1));
    }
    return out;
}

} // namespace

QString FormatFixed(double value, int decimals)
{
    return withSeparators(fixedDigits(value, decimals), false);
}

QString FormatNumber(double value, int decimals)
{
    return withSeparators(fixedDigits(value, decimals), true);
}

std::optional<double> TextToFloat(const QString& text)
{
    const QString t = text.trimmed();
    std::string ascii;
    ascii.reserve(std::size_t(t.size()));
    for (QChar c : t) {
        // Only these characters get through, which keeps out the words "inf" and "nan" that
        // from_chars would accept. Thousands separators are refused too, so "1,234" is no number
        // under the default settings.
        if (c == FormatSettings.DecimalSeparator)
            ascii += '.';
        else if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') || c == QLatin1Char('-') ||
                 c == QLatin1Char('e') || c == QLatin1Char('E'))
            ascii += char(c.unicode());
        else
            return std::nullopt;
    }
    const char* begin = ascii.data();
    const char* end = begin + ascii.size();
    // from_chars takes no "+" sign; a "+" after it would be a second sign.
    if (begin != end && *begin == '+') {
        ++begin;
        // Without this test "+-5" would be read as -5 once the plus is skipped.
        if (begin != end && (*begin == '-' || *begin == '+'))
            return std::nullopt;
    }
    double value = 0;
    const auto result = std::from_chars(begin, end, value, std::chars_format::general);
    // The whole text must be used up: "1.5e" stops at the "e" and is refused, although 1.5 was
    // read.
    if (result.ec != std::errc() || result.ptr != end || begin == end)
        return std::nullopt;
    return value;
}

namespace {

QString number(int value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

bool startsWithAt(const QString& format, qsizetype i, QLatin1String what)
{
    // Near the end of the format mid() returns fewer characters, which then simply compare
    // unequal.
    return format.mid(i, what.size()).compare(what, Qt::CaseInsensitive) == 0;
}

// True when the format, outside quoted text, holds an AM/PM specifier.
bool usesTwelveHours(const QString& format)
{
    // A null character means outside quotes. An unclosed quote runs to the end, as it does in
    // appendFormatted.
    QChar quote;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            continue;
        }
        if (startsWithAt(format, i, QLatin1String("ampm")) || startsWithAt(format, i, QLatin1String("am/pm")) ||
            startsWithAt(format, i, QLatin1String("a/p")))
            return true;
    }
    return false;
}

void appendFormatted(QString& out, const QString& format, const QDateTime& dt, int depth)
{
    // A stored date or time format may itself contain ddddd or t and so lead back to itself; the
    // limit allows the outer format and two nested levels, then adds nothing.
    if (depth > 2)
        return;
    const QDate date = dt.date();
    const QTime time = dt.time();
    // Decided for each format on its own, so an AMPM inside a nested time format does not change
    // the hours of the outer one.
    const bool twelve = usesTwelveHours(format);
    const TFormatSettings& fs = FormatSettings;
    // The last letter specifier seen. Separators, quoted text and other characters leave it alone,
    // which lets the mm in "h:mm" still follow the h.
    QChar lastToken;
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const qsizetype close = format.indexOf(c, i + 1);
            // Without a closing quote the rest of the format is literal, and i ends past the size,
            // which stops the loop.
            const qsizetype stop = close < 0 ? format.size() : close;
            out += format.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        if (c == QLatin1Char('/')) {
            out += fs.DateSeparator;
            ++i;
            continue;
        }
        if (c == QLatin1Char(':')) {
            out += fs.TimeSeparator;
            ++i;
            continue;
        }
        if (c.toUpper() == QLatin1Char('A')) {
            const bool pm = time.hour() >= 12;
            if (startsWithAt(format, i, QLatin1String("ampm"))) {
                out += pm ? fs.TimePMString : fs.TimeAMString;
                i += 4;
            } else if (startsWithAt(format, i, QLatin1String("am/pm"))) {
                // The text is cut from the format itself, so its letter case is kept: "am/pm"
                // gives "pm", "AM/PM" gives "PM".
                const QString written = format.mid(i, 5);
                out += pm ? written.mid(3, 2) : written.left(2);
                i += 5;
            } else if (startsWithAt(format, i, QLatin1String("a/p"))) {
                const QString written = format.mid(i, 3);
                out += pm ? written.mid(2, 1) : written.left(1);
                i += 3;
            } else {
                out += c;
                ++i;
            }
            lastToken = QLatin1Char('A');
            continue;
        }
        QChar token = c.toUpper();
        if (token < QLatin1Char('A') || token > QLatin1Char('Z')) {
            out += c;
            ++i;
            continue;
        }
        qsizetype count = 1;
        // Case is ignored within a run, so "Mm" counts as two.
        while (i + count < format.size() && format.at(i + count).toUpper() == token)
            ++count;
        i += count;
        // Recording the changed token below means that only the first m run after an hour is
        // minutes; in "h:mm m" the last one is the month.
        if (token == QLatin1Char('M') && lastToken == QLatin1Char('H'))
            token = QLatin1Char('N');
        lastToken = token;
        switch (token.unicode()) {
        case 'Y':
            out += count <= 2 ? number(date.year() % 100, 2) : number(date.year(), 4);
            break;
        case 'M':
            if (count == 1)
                out += QString::number(date.month());
            else if (count == 2)
                out += number(date.month(), 2);
            else if (count == 3)
                out += fs.ShortMonthNames.value(date.month() - 1);
            else
                out += fs.LongMonthNames.value(date.month() - 1);
            break;
        // Qt numbers Monday 1 to Sunday 7, while the name lists begin with Sunday; the remainder
        // by 7 turns Sunday into index 0 and leaves the others. Five letters insert the short date
        // format, six or more the long one.
        case 'D':
            if (count == 1)
                out += QString::number(date.day());
            else if (count == 2)
                out += number(date.day(), 2);
            else if (count == 3)
                out += fs.ShortDayNames.value(date.dayOfWeek() % 7);
            else if (count == 4)
                out += fs.LongDayNames.value(date.dayOfWeek() % 7);
            else
                appendFormatted(out, count == 5 ? fs.ShortDateFormat : fs.LongDateFormat, dt, depth + 1);
            break;
        case 'H': {
            int hour = time.hour();
            if (twelve) {
                // Hour 0 becomes 12, 12 stays 12 and 13 becomes 1.
                hour %= 12;
                if (hour == 0)
                    hour = 12;
            }
            out += count == 1 ? QString::number(hour) : number(hour, 2);
            break;
        }
        case 'N':
            out += count == 1 ? QString::number(time.minute()) : number(time.minute(), 2);
            break;
        case 'S':
            out += count == 1 ? QString::number(time.second()) : number(time.second(), 2);
            break;
        case 'Z':
            out += count < 3 ? QString::number(time.msec()) : number(time.msec(), 3);
            break;
        case 'T':
            appendFormatted(out, count == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, dt, depth + 1);
            break;
        default:
            // A run of a letter without meaning is copied from the format, keeping its case.
            out += format.mid(i - count, count);
            break;
        }
    }
}

} // namespace

QString FormatDateTime(const QString& format, const QDateTime& dateTime)
{
    QString out;
    appendFormatted(out, format, dateTime, 0);
    return out;
}
