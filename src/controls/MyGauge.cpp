/*
 * Paints a percentage as a bar with inverted text. The setters store a value and repaint at once,
 * but only if it changed. Render then composes the whole picture off screen from three layers, the
 * black ground, the bar and the text, joined by exclusive or, and paintEvent copies it to the
 * widget. Render reads only the widget's state, so it can also be called outside painting.
 */
#include "controls/MyGauge.h"

#include "base/FormatSettings.h"
#include "platform/CanvasTypes.h"

#include <QPainter>

#include <cmath>

TMyGauge::TMyGauge(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(100, 100);
}

void TMyGauge::SetValue(long double percent)
{
    // NaN differs even from itself, so storing it would cause a repaint on every call.
    if (std::isnan(percent))
        percent = 0;
    if (percent != m_value) {
        m_value = percent;
        repaint();
    }
}

void TMyGauge::SetFigures(int figures)
{
    // More decimals than a long double holds say nothing.
    figures = std::clamp(figures, 0, 18);
    if (figures != m_figures) {
        m_figures = figures;
        repaint();
    }
}

void TMyGauge::SetShowText(bool on)
{
    if (on != m_showText) {
        m_showText = on;
        repaint();
    }
}

void TMyGauge::SetBorderSingle(bool on)
{
    if (on != m_borderSingle) {
        m_borderSingle = on;
        repaint();
    }
}

void TMyGauge::SetForeColor(quint32 color)
{
    if (color != m_foreColor) {
        m_foreColor = color;
        repaint();
    }
}

void TMyGauge::SetBackColor(quint32 color)
{
    if (color != m_backColor) {
        m_backColor = color;
        repaint();
    }
}

QString TMyGauge::GaugeText(long double value, int figures)
{
    figures = std::clamp(figures, 0, 18);
    // An infinity or NaN would print as letters, which the digit grouping below cannot handle.
    if (!std::isfinite(value))
        value = 0;
    QString digits = QString::asprintf("%.*Lf", figures, value);
    const bool negative = digits.startsWith(QLatin1Char('-'));
    // The sign is set aside so that it does not count as a digit; otherwise -123 would get a
    // separator right after the minus.
    if (negative)
        digits.remove(0, 1);
    const qsizetype point = digits.indexOf(QLatin1Char('.'));
    QString whole = point < 0 ? digits : digits.left(point);
    const QString fraction = point < 0 ? QString() : digits.mid(point + 1);
    // Works from the right so that earlier insertions do not shift later positions: 1234567 is
    // split at 4, then at 1, giving groups of 1, 3 and 3 digits.
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
        whole.insert(i, FormatSettings.ThousandSeparator);
    QString text = (negative ? QStringLiteral("-") : QString()) + whole;
    if (!fraction.isEmpty())
        text += FormatSettings.DecimalSeparator + fraction;
    return text + QLatin1Char('%');
}

QImage TMyGauge::Render() const
{
    const int w = std::max(1, width());
    const int h = std::max(1, height());
    QImage picture(w, h, QImage::Format_RGB32);
    picture.fill(Qt::black);
    // The paint rectangle, right and bottom outside it; the black border stays.
    QRect area(0, 0, w, h);
    if (m_borderSingle)
        area.adjust(1, 1, -1, -1);
    const int left = area.left();
    const int top = area.top();
    const int right = area.left() + area.width();
    const int bottom = area.top() + area.height();

    QImage bar(w, h, QImage::Format_RGB32);
    bar.fill(Qt::black);
    {
        QPainter p(&bar);
        p.fillRect(area, colorRefToQColor(m_backColor));
        // With a border and a width of 100, the area is columns 1 to 98 and the span is 99. At 100
        // percent barRight is 99 and the fill ends at column 98; at zero or below nothing is
        // filled.
        const long double span = right - left + 1;
        // Far beyond 100 percent the bar is simply full; the product stays in range.
        const long double percent = std::clamp<long double>(m_value, -1.0e6L, 1.0e6L);
        const long double wanted = std::rint(span * percent / 100.0L);
        const int barRight = int(std::min(wanted, span));
        if (barRight > 0)
            p.fillRect(QRect(QPoint(left, top), QPoint(barRight - 1, bottom - top)), colorRefToQColor(m_foreColor));
    }
    {
        QPainter p(&picture);
        // Exclusive or with the black ground leaves the bar's colours unchanged.
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.drawImage(0, 0, bar);
    }
    if (m_showText) {
        QImage text(w, h, QImage::Format_RGB32);
        text.fill(Qt::black);
        {
            QPainter p(&text);
            p.setFont(font());
            p.setPen(Qt::white);
            p.setClipRect(area);
            const QString s = GaugeText(m_value, m_figures);
            const QFontMetrics fm(font());
            // Text wider than the area gets a negative x and is cut at both ends by the clip,
            // which also protects the border.
            const int x = (right - left + 1 - fm.horizontalAdvance(s)) / 2;
            const int y = (bottom - top + 1 - fm.height()) / 2;
            p.drawText(x, y + fm.ascent(), s);
        }
        QPainter p(&picture);
        // White text inverts whatever lies under it, black leaves it as it is. With the default
        // colours a glyph crossing the bar's end is white over the bar and black beyond it.
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.drawImage(0, 0, text);
    }
    return picture;
}

void TMyGauge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, Render());
}
