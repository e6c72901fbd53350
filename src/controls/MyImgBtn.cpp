/*
 * An image button that acts on the press and keeps its group exclusive without a group object.
 * Each button holds its own state; a change is sent to the parent's direct children through
 * pressed, where those with the same nonzero group index react. For the picture, SetFileName comes
 * first because it drops the thumbnail, then CreateThumbnail or AdoptThumbnail supplies a new one,
 * and RedrawImage shows it. Text height and name lines are measured on demand and cached until
 * changeEvent, a new name or a new width makes them stale.
 */
#include "controls/MyImgBtn.h"

#include "base/Coordinate.h"
#include "platform/Application.h"

#include <QFileInfo>
#include <QFont>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <qdrawutil.h>

#include <algorithm>
#include <vector>

TMyImageButton::TMyImageButton(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(25, 25);
}

int TMyImageButton::textHeight() const
{
    // Measuring lays the text out with the fonts that have its characters: once per font and
    // resolution for all buttons, which mostly share one font.
    if (m_textHeight < 0) {
        struct Known {
            QFont font;
            int dpi;
            int height;
        };
        // Shared by all buttons and kept for the life of the program. The resolution is part of
        // the key because the same font measures differently on another screen.
        static std::vector<Known> heights;
        const QFont& now = font();
        const int dpi = logicalDpiY();
        const auto known = std::find_if(heights.begin(), heights.end(),
                                        [&](const Known& k) { return k.dpi == dpi && k.font == now; });
        if (known != heights.end()) {
            m_textHeight = known->height;
        } else {
            m_textHeight = fontMetrics().boundingRect(QStringLiteral("漢Wg")).height();
            heights.push_back({now, dpi, m_textHeight});
        }
    }
    return m_textHeight;
}

void TMyImageButton::SetFileName(const QString& fileName)
{
    if (fileName != m_fileName)
        m_nameLinesWidth = -1;
    m_fileName = fileName;
    // Dropped even when the name is unchanged, so setting the same name again also calls for a new
    // thumbnail.
    m_thumbnail = QImage();
    update();
}

const QStringList& TMyImageButton::nameLines()
{
    // Four pixels on each side, matching the text rectangles in paintEvent. Comparing the width
    // here makes a resized button split its name again without a resize handler.
    const int widthLimit = width() - 8;
    if (m_nameLinesWidth != widthLimit) {
        m_nameLines = SplitName(QFileInfo(m_fileName).fileName(), fontMetrics(), widthLimit);
        m_nameLinesWidth = widthLimit;
    }
    return m_nameLines;
}

QSize TMyImageButton::FitThumbnail(int a, int b, int h, int m)
{
    if (a <= 0 || b <= 0 || h <= 0 || m <= 0)
        return {};
    // Full height is tried first, then full width. In an area 60 high and 100 wide, a 400 by 300
    // picture gets 80 by 60; an 800 by 200 one would be 240 wide, so it gets 100 by 25. Small
    // pictures are enlarged by the same rule.
    const long double widthAtFullHeight = (long double)a * h / b;
    if (widthAtFullHeight < m)
        return QSize(RoundToInt32(widthAtFullHeight), h);
    return QSize(m, RoundToInt32((long double)b * m / a));
}

QSize TMyImageButton::ThumbnailArea() const
{
    // Can be negative: a button 25 wide showing its name gives -11, which FitThumbnail answers
    // with an empty size.
    return m_showFileName ? QSize(width() - 36, height() - textHeight() - 20) : QSize(width() - 4, height() - 8);
}

QImage& TMyImageButton::CreateThumbnail(int pictureWidth, int pictureHeight)
{
    const QSize area = ThumbnailArea();
    // Remembered because paintEvent centres the thumbnail in the height it was made for, not in
    // the button's present one.
    m_imageHeight = area.height();
    const QSize size = FitThumbnail(pictureWidth, pictureHeight, area.height(), area.width());
    m_thumbnail = size.isEmpty() ? QImage() : QImage(size, QImage::Format_RGB32);
    if (!m_thumbnail.isNull())
        m_thumbnail.fill(Qt::white);
    return m_thumbnail;
}

bool TMyImageButton::AdoptThumbnail(const QImage& picture)
{
    const QSize area = ThumbnailArea();
    // A picture already fitted maps to itself: 80 by 60 stays 80 by 60 in an area 60 high and 100
    // wide, while 400 by 300 does not and is refused.
    if (picture.isNull() || FitThumbnail(picture.width(), picture.height(), area.height(), area.width()) != picture.size())
        return false;
    m_imageHeight = area.height();
    m_thumbnail = picture;
    return true;
}

