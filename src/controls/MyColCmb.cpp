#include "controls/MyColCmb.h"

#include "controls/ColorDialogRun.h"
#include "controls/MyColGrd.h"
#include "platform/Application.h"
#include "platform/Bitmap.h"
#include "platform/CanvasTypes.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

namespace {
constexpr int kFormWidth = 147;
constexpr int kFormHeight = 155;

void frame3D(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight)
{
    p.setPen(topLeft);
    p.drawLine(r.left(), r.bottom(), r.left(), r.top());
    p.drawLine(r.left(), r.top(), r.right(), r.top());
    p.setPen(bottomRight);
    p.drawLine(r.right(), r.top(), r.right(), r.bottom());
    p.drawLine(r.right(), r.bottom(), r.left(), r.bottom());
}

// The drop-down form: a frame round the grid.
class DropDownWindow : public QWidget {
public:
    DropDownWindow() : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    {
        setAttribute(Qt::WA_NoMouseReplay);  // the click that closes it does not reopen it
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QPalette& pal = palette();
        p.fillRect(rect(), pal.color(QPalette::Button));
        p.setPen(Qt::black);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        const QRect inner = rect().adjusted(1, 1, -1, -1);
        frame3D(p, inner, pal.color(QPalette::Light), pal.color(QPalette::Shadow));
        frame3D(p, inner.adjusted(1, 1, -1, -1), pal.color(QPalette::Midlight), pal.color(QPalette::Dark));
    }
};
} // namespace

TMyColorComboBox::TMyColorComboBox(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    resize(145, 25);
}

TMyColorComboBox::~TMyColorComboBox()
{
    if (m_popup) {
        m_popup->removeEventFilter(this);
        delete m_popup;
    }
}

void TMyColorComboBox::SetColor(quint32 color)
{
    m_color = color == 0xFFFFFFFFu ? 0xFFFFFFu : color;
    update();
    emit changed();
}

void TMyColorComboBox::SetShowTransparent(bool on)
{
    m_showTransparent = on;
    if (m_grid)
        m_grid->SetShowTransparent(on);
}

void TMyColorComboBox::SetShowOtherColor(bool on)
{
    m_showOther = on;
    if (m_grid)
        m_grid->SetShowOtherColor(on);
}

void TMyColorComboBox::SetDropDown(bool open)
{
    if (open)
        openDropDown();
    else
        closeDropDown();
}

QRect TMyColorComboBox::DropDownGeometry(QPoint pos, QSize boxSize, const QRect& screen, bool showOther,
                                         bool showTransparent)
{
    int x = pos.x();
    int y = pos.y() + boxSize.height();
    if (x + kFormWidth >= screen.x() + screen.width())
        x = x + boxSize.width() - kFormWidth;
    if (y + kFormHeight >= screen.y() + screen.height())
        y = y - boxSize.height() - kFormHeight;
    int height = kFormHeight;
    if (!showOther)
        height -= 22;
    if (!showTransparent)
        height -= 22;
    return QRect(x, y, kFormWidth, height);
}

void TMyColorComboBox::openDropDown()
{
    if (m_popup)
        return;
    QScreen* s = screen();
    const QRect screenRect = s ? s->geometry() : QRect(0, 0, 640, 480);
    auto* form = new DropDownWindow;
    form->setGeometry(DropDownGeometry(mapToGlobal(QPoint(0, 0)), size(), screenRect, m_showOther, m_showTransparent));
    m_grid = new TMyColorGrid(form);
    m_grid->setGeometry(4, 4, form->width() - 8, form->height() - 8);
    m_grid->SetGridRow(6);
    m_grid->SetVirtical(true);
    m_grid->SetShowOtherColor(m_showOther);
    m_grid->SetShowTransparent(m_showTransparent);
    m_grid->SetBackgroundEnabled(false);
    m_grid->SetOpenOtherDialog(false);
    m_grid->SetForegroundColor(m_color);
    connect(m_grid, &TMyColorGrid::foregroundColorChange, this, [this] {
        const quint32 chosen = m_grid->ForegroundColor();
        closeDropDown();
        SetColor(chosen);
    });
    connect(m_grid, &TMyColorGrid::otherColorSelect, this, [this] {
        closeDropDown();
        RunCustomColorDialog(m_color, [this](quint32 chosen) { SetColor(chosen); });
    });
    m_popup = form;
    form->installEventFilter(this);
    form->show();
    update();
}

