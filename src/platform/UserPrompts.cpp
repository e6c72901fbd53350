/*
 * Asks the user through dialogs, or answers from a script in their place. Callers go through
 * UserPrompts::instance(), which gives the installed object or else the Qt one.
 * ScriptedUserPrompts installs itself while it lives, logs each request and takes the answer from
 * the front of a queue: one for message boxes, one for inputs, one for colours and one shared by
 * both file dialogs. When a queue is empty, a message box gets its default answer and the other
 * dialogs count as cancelled.
 */
#include "platform/UserPrompts.h"

#include "platform/CanvasTypes.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

namespace {
UserPrompts* g_prompts = nullptr;

// Kept inside a function so that the text is built at its first use, whatever the order in which
// other static objects start up.
QString& captionText()
{
    static QString text = QStringLiteral("VistrelⅡ");
    return text;
}

// The answer of the leading button of a set. Both implementations use it when the caller names no
// default, so a scripted run with no queued answer picks what the real box would preselect.
int firstAnswer(UserPrompts::Buttons buttons)
{
    switch (buttons) {
    case UserPrompts::Ok:
    case UserPrompts::OkCancel: return UserPrompts::IdOk;
    case UserPrompts::AbortRetryIgnore: return UserPrompts::IdAbort;
    case UserPrompts::YesNoCancel:
    case UserPrompts::YesNoCancelAll:
    case UserPrompts::YesNo:
    case UserPrompts::YesCancel: return UserPrompts::IdYes;
    case UserPrompts::RetryCancel: return UserPrompts::IdRetry;
    }
    return UserPrompts::IdOk;
}
} // namespace

QString UserPrompts::caption() { return captionText(); }
void UserPrompts::setCaption(const QString& caption) { captionText() = caption; }

UserPrompts& UserPrompts::instance()
{
    static QtUserPrompts qtPrompts;
    return g_prompts ? *g_prompts : qtPrompts;
}

// The pointer is kept without ownership, so the object must stay alive until another is set;
// nullptr brings back the Qt prompts.
void UserPrompts::setInstance(UserPrompts* prompts) { g_prompts = prompts; }

int QtUserPrompts::messageBox(const QString& text, const QString& caption, Buttons buttons, Icon icon,
                              int defaultAnswer)
{
    // Ties a Qt button to the program's answer. The list built from these chooses the buttons
    // shown, finds the default one and translates the click back, so a new button set needs a case
    // here and one in firstAnswer().
    struct Pair { QMessageBox::StandardButton button; int answer; };
    std::vector<Pair> pairs;
    switch (buttons) {
    case Ok: pairs = {{QMessageBox::Ok, IdOk}}; break;
    case OkCancel: pairs = {{QMessageBox::Ok, IdOk}, {QMessageBox::Cancel, IdCancel}}; break;
    case AbortRetryIgnore:
        pairs = {{QMessageBox::Abort, IdAbort}, {QMessageBox::Retry, IdRetry}, {QMessageBox::Ignore, IdIgnore}};
        break;
    case YesNoCancel:
        pairs = {{QMessageBox::Yes, IdYes}, {QMessageBox::No, IdNo}, {QMessageBox::Cancel, IdCancel}};
        break;
    case YesNo: pairs = {{QMessageBox::Yes, IdYes}, {QMessageBox::No, IdNo}}; break;
    case YesNoCancelAll:
        pairs = {{QMessageBox::Yes, IdYes},
                 {QMessageBox::No, IdNo},
                 {QMessageBox::Cancel, IdCancel},
                 {QMessageBox::NoToAll, IdNoToAll},
                 {QMessageBox::YesToAll, IdYesToAll}};
        break;
    case RetryCancel: pairs = {{QMessageBox::Retry, IdRetry}, {QMessageBox::Cancel, IdCancel}}; break;
    case YesCancel: pairs = {{QMessageBox::Yes, IdYes}, {QMessageBox::Cancel, IdCancel}}; break;
    }
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(caption);
    // Texts may come from a print server or a file: never rich text. A carriage return is a
    // line break, as the program's messages are written.
    box.setTextFormat(Qt::PlainText);
    QString shown = text;
    // The pair is replaced first; otherwise "a\r\nb" would end up with two line breaks instead of
    // one.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QChar(u'\r'), QChar(u'\n'));
    box.setText(shown);
    switch (icon) {
    case NoIcon: box.setIcon(QMessageBox::NoIcon); break;
    case Information: box.setIcon(QMessageBox::Information); break;
    case Warning: box.setIcon(QMessageBox::Warning); break;
    case Error: box.setIcon(QMessageBox::Critical); break;
    case Question: box.setIcon(QMessageBox::Question); break;
    }
    QMessageBox::StandardButtons set;
    for (const Pair& p : pairs)
        set |= p.button;
    box.setStandardButtons(set);
    // 0 means that the caller named no default. An answer that is not among the pairs leaves the
    // choice of default button to Qt.
    const int wanted = defaultAnswer ? defaultAnswer : firstAnswer(buttons);
    for (const Pair& p : pairs)
        if (p.answer == wanted)
            box.setDefaultButton(p.button);
    const auto clicked = static_cast<QMessageBox::StandardButton>(box.exec());
    for (const Pair& p : pairs)
        if (p.button == clicked)
            return p.answer;
    // Closed with Escape or the window's close button.
    for (const Pair& p : pairs)
        if (p.answer == IdCancel || p.answer == IdNo)
            return p.answer;
    // Reached for sets with neither Cancel nor No: closing an Ok box counts as Ok, and closing
    // Abort/Retry/Ignore counts as Abort.
    return pairs.front().answer;
}

