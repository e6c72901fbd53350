/*
 * Edits text in a frameless window laid over the card and keeps out characters that code page 932
 * cannot hold. StartEdit fills and places the window and hooks the application's events; from then
 * on MessageFilter watches for clicks and keys elsewhere, while eventFilter checks what is typed
 * into the edit. However the edit ends, it goes through close to finish, which removes the hook,
 * hides the window and calls the completion. One editor at a time is kept in a global pointer,
 * along with the host that supplies the main form and the hook.
 */
#include "editor/PopupRichEdit.h"

#include "editor/CardEditor.h"
#include "platform/Application.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

I_InPlaceEditHost* g_host = nullptr;
// The main window owns the editor as its parent and may delete it; the guarded pointer then turns
// null by itself.
QPointer<TPopupRichEdit> g_editor;

// A character code page 932 holds (a surrogate pair counts as one character).
bool storable(QStringView character)
{
    // Encoding is used purely as a test: the bytes are thrown away and the count of characters
    // that found no code decides.
    int missing = 0;
    (void)Cp932::encode(character.toString(), &missing);
    return missing == 0;
}

bool isKeyboardEvent(QEvent::Type type)
{
    return type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride;
}

bool isButtonDown(QEvent* event)
{
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
        return false;
    const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
    return button == Qt::LeftButton || button == Qt::RightButton || button == Qt::MiddleButton;
}

} // namespace

// The host is kept as a plain pointer and not owned, so it must outlive its use here or be
// replaced by null first.
void SetInPlaceEditHost(I_InPlaceEditHost* host) { g_host = host; }
I_InPlaceEditHost* InPlaceEditHost() { return g_host; }

// ---------------------------------------------------------------------------------------
// Text the edit can store

QString RichEditText::Storable(const QString& text, int& count)
{
    count = 0;
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is taken as one unit, so it is kept or dropped whole and counts once:
        // "A", an emoji and "B" give "AB" with a count of 1. A lone half is judged by itself.
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        const QStringView character = QStringView(text).mid(i, length);
        // Line breaks stay: they divide the lines.
        if (character == u"\n" || character == u"\r" || character == u"\u2029" || storable(character))
            kept += character;
        else
            ++count;
        i += length;
    }
    return kept;
}

int RichEditText::InsertStorable(TMyRichEdit& edit, const QString& text)
{
    int dropped = 0;
    const QString kept = Storable(text, dropped);
    // textCursor returns a copy, so the moved cursor has to be set back. The insertion replaces
    // the selection, even when nothing of the text could be kept.
    QTextCursor cursor = edit.textCursor();
    cursor.insertText(kept);
    edit.setTextCursor(cursor);
    if (dropped > 0)
        QApplication::beep();
    return dropped;
}

// ---------------------------------------------------------------------------------------
// Context menu

TDefaultDrawCharacterEditPopupMenu::~TDefaultDrawCharacterEditPopupMenu()
{
    // The menu's connections capture this object, so the menu must not outlive it. If its edit has
    // already deleted the menu, the pointer is null and the delete does nothing.
    delete m_menu.data();
}

QMenu* TDefaultDrawCharacterEditPopupMenu::GetPopupMenu(TMyRichEdit& edit)
{
    if (!m_menu) {
        // The menu goes with the first edit it serves; another edit gets a menu of its own.
        m_menu = new QMenu(&edit);
        struct Item {
            const char* caption;
            QKeySequence keys;
        };
        const Item items[] = {{"切り取り", QKeySequence(Qt::CTRL | Qt::Key_X)},
                              {"コピー", QKeySequence(Qt::CTRL | Qt::Key_C)},
                              {"貼り付け", QKeySequence(Qt::CTRL | Qt::Key_V)},
                              {"削除", QKeySequence()},
                              {"-", QKeySequence()},
                              {"すべてを選択", QKeySequence(Qt::CTRL | Qt::Key_A)}};
        int tag = 0;
        for (const Item& item : items) {
            QAction* action = QString::fromUtf8(item.caption) == QLatin1String("-")
                                  ? m_menu->addSeparator()
                                  : m_menu->addAction(QString::fromUtf8(item.caption));
            // The separator takes a number too: cut 0, copy 1, paste 2, delete 3, separator 4,
            // select all 5. Both handlers below switch on these numbers, so a new entry in the
            // middle shifts them.
            action->setData(tag++);
            // The keys are shown only: the edit handles them itself.
            action->setShortcut(item.keys);
            action->setShortcutContext(Qt::WidgetShortcut);
        }
        QMenu* menu = m_menu;
        // The state is worked out afresh at each showing, as the selection and the clipboard
        // change between showings. Cut, copy and delete need a selection, paste needs clipboard
        // text, and the rest need just an edit.
        QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu] {
            TMyRichEdit* target = m_edit;
            const bool selection = target && target->textCursor().hasSelection();
            const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
            const bool text = clip && clip->hasText();
            for (QAction* action : menu->actions()) {
                switch (action->data().toInt()) {
                case 0:
                case 1:
                case 3: action->setEnabled(selection); break;
                case 2: action->setEnabled(target && text); break;
                default: action->setEnabled(target != nullptr); break;
                }
            }
        });
        QObject::connect(menu, &QMenu::triggered, menu, [this](QAction* action) {
            runGuarded([&] {
                TMyRichEdit* target = m_edit;
                if (!target)
                    return;
                QTextCursor cursor = target->textCursor();
                // Qt separates paragraphs in selected text with U+2029; the clipboard gets
                // ordinary line feeds instead.
                const QString selected = cursor.selectedText().replace(QChar::ParagraphSeparator, u'\n');
                switch (action->data().toInt()) {
                case 0:
                    QGuiApplication::clipboard()->setText(selected);
                    cursor.removeSelectedText();
                    break;
                case 1: QGuiApplication::clipboard()->setText(selected); break;
                // InsertStorable sets the edit's cursor itself, so this returns; going on would
                // put back the older cursor taken above.
                case 2: RichEditText::InsertStorable(*target, QGuiApplication::clipboard()->text()); return;
                case 3: cursor.removeSelectedText(); break;
                case 5: cursor.select(QTextCursor::Document); break;
                default: return;
                }
                target->setTextCursor(cursor);
            });
        });
    }
    // Set on each call, also when the menu already exists, because the handlers act on whichever
    // edit asked last.
    m_edit = &edit;
    return m_menu;
}

