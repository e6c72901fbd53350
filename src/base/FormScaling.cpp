/*
 * Measures whether the texts of a form's controls fit their current sizes and, if not, enlarges
 * the freely placed widgets by one common factor. A recursive walk over the children gathers both
 * the largest shortage and the list of widgets to move; the list is then worked through backwards.
 * An event filter owned by the form starts this at the first show and at later font changes. Sizes
 * are read as they stand, so a second run measures the already enlarged form.
 */
#include "base/FormScaling.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The room a control's text (or picture) needs; empty for other widgets.
QSize textNeed(const QWidget* w)
{
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->hasScaledContents() || (label->text().isEmpty() && label->pixmap().isNull()))
            return {};
        // Zero width leaves only the height to be judged, since wrapped text adapts to the width
        // it has.
        if (label->wordWrap())
            return QSize(0, label->heightForWidth(label->width()));
        return label->sizeHint();
    }
    if (const auto* button = qobject_cast<const QPushButton*>(w)) {
        // The style's smallest width for text buttons is no need of the text.
        QSize need = button->sizeHint();
        const QSize text = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
        int width = text.width(), height = text.height();
        if (!button->icon().isNull()) {
            width += button->iconSize().width() + 4;
            height = std::max(height, button->iconSize().height());
        }
        const QStyle* style = button->style();
        const int frame = 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button) +
                          style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        // Taking the smaller value keeps this sum from asking for more than the style's own hint.
        return QSize(std::min(need.width(), width + frame), std::min(need.height(), height + frame));
    }
    if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w)) {
        const auto* button = static_cast<const QAbstractButton*>(w);
        return button->text().isEmpty() ? QSize() : button->sizeHint();
    }
    return {};
}

// Widgets that place their own parts.
bool placesOwnParts(const QWidget* w)
{
    return qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractScrollArea*>(w) || qobject_cast<const QTabBar*>(w) ||
           qobject_cast<const QTabWidget*>(w);
}

void collect(QWidget* parent, std::vector<QWidget*>& placed, double& factor)
{
    for (QObject* o : parent->children()) {
        auto* child = qobject_cast<QWidget*>(o);
        if (!child || child->isWindow() || child->isHidden())
            continue;
        const QSize need = textNeed(child);
        // A label 80 pixels wide whose text needs 100 raises the factor to 1.25. Widgets without
        // width or height are left out, as they would divide by zero.
        if (need.isValid() && child->width() > 0 && child->height() > 0)
            factor = std::max({factor, double(need.width()) / child->width(), double(need.height()) / child->height()});
        // A layout places its widgets itself, so only children of a parent without one are
        // recorded, though the texts of both kinds count towards the factor. A parent enters the
        // list before its descendants.
        if (!parent->layout())
            placed.push_back(child);
        if (!placesOwnParts(child))
            collect(child, placed, factor);
    }
}

int scaled(int v, double f) { return int(std::lround(v * f)); }
QSize scaled(QSize s, double f) { return QSize(scaled(s.width(), f), scaled(s.height(), f)); }

class ScaleOnShow : public QObject {
public:
    explicit ScaleOnShow(QWidget* form) : QObject(form) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Font changes before the first show are passed over, since that show measures with the
        // font then in force.
        if ((event->type() == QEvent::Show && !m_shown) || (event->type() == QEvent::FontChange && m_shown)) {
            m_shown = true;
            ScaleFormToTexts(static_cast<QWidget*>(watched));
        }
        return false;
    }

private:
    bool m_shown = false;
};

} // namespace

double ScaleFormToTexts(QWidget* form)
{
    std::vector<QWidget*> placed;
    double factor = 1.0;
    collect(form, placed, factor);
    if (factor <= 1.0)
        return 1.0;
    factor = std::min(factor, 4.0);
    // Children first: a widget that places its own children does so again when it is resized
    // after them.
    for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
        QWidget* w = *it;
        // Read before the limits change, because a new fixed or minimum size can resize the widget
        // at once.
        const QRect g = w->geometry();
        const QSize size = scaled(g.size(), factor);
        if (w->minimumSize() == w->maximumSize())
            w->setFixedSize(size);
        else if (!w->minimumSize().isNull())
            w->setMinimumSize(scaled(w->minimumSize(), factor));
        w->setGeometry(scaled(g.x(), factor), scaled(g.y(), factor), size.width(), size.height());
    }
    if (!form->layout()) {
        const QSize size = scaled(form->size(), factor);
        if (form->minimumSize() == form->maximumSize())
            form->setFixedSize(size);
        else
            form->resize(size);
    }
    return factor;
}

void ScaleFormToTextsOnShow(QWidget* form)
{
    form->installEventFilter(new ScaleOnShow(form));
}
