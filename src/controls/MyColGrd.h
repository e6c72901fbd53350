#pragma once
// A grid of 48 colour cells with two optional strips, the transparent cell and the
// other-colour cell. The left button picks the foreground colour, the right button the
// background colour; the other-colour cell opens the colour dialog (or only reports the
// request).

#include "base/PaintedTexts.h"
#include "platform/Bitmap.h"

#include <QWidget>

enum class TMyReason { rsSelectForeground, rsSelectBackground };

class TMyColorGrid : public QWidget, public I_PaintedTexts {
    Q_OBJECT
public:
    static constexpr int TransparentCell = 254;
    static constexpr int OtherCell = 255;
    static constexpr int StripSize = 22;
    // The table, 0x00BBGGRR.
    static quint32 TableColor(int index);

    explicit TMyColorGrid(QWidget* parent = nullptr);

    quint32 ForegroundColor() const { return IndexToColor(m_foreground); }
    void SetForegroundColor(quint32 color) { m_foreground = ColorToIndex(color); }
    quint32 BackgroundColor() const { return IndexToColor(m_background); }
    void SetBackgroundColor(quint32 color) { m_background = ColorToIndex(color); }

    int GridNumber() const { return m_gridNumber; }
    void SetGridNumber(int number);
    int GridRow() const { return m_gridRow; }
    void SetGridRow(int rows);
    bool Virtical() const { return m_virtical; }
    void SetVirtical(bool on);
    bool ShowTransparent() const { return m_showTransparent; }
    void SetShowTransparent(bool on);
    bool ShowOtherColor() const { return m_showOther; }
    void SetShowOtherColor(bool on);
    bool ForegroundEnabled() const { return m_foregroundEnabled; }
    void SetForegroundEnabled(bool on);
    bool BackgroundEnabled() const { return m_backgroundEnabled; }
    void SetBackgroundEnabled(bool on);
    bool OpenOtherDialog() const { return m_openOtherDialog; }
    void SetOpenOtherDialog(bool on) { m_openOtherDialog = on; }
    // The grid's own switch for its mouse handling.
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool on);

    int Columns() const { return std::max(1, m_gridNumber / m_gridRow); }
    int CellSide() const;
    // The cell at a point: 0..47, TransparentCell, OtherCell, or -1 for none.
    int HitTest(QPoint p) const;
    // The rectangle of a cell (empty for a cell that is not there).
    QRect CellRect(int index) const;
    int HotCell() const { return m_hot; }

    // The captions of the transparent and other-colour strips, where they are drawn.
    std::vector<TPaintedText> PaintedTexts() const override;

    int ColorToIndex(quint32 color);
    quint32 IndexToColor(int index) const;

signals:
    void foregroundColorChange();
    void backgroundColorChange();
    void otherColorSelect(TMyReason reason);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void relayout();
    void setHot(int index);
    bool validCell(int index) const;
    void paintCell(QPainter& p, int index);
    // A strip's caption and the font it is drawn in.
    TPaintedText stripText(int index, QFont* font) const;
    void release(Qt::MouseButton button, QPoint at);

    int m_foreground = 0;
    int m_background = 0;
    quint32 m_other = 0;
    int m_gridNumber = 48;
    int m_gridRow = 2;
    bool m_virtical = false;
    bool m_foregroundEnabled = true;
    bool m_backgroundEnabled = true;
    bool m_showTransparent = true;
    bool m_showOther = true;
    bool m_openOtherDialog = true;
    bool m_enabled = true;
    int m_hot = -1;
    bool m_inside = false;
    bool m_pressing = false;
};