TDrawCharacterPlugins::TDrawCharacterPlugins() : m_menu(std::make_unique<TDefaultDrawCharacterEditPopupMenu>()) {}

void TDrawCharacterPlugins::SetEditPopupMenu(std::unique_ptr<I_DrawCharacterEditPopupMenu> menu)
{
    // A null menu is ignored, so there is always one to show.
    if (menu)
        m_menu = std::move(menu);
}

TDrawCharacterPlugins& DrawCharacterPlugins()
{
    static TDrawCharacterPlugins plugins;
    return plugins;
}

// ---------------------------------------------------------------------------------------
// The pop-up editor

TPopupRichEdit& TPopupRichEdit::Instance(TCardEditor& editor)
{
    // Without a host, or with a host that has no main form yet, the card editor's own window takes
    // that part.
    QWidget* mainForm = g_host && g_host->MainForm() ? g_host->MainForm() : editor.window();
    // The running edit is closed before the delete, since closing calls the completion and the
    // destructor does not. Deleting empties the guarded pointer, which lets the next test create
    // the new editor.
    if (g_editor && g_editor->m_mainForm != mainForm) {
        // The main window changed: the editor of the old one goes.
        if (g_editor->IsEditing())
            g_editor->close();
        delete g_editor.data();
    }
    if (!g_editor)
        g_editor = new TPopupRichEdit(mainForm);
    return *g_editor;
}

TPopupRichEdit* TPopupRichEdit::Existing() { return g_editor.data(); }

TPopupRichEdit::TPopupRichEdit(QWidget* mainForm)
    : QWidget(mainForm, Qt::Tool | Qt::FramelessWindowHint), m_mainForm(mainForm)
{
    setObjectName(QStringLiteral("PopupRichEdit"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The form takes the size its text needs, however small: the edit sets no minimum.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    m_edit = new TMyRichEdit(this);
    m_edit->setMinimumSize(1, 1);
    m_edit->horizontalView()->setMinimumSize(1, 1);
    m_edit->verticalView()->setMinimumSize(1, 1);
    m_edit->setObjectName(QStringLiteral("RichEdit"));
    layout->addWidget(m_edit);
    // Both views get the filter and the menu, as the edit can show its text in either direction.
    for (QWidget* view : {static_cast<QWidget*>(m_edit->horizontalView()), static_cast<QWidget*>(m_edit->verticalView())}) {
        view->installEventFilter(this);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& pos) { showMenu(view, pos); });
    }
    // Dropped text would bypass the code-page check.
    m_edit->horizontalView()->setAcceptDrops(false);
    m_edit->horizontalView()->viewport()->setAcceptDrops(false);
    m_edit->verticalView()->setAcceptDrops(false);
    // The form follows the text as it is typed. StartEdit's own filling can fire this signal
    // before the new rectangle is stored, hence the test and its separate call of placeForm.
    connect(m_edit->document(), &QTextDocument::contentsChanged, this, [this] {
        if (IsEditing())
            runGuarded([this] { placeForm(); });
    });
}

TPopupRichEdit::~TPopupRichEdit()
{
    // Gone with its main window while open: the filter goes, nobody is told.
    if (m_hooked && g_host)
        g_host->ResetAppMessage();
}

