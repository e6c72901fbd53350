#pragma once
// The base of the program's top-level windows, and a panel on which its owner paints.

#include <QWidget>
#include <functional>

// A plain top-level window. True-colour displays have no palette to realise, so it adds
// nothing of its own yet; the main window and the program's dialogs derive from it.
class TBasicForm : public QWidget {
    Q_OBJECT
public:
    explicit TBasicForm(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Window);
};

// A panel that, after its own painting, calls its owner's paint handler. The handler gets the
// panel (the sender) and the paint event with the area to repaint; it paints with a canvas or
// painter of its own.
class TPaintablePanel : public QWidget {
    Q_OBJECT
public:
    using PaintHandler = std::function<void(TPaintablePanel* sender, QPaintEvent* event)>;

    explicit TPaintablePanel(QWidget* parent = nullptr);

    void setOnPaint(PaintHandler handler) { m_onPaint = std::move(handler); }
    const PaintHandler& onPaint() const { return m_onPaint; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // The panel's own painting: the background in the panel's colour.
    virtual void paintPanel(QPaintEvent* event);

private:
    PaintHandler m_onPaint;
};
