#pragma once
// Adapters through which dialog code reads and writes its controls. A dialog makes one adapter
// per control, keeps it as a shared pointer to its interface, and from then on reads, writes,
// enables and shows the control and hears of the user's changes only through it, so the same
// dialog logic works whatever control shows a choice.
//
// Every adapter hooks its control's change notification and passes it on to its own OnChange
// with itself as the sender. Writes from the program reach OnChange for the check box and the
// radio choices (once, when the value really changes), never for the other kinds. Destroying
// an adapter unhooks it, and an adapter whose control is gone does nothing.

#include "platform/Exception.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QRadioButton;
class QToolButton;
class QWidget;
class TMyColorComboBox;
class TMyGroupBox;
class TMyRadioGroup;
class TMyScrollBar;
class TMySpinEdit;
class IFolderViewPort;

VREL_DECLARE_EXCEPTION(ECtrlInterfException, Exception)
// Calling an operation that an adapter kind does not offer.
VREL_DECLARE_EXCEPTION(EAbstractError, Exception)

class I_CtrlInterf;
using TCtrlChangeEvent = std::function<void(I_CtrlInterf& sender)>;

class I_CtrlInterf {
public:
    virtual ~I_CtrlInterf() = default;
    // The same adapter, whichever of its interfaces the other reference is.
    virtual bool isSame(const I_CtrlInterf& other) const = 0;
    virtual bool getVisible() const = 0;
    virtual void setVisible(bool visible) = 0;
    virtual bool getEnabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual TCtrlChangeEvent getOnChange() const = 0;
    virtual void setOnChange(TCtrlChangeEvent handler) = 0;
};

class I_CtrlSwitch : public virtual I_CtrlInterf {
public:
    virtual bool getValue() const = 0;
    virtual void setValue(bool value) = 0;
};

class I_CtrlSelection : public virtual I_CtrlInterf {
public:
    virtual int getIndex() const = 0;  // -1: nothing selected
    virtual void setIndex(int index) = 0;
    virtual int getCount() const = 0;
};

class I_CtrlToggles : public virtual I_CtrlInterf {
public:
    virtual bool getDown(int index) const = 0;
    virtual void setDown(int index, bool down) = 0;
};

class I_CtrlTrigger : public virtual I_CtrlInterf {};

class I_CtrlColor : public virtual I_CtrlInterf {
public:
    virtual quint32 getColor() const = 0;
    virtual void setColor(quint32 color) = 0;
};

class I_CtrlStringsSelection : public I_CtrlSelection {
public:
    virtual void clear() = 0;
    virtual QString getString(int index) const = 0;
    virtual QVariant getObject(int index) const = 0;
    virtual void setString(int index, const QString& text) = 0;
    virtual void setObject(int index, const QVariant& object) = 0;
    virtual int addObject(const QString& text, const QVariant& object) = 0;
    virtual void insertObject(int index, const QString& text, const QVariant& object) = 0;
    virtual void deleteItem(int index) = 0;
};

class I_CtrlCaption : public virtual I_CtrlInterf {
public:
    virtual QString getCaption() const = 0;
    virtual void setCaption(const QString& caption) = 0;
};

class I_CtrlDirectory : public virtual I_CtrlInterf {
public:
    virtual QString getDirectory() const = 0;
    virtual void setDirectory(const QString& path) = 0;
};

class I_CtrlBoundedRange : public virtual I_CtrlInterf {
public:
    virtual void setRange(int maximum, int page) = 0;
    virtual int getPosition() const = 0;
    virtual void setPosition(int position) = 0;
};

class I_CtrlBoundedInteger : public virtual I_CtrlInterf {
public:
    virtual int getMinValue() const = 0;
    virtual void setMinValue(int value) = 0;
    virtual int getMaxValue() const = 0;
    virtual void setMaxValue(int value) = 0;
    virtual int getValue() const = 0;
    virtual void setValue(int value) = 0;
};

// The base of every adapter: the change handler and the hooks on the control. Visibility and
// enabling are offered by each kind as it can; the others raise EAbstractError.
class TCtrlInterf : public virtual I_CtrlInterf {
public:
    ~TCtrlInterf() override;
    TCtrlInterf(const TCtrlInterf&) = delete;
    TCtrlInterf& operator=(const TCtrlInterf&) = delete;

