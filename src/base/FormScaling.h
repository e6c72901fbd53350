#pragma once
// Forms whose controls sit at fixed pixel places, as they were drawn for the standard font,
// grow with a larger font: when such a form is first shown (and whenever its font changes),
// the largest shortage of room for a text (a label, button, check box or radio button narrower
// or lower than its text needs) scales the form and everything placed in it by that factor.
// With the standard font nothing moves.

class QWidget;

// Scales the form now, when some text lacks room; answers the factor used (1 when none).
double ScaleFormToTexts(QWidget* form);
// Scales the form when it is first shown and when its font changes.
void ScaleFormToTextsOnShow(QWidget* form);
