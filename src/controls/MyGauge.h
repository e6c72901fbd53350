#pragma once
// A horizontal progress bar with its percentage written across it in inverted colours.

#include <QWidget>

class TMyGauge : public QWidget {
    Q_OBJECT
public:
    explicit TMyGauge(QWidget* parent = nullptr);

    long double Value() const { return m_value; }
    void SetValue(long double percent);
    int Figures() const { return m_figures; }
    void SetFigures(int figures);
    bool ShowText() const { return m_showText; }
    void SetShowText(bool on);
    // A single black border (the default) or none.
    bool BorderSingle() const { return m_borderSingle; }
    void SetBorderSingle(bool on);
    quint32 ForeColor() const { return m_foreColor; }
    void SetForeColor(quint32 color);
    quint32 BackColor() const { return m_backColor; }
    void SetBackColor(quint32 color);

    // The text shown: the value with thousands separators and Figures decimals, then "%".
    static QString GaugeText(long double value, int figures);
    // The picture the gauge paints.
    QImage Render() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    long double m_value = 0;
    int m_figures = 0;
    bool m_showText = true;
    bool m_borderSingle = true;
    quint32 m_foreColor = 0x000000;
    quint32 m_backColor = 0xFFFFFF;
};
