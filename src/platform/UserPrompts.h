#pragma once
// Message boxes, questions and input boxes. The program asks through UserPrompts::instance();
// the real implementation shows Qt dialogs, the scripted one (tests) answers from a queue and
// keeps a log of every prompt.

#include <QString>
#include <QStringList>
#include <array>
#include <deque>
#include <optional>
#include <vector>

class UserPrompts {
public:
    // Button sets, as the message-box styles of the original program number them.
    // YesNoCancelAll (Yes, No, Cancel, No to All, Yes to All) and YesCancel are the program's own.
    enum Buttons { Ok = 0, OkCancel = 1, AbortRetryIgnore = 2, YesNoCancel = 3, YesNo = 4, RetryCancel = 5,
                   YesNoCancelAll = 6, YesCancel = 16 };
    enum Icon { NoIcon, Information, Warning, Error, Question };
    // Answers, numbered as the message-box results of the original program.
    enum Answer { IdOk = 1, IdCancel = 2, IdAbort = 3, IdRetry = 4, IdIgnore = 5, IdYes = 6, IdNo = 7,
                  IdNoToAll = 9, IdYesToAll = 10 };

    virtual ~UserPrompts() = default;

    // defaultAnswer 0 means the first button of the set.
    virtual int messageBox(const QString& text, const QString& caption, Buttons buttons, Icon icon,
                           int defaultAnswer = 0) = 0;
    // Answers the text typed, or nothing when cancelled.
    virtual std::optional<QString> inputBox(const QString& caption, const QString& prompt,
                                            const QString& initial) = 0;
    // Shows the message later, from the event loop, without blocking the caller (for reports
    // raised while painting).
    virtual void postMessage(const QString& text, Icon icon) = 0;

    // The colour dialog's sixteen custom colours, 0x00BBGGRR each; an empty slot is unset.
    using CustomColors = std::array<std::optional<quint32>, 16>;
    // The full colour dialog on a colour. On OK answers the colour chosen and writes all
    // sixteen custom colours back to the list; on cancel answers nothing and leaves the list.
    virtual std::optional<quint32> colorDialog(quint32 initial, CustomColors& customColors) = 0;

    // The file dialog for opening one file; filter as the file dialog takes it ("Pictures
    // (*.bmp *.jpg)"). Answers the path chosen, or nothing when cancelled.
    virtual std::optional<QString> openFileDialog(const QString& caption, const QString& filter) = 0;

    // The file dialog for opening or saving: it starts in folder (a file's path: its folder, the name filled
    // in), offers the filters (separated by ";;") and adds defaultSuffix to a name typed without one. Saving
    // does not ask about an existing file: the caller does. Answers the path, or nothing when cancelled.
    enum FileDialogKind { OpenDialog, SaveDialog };
    virtual std::optional<QString> fileDialog(FileDialogKind kind, const QString& folder, const QString& filter,
                                              const QString& defaultSuffix);

    void error(const QString& text) { messageBox(text, caption(), Ok, Error); }
    void information(const QString& text) { messageBox(text, caption(), Ok, Information); }
    void warning(const QString& text) { messageBox(text, caption(), Ok, Warning); }
    int question(const QString& text, Buttons buttons = YesNo) { return messageBox(text, caption(), buttons, Question); }

    // The caption of boxes that give none: the application title.
    static QString caption();
    static void setCaption(const QString& caption);

    // The prompts in use. Without setInstance the Qt dialogs are used.
    static UserPrompts& instance();
    // Installs prompts (not owned); nullptr returns to the Qt dialogs.
    static void setInstance(UserPrompts* prompts);
};

class QtUserPrompts : public UserPrompts {
public:
    int messageBox(const QString& text, const QString& caption, Buttons buttons, Icon icon,
                   int defaultAnswer = 0) override;
    std::optional<QString> inputBox(const QString& caption, const QString& prompt, const QString& initial) override;
    void postMessage(const QString& text, Icon icon) override;
    std::optional<quint32> colorDialog(quint32 initial, CustomColors& customColors) override;
    std::optional<QString> openFileDialog(const QString& caption, const QString& filter) override;
};

// Answers prompts from a queue; with an empty queue a message box takes its default answer
// and an input box is cancelled. Every prompt is logged.
class ScriptedUserPrompts : public UserPrompts {
public:
    struct Entry {
        enum Kind { Message, Input, Posted, Color, OpenFile, SaveFile } kind;
        QString text;
        QString caption;
        Buttons buttons = Ok;
        Icon icon = NoIcon;
        // Colour dialogs: the colour it opened on and the custom colours it was given.
        quint32 color = 0;
        CustomColors customColors{};
    };
    // A colour dialog's answer: a colour for OK (nothing for cancel) and, on OK, the custom
    // colours the user left in the dialog (without them the given ones are kept).
    struct ColorAnswer {
        std::optional<quint32> color;
        std::optional<CustomColors> customColors;
    };

    ScriptedUserPrompts();            // installs itself
    ~ScriptedUserPrompts() override;  // restores the previous prompts

    void queueAnswer(int answer) { m_answers.push_back(answer); }
    void queueInput(std::optional<QString> text) { m_inputs.push_back(std::move(text)); }
    // Without a queued answer the colour dialog is cancelled.
    void queueColor(ColorAnswer answer) { m_colors.push_back(std::move(answer)); }
    // Without a queued answer the file dialog is cancelled. Its log entry holds the filter (and
    // the folder as its caption). Open and save dialogs share the queue.
    void queueOpenFile(std::optional<QString> path) { m_files.push_back(std::move(path)); }

    const std::vector<Entry>& log() const { return m_log; }
    QStringList texts() const;
    void clearLog() { m_log.clear(); }

    int messageBox(const QString& text, const QString& caption, Buttons buttons, Icon icon,
                   int defaultAnswer = 0) override;
    std::optional<QString> inputBox(const QString& caption, const QString& prompt, const QString& initial) override;
    void postMessage(const QString& text, Icon icon) override;
    std::optional<quint32> colorDialog(quint32 initial, CustomColors& customColors) override;
    std::optional<QString> openFileDialog(const QString& caption, const QString& filter) override;
    std::optional<QString> fileDialog(FileDialogKind kind, const QString& folder, const QString& filter,
                                      const QString& defaultSuffix) override;

private:
    std::deque<ColorAnswer> m_colors;
    std::deque<std::optional<QString>> m_files;
    std::deque<int> m_answers;
    std::deque<std::optional<QString>> m_inputs;
    std::vector<Entry> m_log;
    UserPrompts* m_previous = nullptr;
};
