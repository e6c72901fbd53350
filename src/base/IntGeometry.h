#pragma once
// Integer rectangles in device pixels, kept the way the drawing layer counts them: left and
// top inside, right and bottom just outside (a rectangle from 0 to 10 is 10 pixels wide).

#include <QRect>
#include <QtGlobal>

struct TRect {
    qint32 left = 0;
    qint32 top = 0;
    qint32 right = 0;
    qint32 bottom = 0;

    qint32 width() const { return right - left; }
    qint32 height() const { return bottom - top; }
    bool isEmpty() const { return right <= left || bottom <= top; }

    // The same pixels as a QRect (whose right() and bottom() are the last pixels inside).
    QRect toQRect() const { return QRect(left, top, right - left, bottom - top); }
    static TRect fromQRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

    friend bool operator==(const TRect&, const TRect&) = default;
};
