#pragma once
// The drawing tools of the card editor: select mode, or one creator per kind of drawing
// object. Each tool has a tool button and a menu item; exactly one button is down and one
// item checked, those of the current tool. The buttons are reached only through Qt's
// meta-object system (a writable boolean property "down" and a clicked() signal), so any
// button class that offers both serves; the menu items are QActions.

#include "editor/CardEditor.h"

#include <QObject>
#include <QPointer>

class QAction;

// Makes one creator; TMouseOperatorClassOf<T> is the one for creator class T.
using TMouseOperatorClass = std::unique_ptr<TMouseOperator> (*)();
template <class T>
std::unique_ptr<TMouseOperator> TMouseOperatorClassOf()
{
    return std::make_unique<T>();
}

class TCardEdDrawModes : public QObject, public TCardEdModule {
    Q_OBJECT
public:
    // Mode k uses creatorClasses[k], buttons[k] and items[k]; a button or item may be null
    // (or the lists shorter) where the form has none. Starts in select mode. A button without
    // the "down" property or the clicked() signal raises "TCardEdDrawModes.Create".
    TCardEdDrawModes(QObject* selectButton, const std::vector<TMouseOperatorClass>& creatorClasses,
                     const std::vector<QObject*>& buttons, const std::vector<QAction*>& items,
                     QAction* selectItem);
    ~TCardEdDrawModes() override;

    // Attaches the module and every creator to the editor. Leaving an editor ends a gesture
    // of one of the creators first.
    void SetEditor(TCardEditor* editor) override;

    // The mode of the sender (select mode for none or one not bound here): every button up
    // and every item unchecked, then the mode's button down and its item checked.
    virtual void SetMode(QObject* sender);
    // Back to select mode.
    virtual void SelectMode() { SetMode(nullptr); }
    // The creator of the current mode; null in select mode.
    virtual TMouseOperator* GetCurrentCreator();

    // -1 in select mode, else the index of the draw mode.
    int CurrentMode() const { return m_mode; }
    int ModeCount() const { return int(m_creators.size()); }
    TMouseOperator* GetCreator(int mode) const { return m_creators.at(size_t(mode)).get(); }

protected:
    // A module without buttons, items or creators (for editors that draw nothing).
    TCardEdDrawModes();

private slots:
    void ButtonClicked();

private:
    void bindButton(QObject* button);
    int modeOf(QObject* sender) const;
    static void setDown(QObject* button, bool down);

    int m_mode = -1;
    QPointer<QObject> m_selectButton;
    QPointer<QAction> m_selectItem;
    std::vector<std::unique_ptr<TMouseOperator>> m_creators;
    std::vector<QPointer<QObject>> m_buttons;
    std::vector<QPointer<QAction>> m_items;
};
