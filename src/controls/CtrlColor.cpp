/*
 * Paints a control through its palette and stores the raw colour value beside it, so that the
 * value can be read back and swapped together with the enabled state.
 */
#include "controls/CtrlColor.h"

#include "platform/CanvasTypes.h"

#include <QVariant>
#include <QWidget>

namespace {
const char* const kColorProperty = "vrelControlColor";
}

void SetControlColor(QWidget* control, quint32 color)
{
    control->setProperty(kColorProperty, QVariant::fromValue(color));
    QPalette pal = control->palette();
    const QColor c = colorRefToQColor(color);
    // Base fills text fields, Window other backgrounds; without the Disabled group a disabled
    // control would keep its old colour.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Base, c);
        pal.setColor(group, QPalette::Window, c);
    }
    control->setPalette(pal);
}

quint32 ControlColor(const QWidget* control)
{
    const QVariant v = control->property(kColorProperty);
    return v.isValid() ? v.value<quint32>() : clWindow;
}

void SetEnabledWithColor(QWidget* control, bool enabled)
{
    if (control->isEnabled() == enabled)
        return;
    control->setEnabled(enabled);
    SetControlColor(control, enabled ? clWindow : clBtnFace);
}