QStringList TMyImageButton::SplitName(const QString& name, const QFontMetrics& metrics, int maxWidth)
{
    if (metrics.horizontalAdvance(name) < maxWidth)
        return {name};
    // Whole characters only: a surrogate pair is one character.
    qsizetype cut = 0;
    while (cut < name.size()) {
        const qsizetype next = cut + (name.at(cut).isHighSurrogate() && cut + 1 < name.size() ? 2 : 1);
        // Measures the whole prefix instead of adding up character widths, since neighbouring
        // characters can affect each other. If not even the first character fits, the first line
        // is empty and the second holds the whole name.
        if (metrics.horizontalAdvance(name.left(next)) > maxWidth)
            break;
        cut = next;
    }
    return {name.left(cut), name.mid(cut)};
}

void TMyImageButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The classic push-button frame, raised or pushed, on the button face: a few lines, where
    // the style's own bevel of a button this large is a gradient picture made anew for every
    // size and state.
    const QBrush face = palette().brush(QPalette::Button);
    qDrawWinButton(&p, rect(), palette(), m_down, &face);
    // The 4 is the upper half of the 8 pixels that ThumbnailArea leaves free in height when no
    // name is shown.
    if (!m_thumbnail.isNull())
        p.drawImage((width() - m_thumbnail.width()) / 2, (m_imageHeight - m_thumbnail.height()) / 2 + 4, m_thumbnail);
    if (!m_showFileName)
        return;
    const int th = textHeight();
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    const QStringList& lines = nameLines();
    if (lines.size() == 1) {
        p.drawText(QRect(4, height() - 2 * th - 2, width() - 8, th), Qt::AlignHCenter | Qt::AlignTop, lines.at(0));
    } else {
        p.drawText(QRect(4, height() - 2 * th - 2, width() - 8, th), Qt::AlignLeft | Qt::AlignTop, lines.at(0));
        p.drawText(QRect(4, height() - th - 2, width() - 8, th), Qt::AlignLeft | Qt::AlignTop, lines.at(1));
    }
}

void TMyImageButton::mousePressEvent(QMouseEvent* event)
{
    runGuarded([&] {
        if (event->button() != Qt::LeftButton || !isEnabled())
            return;
        // A click handler may free the button (closing its dialog): then nothing more.
        const QPointer<TMyImageButton> self(this);
        // Handlers run before the state changes and still see the button up. Without a group the
        // button never goes down, so each press emits clicked.
        if (!m_down)
            emit clicked();
        if (self)
            SetDown(!m_down);
    });
}

void TMyImageButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    runGuarded([&] {
        // Qt delivers the first press before the double click, so a grouped button is normally
        // down by now. If that press released it, nothing is emitted.
        if (event->button() == Qt::LeftButton && m_down)
            emit doubleClicked();
    });
}

void TMyImageButton::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        update();
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::ScreenChangeInternal) {
        m_textHeight = -1;
        m_nameLinesWidth = -1;
    }
}

void TMyImageButton::SetDown(bool down)
{
    // Outside a group there is no down state, whatever the caller asks for.
    if (m_groupIndex == 0)
        down = false;
    if (down == m_down)
        return;
    // A down button of an exclusive group stays down.
    if (m_down && !m_allowAllUp)
        return;
    // Must be set before tellSiblings, because the siblings read it from the sender to decide
    // whether to go up.
    m_down = down;
    repaint();
    if (down)
        tellSiblings();
}

void TMyImageButton::SetGroupIndex(int index)
{
    if (index == m_groupIndex)
        return;
    m_groupIndex = index;
    // If this button is down, the down button of the group it joins is released; the members also
    // take over its AllowAllUp.
    tellSiblings();
}

void TMyImageButton::SetAllowAllUp(bool on)
{
    if (on == m_allowAllUp)
        return;
    m_allowAllUp = on;
    tellSiblings();
}

void TMyImageButton::SetShowFileName(bool on)
{
    m_showFileName = on;
    update();
}

void TMyImageButton::tellSiblings()
{
    if (QWidget* parent = parentWidget())
        for (TMyImageButton* b : parent->findChildren<TMyImageButton*>(Qt::FindDirectChildrenOnly))
            b->pressed(this, m_groupIndex, m_allowAllUp);
}

void TMyImageButton::pressed(TMyImageButton* sender, int groupIndex, bool senderAllowsAllUp)
{
    // The sender is among the children it tells, so it has to skip itself.
    if (groupIndex != m_groupIndex || groupIndex == 0 || sender == this)
        return;
    if (!sender) {
        // A release of the whole group.
        if (m_down) {
            m_down = false;
            repaint();
        }
        return;
    }
    if (m_down && sender->m_down) {
        // Written directly, because SetDown would refuse to release a button whose group does not
        // allow all up.
        m_down = false;
        repaint();
    }
    m_allowAllUp = senderAllowsAllUp;
}

void TMyImageButton::AllUp(QWidget* parent, int groupIndex)
{
    if (parent)
        for (TMyImageButton* b : parent->findChildren<TMyImageButton*>(Qt::FindDirectChildrenOnly))
            b->pressed(nullptr, groupIndex, false);
}
