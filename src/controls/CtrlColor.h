#pragma once
// The background colour of edit-like controls and the rule that ties it to the enabled state:
// the window colour when enabled, the button-face colour when disabled.

#include <QtGlobal>

class QWidget;

inline constexpr quint32 clWindow = 0xFF000005;
inline constexpr quint32 clBtnFace = 0xFF00000F;

// Sets the control's background colour (a colour value, system colours included).
void SetControlColor(QWidget* control, quint32 color);
// The colour last set with SetControlColor; clWindow when none was set.
quint32 ControlColor(const QWidget* control);
// Nothing when the control's enabled state already equals the wish; otherwise sets it and the
// matching colour.
void SetEnabledWithColor(QWidget* control, bool enabled);