void TMyColorComboBox::closeDropDown()
{
    if (!m_popup)
        return;
    QWidget* form = m_popup;
    m_popup = nullptr;
    m_grid = nullptr;
    form->removeEventFilter(this);
    form->hide();
    form->deleteLater();
    update();
}

bool TMyColorComboBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_popup)
        return QWidget::eventFilter(watched, event);
    bool drop = false;
    runGuarded([&] {
        switch (event->type()) {
        case QEvent::FocusIn:
            m_focused = true;
            update();
            break;
        case QEvent::Hide:
            // Qt closes a pop-up itself on a click outside it.
            closeDropDown();
            break;
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
                closeDropDown();
                drop = true;
            }
            break;
        }
        default: break;
        }
    });
    return drop;
}

void TMyColorComboBox::pressed()
{
    if (!m_focused) {
        setFocus(Qt::MouseFocusReason);
        m_focused = true;
    }
    if (m_popup)
        closeDropDown();
    else
        openDropDown();
}

void TMyColorComboBox::mousePressEvent(QMouseEvent*)
{
    runGuarded([this] { pressed(); });
}

void TMyColorComboBox::mouseDoubleClickEvent(QMouseEvent*)
{
    runGuarded([this] { pressed(); });
}

void TMyColorComboBox::keyPressEvent(QKeyEvent* event)
{
    runGuarded([&] {
        const int key = event->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !m_popup)
            openDropDown();
        else if (key == Qt::Key_Escape && m_popup)
            closeDropDown();
        else
            QWidget::keyPressEvent(event);
    });
}

void TMyColorComboBox::focusInEvent(QFocusEvent*)
{
    m_focused = true;
    update();
}

void TMyColorComboBox::focusOutEvent(QFocusEvent* event)
{
    if (m_popup && event->reason() == Qt::PopupFocusReason)
        return;
    m_focused = false;
    update();
}

void TMyColorComboBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette& pal = palette();
    const int w = width();
    const int h = height();
    frame3D(p, rect(), pal.color(QPalette::Dark), pal.color(QPalette::Light));
    p.setPen(Qt::black);
    p.setBrush(pal.color(QPalette::Button));
    p.drawRect(QRect(1, 1, w - 3, h - 3));

    const QRect swatch(5, 5, w - 26, h - 10);
    p.setBrush(m_color == kColorNone ? pal.color(QPalette::Button) : colorRefToQColor(m_color));
    p.drawRect(swatch.adjusted(0, 0, -1, -1));
    if (m_color == kColorNone) {
        QFont font(QStringLiteral("ＭＳ 明朝"));
        font.setPointSize(std::max(1, (h * 72 - 720) / std::max(1, logicalDpiY())));
        p.setFont(font);
        p.drawText(swatch, Qt::AlignCenter, QStringLiteral("透　明"));
    }
    p.setBrush(Qt::NoBrush);
    if (m_focused)
        p.drawRect(QRect(2, 2, w - 20, h - 4).adjusted(0, 0, -1, -1));

    const QRect button(w - 17, 2, 15, h - 4);
    p.fillRect(button, pal.color(QPalette::Button));
    frame3D(p, button, pal.color(QPalette::Light), pal.color(QPalette::Dark));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawPolygon(QPolygon({QPoint(w - 15, 9), QPoint(w - 5, 9), QPoint(w - 10, h - 11)}));
}
