#pragma once
// The pop-up editor in which text objects are typed in place: a frameless tool window over
// the main window holding the horizontal or vertical rich edit. While it is open every event
// of the application passes its filter first: clicks elsewhere in the main window and keys
// for other windows close it, and keys for the edit reach it before any shortcut. Closing it
// hands the edited lines to the completion of whoever opened it.

#include "controls/MyRich.h"
#include "platform/Cp932.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QMenu;
class TCardEditor;

// The application's side of in-place editing; the application controller implements it.
class I_InPlaceEditHost {
public:
    virtual ~I_InPlaceEditHost() = default;
    // The main window: the editor floats over it and a click elsewhere in it closes the editor.
    virtual QWidget* MainForm() const = 0;
    // Every event of the application passes the filter first until ResetAppMessage; a filter
    // answering true has handled the event. Dropping files is off while it is hooked.
    virtual void HookAppMessage(std::function<bool(QObject*, QEvent*)> filter) = 0;
    virtual void ResetAppMessage() = 0;
    // The settings' automatic input-method switching.
    virtual bool FepControl() const = 0;
    // Brings the tool state of the window up to date after an edit changed the card.
    virtual void UpdateControls() = 0;
};

// The host in use, or null (then the editor floats over the card editor's window and filters
// nothing).
void SetInPlaceEditHost(I_InPlaceEditHost* host);
I_InPlaceEditHost* InPlaceEditHost();

// Gives the context menu of the text edits.
class I_DrawCharacterEditPopupMenu {
public:
    virtual ~I_DrawCharacterEditPopupMenu() = default;
    virtual QMenu* GetPopupMenu(TMyRichEdit& edit) = 0;
};

// Cut, copy, paste, delete, a separator and select all, each enabled when it can act.
class TDefaultDrawCharacterEditPopupMenu : public I_DrawCharacterEditPopupMenu {
public:
    ~TDefaultDrawCharacterEditPopupMenu() override;
    QMenu* GetPopupMenu(TMyRichEdit& edit) override;

private:
    QPointer<QMenu> m_menu;
    QPointer<TMyRichEdit> m_edit;
};

class TDrawCharacterPlugins {
public:
    TDrawCharacterPlugins();
    I_DrawCharacterEditPopupMenu& EditPopupMenu() const { return *m_menu; }
    void SetEditPopupMenu(std::unique_ptr<I_DrawCharacterEditPopupMenu> menu);

private:
    std::unique_ptr<I_DrawCharacterEditPopupMenu> m_menu;
};

TDrawCharacterPlugins& DrawCharacterPlugins();

namespace RichEditText {
// Inserts text at the edit's cursor (over its selection), leaving out every character code
// page 932 cannot hold; answers the number left out.
int InsertStorable(TMyRichEdit& edit, const QString& text);
// The text without the characters code page 932 cannot hold; count gets how many were left out.
QString Storable(const QString& text, int& count);
}

class TPopupRichEdit : public QWidget {
    Q_OBJECT
public:
    using TCompletion = std::function<void(TPopupRichEdit& editor, bool modified)>;

    // The one editor of the application, made over the host's main window (or the card
    // editor's window without a host).
    static TPopupRichEdit& Instance(TCardEditor& editor);
    // The editor when one exists.
    static TPopupRichEdit* Existing();

    ~TPopupRichEdit() override;

    // Shows the lines for editing over the screen rectangle, vertically or horizontally; the
    // completion is called once when the editor closes. An edit still open is closed first.
    void StartEdit(const std::vector<Cp932String>& lines, const QRect& screenRect, bool vertical, TCompletion completion);
    // The edit's lines in code page 932.
    std::vector<Cp932String> GetLines() const;
    TMyRichEdit& RichEdit() const { return *m_edit; }
    bool IsModified() const;
    bool IsEditing() const { return bool(m_completion); }
    // Whether the input method is to be switched on for the edit (kept for the platforms that
    // let a program switch it).
    bool ImeOpen() const { return m_imeOpen; }

    // The filter the host runs on every event while the editor is open; true: handled.
    bool MessageFilter(QObject* target, QEvent* event);

protected:
    explicit TPopupRichEdit(QWidget* mainForm);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void placeForm();
    bool isEditTarget(QObject* target) const;
    void finish();
    void showMenu(QWidget* view, const QPoint& pos);

    TMyRichEdit* m_edit;
    QPointer<QWidget> m_mainForm;
    QRect m_rect;
    TCompletion m_completion;
    bool m_imeOpen = false;
    bool m_hooked = false;
    bool m_rewriting = false;
};