std::optional<QString> QtUserPrompts::inputBox(const QString& caption, const QString& prompt, const QString& initial)
{
    bool ok = false;
    const QString text = QInputDialog::getText(QApplication::activeWindow(), caption, prompt, QLineEdit::Normal,
                                               initial, &ok);
    // The flag tells a cancelled dialog from an empty text that was confirmed, which is returned
    // as an empty string.
    if (!ok)
        return std::nullopt;
    return text;
}

void QtUserPrompts::postMessage(const QString& text, Icon icon)
{
    // Returns at once; the box opens when control is back in the event loop. Text and icon are
    // copied into the lambda, but the caption is read only when the box is shown. With qApp as
    // context the call is dropped if the application object goes first.
    QTimer::singleShot(0, qApp, [this, text, icon] { messageBox(text, caption(), Ok, icon); });
}

std::optional<quint32> QtUserPrompts::colorDialog(quint32 initial, CustomColors& customColors)
{
    // Qt keeps its custom colours for the whole process rather than per dialog, so all sixteen are
    // set before each opening; an unset slot is shown white.
    for (int i = 0; i < 16; ++i)
        QColorDialog::setCustomColor(i, colorRefToQColor(customColors[size_t(i)].value_or(0xFFFFFF)));
    QColorDialog dialog(colorRefToQColor(initial), QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Copied back only after OK, so a cancelled dialog leaves the caller's slots as they were.
    // Slots that were unset now hold white.
    for (int i = 0; i < 16; ++i)
        customColors[size_t(i)] = qColorToColorRef(QColorDialog::customColor(i));
    return qColorToColorRef(dialog.selectedColor());
}

std::optional<QString> QtUserPrompts::openFileDialog(const QString& caption, const QString& filter)
{
    const QString path = QFileDialog::getOpenFileName(QApplication::activeWindow(), caption, QString(), filter);
    // Qt reports a cancelled dialog as an empty path.
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<QString> UserPrompts::fileDialog(FileDialogKind kind, const QString& folder, const QString& filter,
                                               const QString& defaultSuffix)
{
    const QString caption = kind == SaveDialog ? QStringLiteral("名前を付けて保存") : QStringLiteral("開く");
    QFileDialog dialog(QApplication::activeWindow(), caption, folder, filter);
    dialog.setAcceptMode(kind == SaveDialog ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving accepts a name that does not exist yet, while opening insists on a file that does.
    dialog.setFileMode(kind == SaveDialog ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The dialog does not ask before handing back the path of an existing file, so a caller that
    // is saving has to deal with overwriting itself.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // Added by Qt to a typed name that has no suffix.
    dialog.setDefaultSuffix(defaultSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

// The source of the earlier prompts is read before setInstance() replaces it, which lets scripted
// prompts be nested.
ScriptedUserPrompts::ScriptedUserPrompts() : m_previous(g_prompts) { setInstance(this); }

ScriptedUserPrompts::~ScriptedUserPrompts()
{
    // Restores only while this object is still the installed one, so a later installation is not
    // undone.
    if (g_prompts == this)
        setInstance(m_previous);
}

// Gives the logged texts in the order of the requests. What counts as the text depends on the
// kind: the message, the prompt of an input, the filter of a file dialog, and nothing for a colour
// dialog.
QStringList ScriptedUserPrompts::texts() const
{
    QStringList list;
    for (const Entry& e : m_log)
        list << e.text;
    return list;
}

int ScriptedUserPrompts::messageBox(const QString& text, const QString& caption, Buttons buttons, Icon icon,
                                    int defaultAnswer)
{
    m_log.push_back({Entry::Message, text, caption, buttons, icon});
    if (!m_answers.empty()) {
        // The queued answer is returned as it is, without a check that the box has such a button.
        const int answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    return defaultAnswer ? defaultAnswer : firstAnswer(buttons);
}

std::optional<QString> ScriptedUserPrompts::inputBox(const QString& caption, const QString& prompt,
                                                     const QString& initial)
{
    m_log.push_back({Entry::Input, prompt, caption, Ok, NoIcon});
    if (!m_inputs.empty()) {
        auto answer = m_inputs.front();
        m_inputs.pop_front();
        return answer;
    }
    return std::nullopt;
}

void ScriptedUserPrompts::postMessage(const QString& text, Icon icon)
{
    // Logged at once and takes no queued answer, as a posted message has no result to give back.
    m_log.push_back({Entry::Posted, text, caption(), Ok, icon});
}

std::optional<quint32> ScriptedUserPrompts::colorDialog(quint32 initial, CustomColors& customColors)
{
    Entry entry{Entry::Color, QString(), caption(), Ok, NoIcon};
    entry.color = initial;
    // The log keeps the slots as the caller passed them, before an answer changes them below.
    entry.customColors = customColors;
    m_log.push_back(entry);
    if (m_colors.empty())
        return std::nullopt;
    ColorAnswer answer = m_colors.front();
    m_colors.pop_front();
    // An answer without a colour plays a cancelled dialog, so the caller's slots stay untouched
    // even if the answer carries some.
    if (!answer.color)
        return std::nullopt;
    // On OK the dialog hands back all sixteen slots; an unset one comes back white.
    if (answer.customColors)
        customColors = *answer.customColors;
    for (auto& slot : customColors)
        if (!slot)
            slot = 0xFFFFFF;
    return answer.color;
}

std::optional<QString> ScriptedUserPrompts::openFileDialog(const QString& caption, const QString& filter)
{
    m_log.push_back({Entry::OpenFile, filter, caption, Ok, NoIcon});
    if (m_files.empty())
        return std::nullopt;
    auto answer = m_files.front();
    m_files.pop_front();
    return answer;
}

std::optional<QString> ScriptedUserPrompts::fileDialog(FileDialogKind kind, const QString& folder, const QString& filter,
                                                       const QString&)
{
    // The folder is logged in the place where the other entries keep their caption, and the
    // default suffix is not logged or applied: a test queues the full path it wants back.
    m_log.push_back({kind == SaveDialog ? Entry::SaveFile : Entry::OpenFile, filter, folder, Ok, NoIcon});
    if (m_files.empty())
        return std::nullopt;
    auto answer = m_files.front();
    m_files.pop_front();
    return answer;
}
