/*
 * Declares a widget whose behaviour is plugged in through function members instead of subclassing.
 */
#pragma once
// A paint box that can take the focus and receive keys; its OnPaint does the painting.

#include <QWidget>

#include <functional>

class TWinPaintBox : public QWidget {
    Q_OBJECT
public:
    explicit TWinPaintBox(QWidget* parent = nullptr);

    // The callbacks may stay empty; the event handlers test each one before calling it.
    std::function<void(TWinPaintBox&, QPainter&)> OnPaint;
    std::function<void(TWinPaintBox&)> OnClick;
    std::function<void(TWinPaintBox&, QMouseEvent*)> OnMouseDown;
    std::function<void(TWinPaintBox&, QKeyEvent*)> OnKeyDown;
    std::function<void(TWinPaintBox&)> OnEnter;
    std::function<void(TWinPaintBox&)> OnExit;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Set by a left press and cleared by the next release of any button, which decides about
    // OnClick.
    bool m_pressed = false;
};
