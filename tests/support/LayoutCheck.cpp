#include "support/LayoutCheck.h"

#include "base/PaintedTexts.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabWidget>

#include <algorithm>
#include <vector>

namespace testsupport {

namespace {

QString shortText(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.size() > 30 ? text.left(30) + QStringLiteral("…") : text;
}

QString ownName(const QWidget* w)
{
    QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(w))
        text = label->text();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        text = button->text();
    else if (const auto* group = qobject_cast<const QGroupBox*>(w))
        text = group->title();
    if (!text.isEmpty())
        name += QStringLiteral(" \"") + shortText(text) + QStringLiteral("\"");
    return name;
}

QString rectText(const QRect& r)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QString sizeText(const QSize& s) { return QStringLiteral("%1x%2").arg(s.width()).arg(s.height()); }

// Children whose places are Qt's own business: the parts of a combo box, spin box, scroll
// area and tab widget.
bool composite(const QWidget* parent)
{
    return qobject_cast<const QComboBox*>(parent) || qobject_cast<const QAbstractSpinBox*>(parent) ||
           qobject_cast<const QAbstractScrollArea*>(parent) || qobject_cast<const QTabWidget*>(parent);
}

// A scroll area's viewport: what lies in it may be larger and scrolled.
bool scrolledContent(const QWidget* parent)
{
    const QWidget* area = parent->parentWidget();
    const auto* scroll = qobject_cast<const QAbstractScrollArea*>(area);
    return scroll && scroll->viewport() == parent;
}

// The room a parent gives its children: within a group box, inside its frame and title.
QRect roomOf(const QWidget* parent)
{
    if (qobject_cast<const QGroupBox*>(parent))
        return parent->contentsRect();
    return parent->rect();
}

// What a label or button needs for its text (or picture).
QSize textNeed(const QWidget* w)
{
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->hasScaledContents() || (label->text().isEmpty() && label->pixmap().isNull()))
            return {};
        QSize need = label->sizeHint();
        if (label->wordWrap())
            need = QSize(0, label->heightForWidth(label->width()));
        return need;
    }
    if (const auto* button = qobject_cast<const QPushButton*>(w)) {
        // The button's hint without the style's smallest width for text buttons.
        QSize need = button->sizeHint();
        const QStyle* style = button->style();
        const QSize text = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
        int width = text.width(), height = text.height();
        if (!button->icon().isNull()) {
            width += button->iconSize().width() + 4;
            height = std::max(height, button->iconSize().height());
        }
        const int frame = 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button) +
                          style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        need.setWidth(std::min(need.width(), width + frame));
        need.setHeight(std::min(need.height(), height + frame));
        return need;
    }
    if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w)) {
        const auto* button = static_cast<const QAbstractButton*>(w);
        return button->text().isEmpty() ? QSize() : button->sizeHint();
    }
    return {};
}

class Checker {
public:
    Checker(const QString& window) : m_window(window) {}

    void visit(const QWidget* w)
    {
        checkText(w);
        checkSpinBox(w);
        checkPainted(w);
        checkCurrentItem(w);
        std::vector<const QWidget*> shown;
        for (const QObject* o : w->children()) {
            const auto* child = qobject_cast<const QWidget*>(o);
            if (!child || child->isWindow() || !child->isVisible())
                continue;
            shown.push_back(child);
            checkPlace(w, child);
            visit(child);
        }
        if (!composite(w))
            checkOverlaps(shown);
    }

    QStringList faults;

private:
    void fault(const QWidget* w, const QString& what)
    {
        faults.append(m_window + QStringLiteral(": ") + describeWidget(w) + QStringLiteral(": ") + what);
    }

    void checkPlace(const QWidget* parent, const QWidget* child)
    {
        if (composite(parent) || scrolledContent(parent))
            return;
        const QRect room = roomOf(parent);
        if (room.contains(child->geometry()))
            return;
        if (child->inherits("TToolbar97") && parent->inherits("TDock97"))
            fault(child, QStringLiteral("toolbar %1 lies outside its dock %2").arg(rectText(child->geometry()), rectText(room)));
        else
            fault(child, QStringLiteral("lies outside its parent's room %1 at %2").arg(rectText(room), rectText(child->geometry())));
    }

