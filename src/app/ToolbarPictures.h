#pragma once
// The 16 x 16 pictures of the main window's buttons. Each is drawn on the buttons'
// transparent colour (olive, the colour of its bottom-left pixel), from which a button makes
// its disabled, pressed and down images.

#include <QImage>
#include <QStringList>

// The picture of the named button, or a null image for a name without one.
QImage ToolbarPicture(const QString& buttonName);

// The names of every button that has a picture, in the order of the toolbars.
QStringList ToolbarPictureNames();

// The colour that stands for "no picture here".
constexpr QRgb ToolbarPictureTransparent = 0xFF808000;