    bool isSame(const I_CtrlInterf& other) const override;
    bool getVisible() const override;
    void setVisible(bool visible) override;
    bool getEnabled() const override;
    void setEnabled(bool enabled) override;
    TCtrlChangeEvent getOnChange() const override { return m_onChange; }
    void setOnChange(TCtrlChangeEvent handler) override { m_onChange = std::move(handler); }

    // Calls OnChange with this adapter as the sender.
    void DoChange();
    // DoChange from a control's signal: a failing handler is reported, never thrown into Qt.
    void GuardedChange();

protected:
    TCtrlInterf() = default;
    void hook(QMetaObject::Connection connection) { m_hooks.push_back(connection); }
    void unhookAll();

private:
    TCtrlChangeEvent m_onChange;
    std::vector<QMetaObject::Connection> m_hooks;
};

// Calls setOnChange(handler) on every adapter given; empty slots are skipped.
void SetChangeHandlers(std::initializer_list<std::shared_ptr<I_CtrlInterf>> adapters, const TCtrlChangeEvent& handler);

// An on/off choice shown as a radio group or a group box of radio buttons: on is item 1.
class TRadioGroupSwitch : public TCtrlInterf, public I_CtrlSwitch {
public:
    explicit TRadioGroupSwitch(QWidget* group);
    bool getEnabled() const override;
    void setEnabled(bool enabled) override;
    bool getValue() const override;
    void setValue(bool value) override;

private:
    QPointer<TMyRadioGroup> m_group;
    QPointer<TMyGroupBox> m_box;
};

// An on/off choice shown as two radio buttons, off then on.
class TGroupBoxSwitch : public TCtrlInterf, public I_CtrlSwitch {
public:
    TGroupBoxSwitch(QRadioButton* offButton, QRadioButton* onButton);
    bool getEnabled() const override;
    void setEnabled(bool enabled) override;
    bool getValue() const override;
    void setValue(bool value) override;

private:
    QPointer<QRadioButton> m_off;
    QPointer<QRadioButton> m_on;
};

class TCheckBoxSwitch : public TCtrlInterf, public I_CtrlSwitch {
public:
    explicit TCheckBoxSwitch(QCheckBox* checkBox);
    bool getEnabled() const override;
    void setEnabled(bool enabled) override;
    bool getValue() const override;
    void setValue(bool value) override;

private:
    QPointer<QCheckBox> m_box;
};

class TRadioGroupSelection : public TCtrlInterf, public I_CtrlSelection {
public:
    explicit TRadioGroupSelection(QWidget* group);
    bool getEnabled() const override;
    void setEnabled(bool enabled) override;
    int getIndex() const override;
    void setIndex(int index) override;
    // Always refused.
    int getCount() const override;

private:
    QPointer<TMyRadioGroup> m_group;
    QPointer<TMyGroupBox> m_box;
};

// One of a row of checkable tool buttons (made mutually exclusive by their owner).
class TSpeedButtonSelection : public TCtrlInterf, public I_CtrlSelection {
public:
    explicit TSpeedButtonSelection(std::vector<QToolButton*> buttons);
    int getIndex() const override;
    void setIndex(int index) override;
    int getCount() const override { return int(m_buttons.size()); }

private:
    std::vector<QPointer<QToolButton>> m_buttons;
};

class TSpeedButtonToggles : public TCtrlInterf, public I_CtrlToggles {
public:
    explicit TSpeedButtonToggles(std::vector<QToolButton*> buttons);
    bool getDown(int index) const override;
    void setDown(int index, bool down) override;

private:
    std::vector<QPointer<QToolButton>> m_buttons;
};

// A push button or a tool button; its click is the change.
class TButtonTrigger : public TCtrlInterf, public I_CtrlTrigger {
public:
    explicit TButtonTrigger(QWidget* button);
    bool getVisible() const override;
    void setVisible(bool visible) override;
    bool getEnabled() const override;
    void setEnabled(bool enabled) override;

private:
    QPointer<QAbstractButton> m_button;
};

