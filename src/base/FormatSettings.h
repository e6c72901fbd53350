#pragma once
// The program's number and date formats. At start-up the controller fixes them
// (SetFixedFormatSettings) so that neither the machine's locale nor Qt's decides how numbers and
// dates look. Numbers are formatted and parsed with std::to_chars / std::from_chars and the
// separators below, never through a locale.

#include <QChar>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

struct TFormatSettings {
    QString CurrencyString = QStringLiteral("$");
    int CurrencyFormat = 0;
    int NegCurrFormat = 1;
    QChar ThousandSeparator = QLatin1Char(',');
    QChar DecimalSeparator = QLatin1Char('.');
    int CurrencyDecimals = 2;
    QChar DateSeparator = QLatin1Char('/');
    QString ShortDateFormat = QStringLiteral("M/d/yyyy");
    QString LongDateFormat = QStringLiteral("dddd, mmmm d, yyyy");
    QChar TimeSeparator = QLatin1Char(':');
    QString TimeAMString = QStringLiteral("AM");
    QString TimePMString = QStringLiteral("PM");
    QString ShortTimeFormat = QStringLiteral("h:mm AMPM");
    QString LongTimeFormat = QStringLiteral("h:mm:ss AMPM");
    QStringList ShortMonthNames = {QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"),
                                   QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun"),
                                   QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"),
                                   QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
    QStringList LongMonthNames = {QStringLiteral("January"), QStringLiteral("February"), QStringLiteral("March"),
                                  QStringLiteral("April"), QStringLiteral("May"), QStringLiteral("June"),
                                  QStringLiteral("July"), QStringLiteral("August"), QStringLiteral("September"),
                                  QStringLiteral("October"), QStringLiteral("November"), QStringLiteral("December")};
    QStringList ShortDayNames = {QStringLiteral("Sun"), QStringLiteral("Mon"), QStringLiteral("Tue"),
                                 QStringLiteral("Wed"), QStringLiteral("Thu"), QStringLiteral("Fri"),
                                 QStringLiteral("Sat")};
    QStringList LongDayNames = {QStringLiteral("Sunday"), QStringLiteral("Monday"), QStringLiteral("Tuesday"),
                                QStringLiteral("Wednesday"), QStringLiteral("Thursday"), QStringLiteral("Friday"),
                                QStringLiteral("Saturday")};
};

// The formats in use; until SetFixedFormatSettings runs they hold the defaults above.
extern TFormatSettings FormatSettings;

// Fixes the formats: currency "\" (format 0, negative format 2, no decimals), thousands ",",
// decimal ".", dates "yy/MM/dd" and "yyyy'年'M'月'd'日'" with "/", times "AMPM h:mm" and
// "h:mm:ss" with ":", AM "午前", PM "午後".
void SetFixedFormatSettings();

// The value with the given number of decimals ("%.2f"), rounded to nearest.
QString FormatFixed(double value, int decimals);
// The same with thousands separators in the integer part ("%.0n").
QString FormatNumber(double value, int decimals);
// A decimal number with optional sign and exponent, blanks around it allowed; nothing for any
// other text (or one beyond the range of a double).
std::optional<double> TextToFloat(const QString& text);

// A date and time in a format of the program's pattern language: y/yy/yyyy year, m/mm month
// (minutes directly after an hour), mmm/mmmm month names, d/dd day, ddd/dddd day names,
// ddddd/dddddd the short/long date format, h/hh hour (12-hour when the format holds AMPM,
// am/pm or a/p), n/nn minutes, s/ss seconds, z/zzz milliseconds, AMPM the AM/PM text, "/" and
// ":" the separators, text in single or double quotes as it stands.
QString FormatDateTime(const QString& format, const QDateTime& dateTime);