    void checkText(const QWidget* w)
    {
        const QSize need = textNeed(w);
        if (!need.isValid())
            return;
        if (w->width() < need.width() || w->height() < need.height())
            fault(w, QStringLiteral("is %1, its text needs %2").arg(sizeText(w->size()), sizeText(need)));
    }

    void checkSpinBox(const QWidget* w)
    {
        const auto* spin = qobject_cast<const QAbstractSpinBox*>(w);
        if (!spin)
            return;
        const QLineEdit* edit = spin->findChild<QLineEdit*>();
        if (!edit || !edit->isVisible())
            return;
        // The line edit keeps two pixels on each side of its text.
        const int need = edit->fontMetrics().horizontalAdvance(edit->text()) + 4;
        if (edit->width() < need)
            fault(w, QStringLiteral("shows \"%1\" in %2 pixels, it needs %3").arg(edit->text()).arg(edit->width()).arg(need));
    }

    void checkPainted(const QWidget* w)
    {
        const auto* painter = dynamic_cast<const I_PaintedTexts*>(w);
        if (!painter)
            return;
        const std::vector<TPaintedText> texts = painter->PaintedTexts();
        for (size_t i = 0; i < texts.size(); ++i) {
            const TPaintedText& t = texts[i];
            if (!(t.room & w->rect()).contains(t.extent))
                fault(w, QStringLiteral("paints \"%1\" at %2 outside its room %3").arg(t.text, rectText(t.extent), rectText(t.room & w->rect())));
            for (size_t j = i + 1; j < texts.size(); ++j)
                if (t.extent.intersects(texts[j].extent))
                    fault(w, QStringLiteral("paints \"%1\" at %2 over \"%3\" at %4")
                                 .arg(t.text, rectText(t.extent), texts[j].text, rectText(texts[j].extent)));
        }
    }

    void checkCurrentItem(const QWidget* w)
    {
        const auto* view = qobject_cast<const QAbstractItemView*>(w);
        if (!view || !view->currentIndex().isValid())
            return;
        const QRect item = view->visualRect(view->currentIndex());
        const QRect port = view->viewport()->rect();
        if (item.bottom() < port.top() || item.top() > port.bottom())
            return;  // scrolled away up or down: the user scrolled, the layout hides nothing
        // A name pushed past its column's end by its indentation shows as an empty row.
        if (item.width() <= 0 || item.left() < port.left() || item.left() >= port.right() - 16)
            fault(w, QStringLiteral("its current item \"%1\" starts at %2, outside the view %3")
                         .arg(shortText(view->currentIndex().data().toString()))
                         .arg(item.left())
                         .arg(rectText(port)));
    }

    void checkOverlaps(const std::vector<const QWidget*>& shown)
    {
        // Neighbours may share a one-pixel edge (the buttons of an up-down pair, a navigator's
        // row): that hides nothing.
        const auto overlap = [](const QRect& a, const QRect& b) {
            const QRect common = a & b;
            return common.width() > 1 && common.height() > 1;
        };
        for (size_t i = 0; i < shown.size(); ++i)
            for (size_t j = i + 1; j < shown.size(); ++j)
                if (overlap(shown[i]->geometry(), shown[j]->geometry()))
                    fault(shown[i], QStringLiteral("%1 overlaps %2 %3")
                                        .arg(rectText(shown[i]->geometry()), describeWidget(shown[j]), rectText(shown[j]->geometry())));
    }

    QString m_window;
};

} // namespace

QString describeWidget(const QWidget* widget)
{
    QString name = ownName(widget);
    for (const QWidget* p = widget->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
        if (!p->objectName().isEmpty() && !p->objectName().startsWith(QStringLiteral("qt_"))) {
            name += QStringLiteral(" in ") + ownName(p);
            break;
        }
    return name;
}

QStringList layoutFaults(const QWidget* window, const QString& windowName)
{
    Checker checker(windowName);
    if (window->isVisible())
        checker.visit(window);
    else
        checker.faults.append(windowName + QStringLiteral(": the window is not shown"));
    return checker.faults;
}

} // namespace testsupport