class TMyColorComboBoxColor : public TCtrlInterf, public I_CtrlColor {
public:
    explicit TMyColorComboBoxColor(TMyColorComboBox* box);
    bool getEnabled() const override;
    void setEnabled(bool enabled) override;
    quint32 getColor() const override;
    // Does not notify.
    void setColor(quint32 color) override;

private:
    QPointer<TMyColorComboBox> m_box;
    bool m_writing = false;  // the adapter's own writes are not the user's changes
};

// A drop-down list; the user's choice is the change.
class TComboBoxStringsSelection : public TCtrlInterf, public I_CtrlStringsSelection {
public:
    explicit TComboBoxStringsSelection(QComboBox* combo);
    bool getVisible() const override;
    void setVisible(bool visible) override;
    bool getEnabled() const override;
    void setEnabled(bool enabled) override;
    int getIndex() const override;
    void setIndex(int index) override;
    int getCount() const override;
    void clear() override;
    QString getString(int index) const override;
    QVariant getObject(int index) const override;
    void setString(int index, const QString& text) override;
    void setObject(int index, const QVariant& object) override;
    int addObject(const QString& text, const QVariant& object) override;
    void insertObject(int index, const QString& text, const QVariant& object) override;
    void deleteItem(int index) override;

private:
    QPointer<QComboBox> m_combo;
};

// A list box; the user moving the current item is the change.
class TListBoxStringsSelection : public TCtrlInterf, public I_CtrlStringsSelection {
public:
    explicit TListBoxStringsSelection(QListWidget* list);
    bool getVisible() const override;
    void setVisible(bool visible) override;
    bool getEnabled() const override;
    void setEnabled(bool enabled) override;
    int getIndex() const override;
    void setIndex(int index) override;
    int getCount() const override;
    void clear() override;
    QString getString(int index) const override;
    QVariant getObject(int index) const override;
    void setString(int index, const QString& text) override;
    void setObject(int index, const QVariant& object) override;
    int addObject(const QString& text, const QVariant& object) override;
    void insertObject(int index, const QString& text, const QVariant& object) override;
    void deleteItem(int index) override;

private:
    QPointer<QListWidget> m_list;
    bool m_writing = false;  // the adapter's own writes are not the user's changes
};

// The text of a label (a framed label serves as a captioned panel).
class TCtrlCaption : public TCtrlInterf, public I_CtrlCaption {
public:
    explicit TCtrlCaption(QWidget* control);
    void setVisible(bool visible) override;
    QString getCaption() const override;
    void setCaption(const QString& caption) override;

private:
    QPointer<QLabel> m_label;
};

// The selected folder of a folder tree.
class TFolderViewDirectory : public TCtrlInterf, public I_CtrlDirectory {
public:
    explicit TFolderViewDirectory(IFolderViewPort* view);
    ~TFolderViewDirectory() override;
    QString getDirectory() const override;
    // Does not notify.
    void setDirectory(const QString& path) override;

private:
    bool alive() const;
    void attach();
    IFolderViewPort* m_view;
    QPointer<QObject> m_viewObject;  // set when the view is a QObject, to notice its end
    bool m_viewIsObject;
};

class TMyScrollBarBoundedRange : public TCtrlInterf, public I_CtrlBoundedRange {
public:
    explicit TMyScrollBarBoundedRange(TMyScrollBar* bar);
    bool getVisible() const override;
    void setVisible(bool visible) override;
    bool getEnabled() const override;
    void setEnabled(bool enabled) override;
    void setRange(int maximum, int page) override;
    int getPosition() const override;
    void setPosition(int position) override;

private:
    QPointer<TMyScrollBar> m_bar;
};

class TMySpinEditBoundedInteger : public TCtrlInterf, public I_CtrlBoundedInteger {
public:
    explicit TMySpinEditBoundedInteger(TMySpinEdit* spin);
    bool getEnabled() const override;
    void setEnabled(bool enabled) override;
    int getMinValue() const override;
    void setMinValue(int value) override;
    int getMaxValue() const override;
    void setMaxValue(int value) override;
    int getValue() const override;
    void setValue(int value) override;

private:
    QPointer<TMySpinEdit> m_spin;
};