void TPopupRichEdit::StartEdit(const std::vector<Cp932String>& lines, const QRect& screenRect, bool vertical,
                               TCompletion completion)
{
    // An edit still running is completed first, so its completion is called before its text and
    // callback are replaced.
    if (IsEditing())
        close();
    m_imeOpen = g_host ? g_host->FepControl() : false;
    m_edit->SetEditStyle(vertical ? TEditStyle::esVertical : TEditStyle::esHorizontal);
    QStringList text;
    for (const Cp932String& line : lines)
        text << line.toUnicode();
    m_edit->setPlainText(text.join(u'\n'));
    QTextCursor cursor(m_edit->document());
    cursor.movePosition(QTextCursor::End);
    m_edit->setTextCursor(cursor);
    // Undo must not lead back past the initial text, and IsModified should report the user's
    // changes alone, so both are reset after filling.
    m_edit->document()->clearUndoRedoStacks();
    m_edit->document()->setModified(false);
    m_rect = screenRect;
    m_completion = std::move(completion);
    // placeForm measures with the form's font, so the form has to take over the edit's font before
    // it is placed.
    setFont(m_edit->font());
    placeForm();
    show();
    raise();
    activateWindow();
    m_edit->setFocus(Qt::OtherFocusReason);
    if (!m_hooked && g_host) {
        // The hook may be called after the form has been deleted; the guarded pointer then makes
        // it report the event as not handled.
        g_host->HookAppMessage([self = QPointer<TPopupRichEdit>(this)](QObject* target, QEvent* event) {
            return self && self->MessageFilter(target, event);
        });
        m_hooked = true;
    }
}

std::vector<Cp932String> TPopupRichEdit::GetLines() const
{
    std::vector<Cp932String> lines;
    const QTextDocument* document = m_edit->document();
    // Each block is one line. A document has at least one block, so empty text gives a single
    // empty line, not an empty list.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        lines.push_back(Cp932String::fromUnicode(block.text()));
    return lines;
}

bool TPopupRichEdit::IsModified() const { return m_edit->document()->isModified(); }

void TPopupRichEdit::placeForm()
{
    const QFontMetrics metrics(font());
    const int lh = metrics.height();
    QStringList parts = m_edit->toPlainText().split(u'\n');
    // An empty last line adds no height, so "a\nb\n" counts as two lines. Empty text still counts
    // as one.
    if (parts.size() > 1 && parts.last().isEmpty())
        parts.removeLast();
    int wmax = 0;
    for (const QString& part : parts)
        wmax = std::max(wmax, metrics.horizontalAdvance(part));
    int hsum = lh * int(parts.size());
    int width = 0, height = 0;
    // Vertical lines stand side by side, so the two measures change places. With a line height of
    // 16, two lines and a longest line of 100, horizontal text needs 120 x 80 and vertical text 80
    // x 120.
    if (m_edit->EditStyle() == TEditStyle::esVertical) {
        std::swap(wmax, hsum);
        width = wmax + 3 * lh;
        height = hsum + 20;
    } else {
        width = wmax + 20;
        height = hsum + 3 * lh;
    }
    const QScreen* screen = m_mainForm ? m_mainForm->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    // The form is at least as large as the given rectangle, but the limit of two thirds of the
    // screen is applied last and wins: at most 1280 on a screen 1920 wide.
    width = std::min(std::max(m_rect.width(), width), area.width() * 2 / 3);
    height = std::min(std::max(m_rect.height(), height), area.height() * 2 / 3);
    int left = m_rect.left();
    int top = m_rect.top();
    // A form that would stick out is moved back, not cut: on a screen from 0 to 1919, left 1800
    // with width 300 becomes 1620. The + 1 is there because QRect's right is the last column
    // inside.
    if (left + width > area.right() + 1)
        left = area.right() + 1 - width;
    if (top + height > area.bottom() + 1)
        top = area.bottom() + 1 - height;
    left = std::max(left, area.left());
    top = std::max(top, area.top());
    const QRect bounds(left, top, width, height);
    if (bounds != geometry()) {
        setGeometry(bounds);
        m_edit->update();
    }
}

bool TPopupRichEdit::isEditTarget(QObject* target) const
{
    auto* widget = qobject_cast<QWidget*>(target);
    // isAncestorOf covers widgets of the same window only, so a menu opened from the edit is not
    // part of it and needs its own test in MessageFilter.
    return widget && (widget == this || isAncestorOf(widget));
}

