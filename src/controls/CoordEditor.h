#pragma once
// The length editor: an edit field, a 0.1 mm and a 1 mm spin button and an "mm" label on a
// host panel, bound to a length that it reads and writes. Text may be typed in millimetres,
// inches ("in") or points ("pt"); it is applied when the field loses the focus.

#include "controls/CtrlInterf.h"

#include <QObject>
#include <QPointer>

class QKeyEvent;
class QLabel;
class QLineEdit;
class TCoordValue;
class TMySpinButton;

class TCoordEditor : public QObject {
    Q_OBJECT
public:
    // Option bit 0: negative lengths allowed.
    static constexpr int AllowNegative = 1;

    TCoordEditor(QWidget* panel, int options);
    ~TCoordEditor() override;

    // Binds a length (not owned); nullptr empties and disables the editor.
    void SetValue(TCoordValue* value);
    bool GetEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    // The field shows the length less this offset (hundredths of a millimetre).
    void SetOffset(qint32 offset);

    std::function<void(TCoordEditor&)> OnChange;
    std::function<void(TCoordEditor&, QKeyEvent*)> OnKeyDown;

    QWidget* Panel() const { return m_panel; }
    QLineEdit* Edit() const { return m_edit; }
    TMySpinButton* SpinButton(int index) const { return m_spin[index]; }
    QLabel* Label() const { return m_label; }

    // The display form: two decimals with trailing zeros (and a bare ".") cut.
    static QString FormatLength(qint64 hundredths);
    // Applies the field's text as typed. Answers false (after telling the user) when refused.
    bool ApplyText();
    // A step of the 0.1 mm (index 0) or the 1 mm (index 1) button, up or down.
    void Spin(int index, bool up);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void arrange();
    void showValue();
    void refuse(const QString& message);

    int m_options;
    bool m_enabled = true;
    QPointer<QWidget> m_panel;
    QLineEdit* m_edit;
    TMySpinButton* m_spin[2];
    QLabel* m_label;
    TCoordValue* m_value = nullptr;
    qint32 m_offset = 0;
    bool m_applying = false;
    bool m_forwardingTab = false;
};

// The length editor as a member of the control adapters: visibility is the panel's.
class I_CoordEditor : public virtual I_CtrlInterf {
public:
    virtual void SetValue(TCoordValue* value) = 0;
};

class TInterfacedCoordEditor : public TCtrlInterf, public I_CoordEditor {
public:
    TInterfacedCoordEditor(QWidget* panel, int options);
    bool getVisible() const override;
    void setVisible(bool visible) override;
    bool getEnabled() const override { return m_editor.GetEnabled(); }
    void setEnabled(bool enabled) override { m_editor.SetEnabled(enabled); }
    void SetValue(TCoordValue* value) override { m_editor.SetValue(value); }
    TCoordEditor& Editor() { return m_editor; }

private:
    TCoordEditor m_editor;
};
