#pragma once
// The marks drawn over the icons of the shell views: a hand under a folder this machine
// shares, else an arrow in a white box on a link.

#include <QIcon>

enum class ShellOverlay { None, Share, Link };

// The mark that attributes (ShellAttr bits) ask for.
ShellOverlay OverlayOf(quint32 attributes);
// The icon at 16 and 32 pixels (and its own sizes) with the mark in the lower left corner.
QIcon WithOverlay(const QIcon& icon, ShellOverlay overlay);