bool TPopupRichEdit::MessageFilter(QObject* target, QEvent* event)
{
    if (!IsEditing())
        return false;
    const QEvent::Type type = event->type();
    // Input method traffic is never a reason to close; eventFilter checks the committed text.
    if (type == QEvent::InputMethod || type == QEvent::InputMethodQuery)
        return false;
    // The main window turning active (a click on its frame or title) ends the edit.
    if (type == QEvent::WindowActivate) {
        if (target == m_mainForm.data())
            close();
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(target);
    if (!widget)
        return false;
    if (isButtonDown(event)) {
        // Clicks in the edit or in any window other than the main one, such as a menu, leave the
        // edit open.
        if (isEditTarget(widget) || !m_mainForm || widget->window() != m_mainForm)
            return false;
        close();
        // The click that ends the edit is reported as handled, so that it does not also act on
        // what lies under it.
        return true;
    }
    if (isKeyboardEvent(type)) {
        if (isEditTarget(widget)) {
            // The edit has the key before any shortcut of the main window.
            if (type == QEvent::ShortcutOverride)
                event->accept();
            // Accepting the override makes Qt deliver the key as an ordinary press instead of a
            // shortcut. That press is let through here and then meets eventFilter.
            return type == QEvent::ShortcutOverride;
        }
        // Menus opened from the edit take the keys while they are up.
        if (widget->window()->windowType() == Qt::Popup)
            return false;
        // A key meant for another widget ends the edit but, unlike a click, is passed on.
        close();
    }
    return false;
}

bool TPopupRichEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (!IsEditing())
        return false;
    bool handled = false;
    runGuarded([&] {
        switch (event->type()) {
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape) {
                // Escape ends the edit as a click elsewhere does; the completion decides.
                close();
                handled = true;
            } else if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
                // Tab is swallowed in both directions, so it neither enters the text nor moves the
                // focus.
                handled = true;
            } else if (key == QKeySequence::Paste) {
                // Pasting is done here, not by the view, so that clipboard text goes through the
                // same check as typed text.
                RichEditText::InsertStorable(*m_edit, QGuiApplication::clipboard()->text());
                handled = true;
            } else if (!key->text().isEmpty() && !(key->modifiers() & Qt::ControlModifier)) {
                // Only keys that produce text without Ctrl are checked; cursor keys and Ctrl
                // combinations go on to the view. A refused key beeps and changes nothing.
                int dropped = 0;
                (void)RichEditText::Storable(key->text(), dropped);
                if (dropped > 0) {
                    QApplication::beep();
                    handled = true;
                }
            }
            break;
        }
        case QEvent::InputMethod: {
            auto* input = static_cast<QInputMethodEvent*>(event);
            // The replacement event sent below comes back through this filter; the flag lets it
            // pass to the view. Events that only compose, with nothing committed, are left alone
            // as well.
            if (m_rewriting || input->commitString().isEmpty())
                break;
            int dropped = 0;
            const QString kept = RichEditText::Storable(input->commitString(), dropped);
            if (dropped == 0)
                break;
            // The same event with what can be stored committed.
            QInputMethodEvent storable(input->preeditString(), input->attributes());
            // The replaced range is carried over, so the shortened commit lands where the original
            // would have.
            storable.setCommitString(kept, input->replacementStart(), input->replacementLength());
            m_rewriting = true;
            // The destructor clears the flag even when sending throws; left set, it would switch
            // off the check for later commits.
            struct Reset {
                bool& flag;
                ~Reset() { flag = false; }
            } reset{m_rewriting};
            QCoreApplication::sendEvent(watched, &storable);
            QApplication::beep();
            handled = true;
            break;
        }
        default: break;
        }
    });
    return handled;
}

void TPopupRichEdit::showMenu(QWidget* view, const QPoint& pos)
{
    runGuarded([&] {
        QMenu* menu = DrawCharacterPlugins().EditPopupMenu().GetPopupMenu(*m_edit);
        if (menu)
            menu->popup(view->mapToGlobal(pos));
    });
}

void TPopupRichEdit::closeEvent(QCloseEvent* event)
{
    // The window is never refused its closing; every call of close ends in finish.
    event->accept();
    finish();
}

void TPopupRichEdit::finish()
{
    // The filter goes before the window hides: hiding hands the activation back to the main
    // window, which must not close the editor a second time.
    if (m_hooked) {
        m_hooked = false;
        if (g_host)
            g_host->ResetAppMessage();
    }
    // This has to be asked before hiding, because a hidden window is no longer the active one.
    const bool active = isActiveWindow();
    hide();
    // The keyboard goes back to the main window, as it does when an owned window closes.
    if (active && m_mainForm)
        m_mainForm->activateWindow();
    // The completion is moved out before it runs, so it is called once per edit, and one that
    // starts a new edit does not have its new callback cleared. A second finish finds neither hook
    // nor completion. The text is still in the edit, so the completion can read it with GetLines.
    TCompletion completion = std::move(m_completion);
    m_completion = nullptr;
    if (completion)
        runGuarded([&] { completion(*this, IsModified()); });
}
