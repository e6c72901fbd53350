#pragma once
// A scroll bar with a page size whose change notification comes once, when a scroll ends
// (mouse button or key released), or on every step while Tracking is on.
//
// The bar holds a range size M (positions 0 .. M - 1) and a page; the position is kept in
// 0 .. max(0, M - Page), so a page larger than the range pins the thumb at 0. The page is fixed
// when the bar is made: writing it later is refused.

#include <QScrollBar>

class TMyScrollBar : public QScrollBar {
    Q_OBJECT
public:
    // Range size 100, page 10.
    explicit TMyScrollBar(QWidget* parent = nullptr);
    // A bar made with its page: the range size is 100 x page (100 when the page is 0).
    TMyScrollBar(int page, QWidget* parent);

    Qt::Orientation Kind() const { return orientation(); }
    // Swaps width and height when the orientation changes.
    void SetKind(Qt::Orientation kind);

    int Page() const { return m_page; }
    // Always refused: the page comes with construction.
    void SetPage(int page);

    int SmallChange() const { return m_smallChange; }
    void SetSmallChange(int value);
    int LargeChange() const { return m_largeChange; }
    void SetLargeChange(int value) { m_largeChange = value; }
    bool Tracking() const { return m_tracking; }
    void SetTracking(bool on) { m_tracking = on; }

    // The number of positions.
    int RangeSize() const { return m_rangeSize; }
    int Position() const { return value(); }

    // Nothing when both equal the current ones; otherwise sets them and takes the current
    // position as the last one reported.
    void SetRange(int rangeSize, int page);
    void SetPosition(int position);

signals:
    // The user moved the thumb (see the class comment for when).
    void changed();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyRange();
    void onAction(int action);
    void endScroll();

    int m_rangeSize = 100;
    int m_page = 10;
    int m_smallChange = 1;
    int m_largeChange = 1;
    bool m_tracking = false;
    int m_lastNotified = 0;
};
