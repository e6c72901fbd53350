#pragma once
// Single-precision rectangles and points in millimetres (or scale factors): the unit of the
// graphics elements.

struct TFloatPoint {
    float x = 0;
    float y = 0;
};

struct TFloatRect {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
};

inline void SetFloatRect(TFloatRect& rect, float left, float top, float right, float bottom)
{
    rect = {left, top, right, bottom};
}

inline void OffsetFloatRect(TFloatRect& rect, float dx, float dy)
{
    rect.left += dx;
    rect.right += dx;
    rect.top += dy;
    rect.bottom += dy;
}

inline void SetFloatPoint(TFloatPoint& point, float x, float y) { point = {x, y}; }

inline void SwapFloatPoint(TFloatPoint& point)
{
    const float x = point.x;
    point.x = point.y;
    point.y = x;
}
