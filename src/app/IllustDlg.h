#pragma once
// The picture selection dialog "画像一覧": thumbnails of the program's picture folders, of the
// user's own picture folder and of any folder with a file-type filter, one tab each. From the
// thumbnails the user picks a picture, registers one into the user's folder or deletes one
// from it. Each tab's folder and scroll position are remembered until the program ends.
//
// The form is thin: a director owns one element per tab and routes the OK, register and delete
// buttons to the current one. An element lists its folder, shows a page of files on its
// thumbnail buttons and has their thumbnails made off the GUI thread by its thumbnail maker;
// results of an earlier page or folder are dropped, and the GUI thread never waits for them.

#include "app/ThumbnailMaker.h"
#include "controls/CtrlInterf.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <array>
#include <memory>
#include <optional>
#include <vector>

class I_Illust;
class QCheckBox;
class QComboBox;
class QPushButton;
class QStackedWidget;
class QTabBar;
class TEnviron;
class TFolderView;
class TMyImageButton;
class TMyScrollBar;

VREL_DECLARE_EXCEPTION(EIllustDlgException, Exception)

// The thumbnail buttons of a page, in order.
class I_IllustDlgButtons {
public:
    virtual ~I_IllustDlgButtons() = default;
    virtual int Count() const = 0;
    virtual TMyImageButton* Button(int index) const = 0;
};

class TIllustDlgButtons : public I_IllustDlgButtons {
public:
    explicit TIllustDlgButtons(const std::vector<TMyImageButton*>& buttons);
    int Count() const override { return int(m_buttons.size()); }
    TMyImageButton* Button(int index) const override;

private:
    std::vector<QPointer<TMyImageButton>> m_buttons;
};

// State an element keeps between openings of the dialog.
struct TIllustDlgElementMomento {
    virtual ~TIllustDlgElementMomento() = default;
};
struct TPathedIllustSelectorMomento : TIllustDlgElementMomento {
    QString Folder;
    int FirstIndex = 0;
};
struct TIllustSelectorMomento : TPathedIllustSelectorMomento {
    QString SubFolder;
};
struct TIllustExplorerMomento : TPathedIllustSelectorMomento {
    int FilterIndex = 0;
};
// One momento per element, in tab order (an element without one has an empty slot).
struct TIllustDlgDirectorMomento {
    std::vector<std::unique_ptr<TIllustDlgElementMomento>> Elements;
};

class TIllustDlgDirector;

// One tab of the dialog.
class TIllustDlgDirectorElement {
public:
    virtual ~TIllustDlgDirectorElement() = default;
    void SetDirector(TIllustDlgDirector* director) { m_director = director; }

    virtual void Activate() {}
    virtual void Deactivate() {}
    virtual void RegisterFile() {}
    virtual void DeleteFile() {}
    virtual std::unique_ptr<TIllustDlgElementMomento> CreateMomento() const { return nullptr; }
    virtual void RestoreMomento(const TIllustDlgElementMomento&) {}
    // The chosen picture, loaded anew; nothing when none is chosen or it does not load.
    virtual std::shared_ptr<I_Illust> GetSelection() = 0;
    virtual void RangeChanged() {}
    virtual void Reload() {}

protected:
    TIllustDlgDirector* m_director = nullptr;
};

// Kind bits of a folder element.
enum : int { ikUser = 1, ikDelete = 2 };

// The files of a folder on a page of thumbnail buttons with a scroll range.
class TPathedIllustSelector : public TIllustDlgDirectorElement {
public:
    TPathedIllustSelector(QString folder, std::shared_ptr<I_IllustDlgButtons> buttons,
                          std::shared_ptr<I_CtrlBoundedRange> range, int kind);
    ~TPathedIllustSelector() override;

    void Activate() override;
    void Deactivate() override;
    void RegisterFile() override;
    void DeleteFile() override;
    std::unique_ptr<TIllustDlgElementMomento> CreateMomento() const override;
    void RestoreMomento(const TIllustDlgElementMomento& momento) override;
    std::shared_ptr<I_Illust> GetSelection() override;
    void RangeChanged() override;
    void Reload() override;

    const QString& Folder() const { return m_folder; }
    const std::vector<QString>& Files() const { return m_files; }
    int FirstIndex() const { return m_firstIndex; }
    const QString& SelectedFile() const { return m_selected; }
    int Kind() const { return m_kind; }
    bool ThumbnailsPending() const { return m_maker.IsBusy(); }

    // Whether a name typed for registering names a file inside the user's folder.
    static bool ValidFileName(const QString& name);

protected:
    // The files shown: full paths, sorted ignoring case.
    virtual std::vector<QString> ListFiles() const;
    // The regular, non-hidden files of a folder, full paths sorted ignoring case.
    static std::vector<QString> FolderFiles(const QString& folder);
    // Full paths of the named files of a folder.
    static std::vector<QString> PathsIn(const QString& folder, const QStringList& names);
    void FillButtons();
    void SelectFile(const QString& file);
    void SetFirstIndex(int index) { m_firstIndex = index; }

    QString m_folder;

private:
    void thumbnailReady(int slot, const QString& path, const QImage& image);

    std::vector<QString> m_files;
    std::shared_ptr<I_IllustDlgButtons> m_buttons;
    std::shared_ptr<I_CtrlBoundedRange> m_range;
    int m_kind;
    int m_firstIndex = 0;
    QString m_selected;
    std::vector<QMetaObject::Connection> m_clicks;
    TThumbnailMaker m_maker;
};

// A picture folder, optionally with a choice of its sub-folders.
class TIllustSelector : public TPathedIllustSelector {
public:
    TIllustSelector(QString folder, std::shared_ptr<I_IllustDlgButtons> buttons, std::shared_ptr<I_CtrlBoundedRange> range,
                    int kind, std::shared_ptr<I_CtrlStringsSelection> subFolders);
    void Activate() override;
    void Deactivate() override;
    std::unique_ptr<TIllustDlgElementMomento> CreateMomento() const override;
    void RestoreMomento(const TIllustDlgElementMomento& momento) override;
    const QString& SubFolder() const { return m_subFolder; }

protected:
    std::vector<QString> ListFiles() const override;

private:
    void fillSubFolders();
    std::shared_ptr<I_CtrlStringsSelection> m_subFolders;
    QString m_subFolder;
    // The folder's files as read along with its sub-folders, until the listing takes them.
    mutable std::optional<std::pair<QString, QStringList>> m_filesRead;
};

// Any folder chosen in a folder tree, with a file-type filter.
class TIllustExplorer : public TPathedIllustSelector {
public:
    static constexpr int FilterCount = 9;
    static const std::array<QString, FilterCount> FilterCaptions;
    static const std::array<QString, FilterCount> FilterExtensions;

    TIllustExplorer(QString folder, std::shared_ptr<I_IllustDlgButtons> buttons, std::shared_ptr<I_CtrlBoundedRange> range,
                    int kind, std::shared_ptr<I_CtrlDirectory> directory, std::shared_ptr<I_CtrlStringsSelection> filter);
    void Activate() override;
    void Deactivate() override;
    std::unique_ptr<TIllustDlgElementMomento> CreateMomento() const override;
    void RestoreMomento(const TIllustDlgElementMomento& momento) override;

protected:
    std::vector<QString> ListFiles() const override;

private:
    void restart();
    std::shared_ptr<I_CtrlDirectory> m_directory;
    std::shared_ptr<I_CtrlStringsSelection> m_filter;
};

class TIllustDlgDirector {
public:
    TIllustDlgDirector(std::shared_ptr<I_CtrlTrigger> ok, std::shared_ptr<I_CtrlTrigger> user,
                       std::shared_ptr<I_CtrlTrigger> remove, QString userDirectory);
    ~TIllustDlgDirector();

    void AddElement(std::unique_ptr<TIllustDlgDirectorElement> element);
    int ElementCount() const { return int(m_elements.size()); }
    TIllustDlgDirectorElement* Element(int index) const { return m_elements[size_t(index)].get(); }
    int CurrentIndex() const { return m_current; }
    TIllustDlgDirectorElement* Current() const { return m_current >= 0 ? Element(m_current) : nullptr; }
    // Makes the element current and activates it; the buttons act on it from then on.
    void SetCurrent(int index);
    const QString& UserDirectory() const { return m_userDirectory; }

    // From the current element: whether a file is chosen, and the element's kind.
    void SelectionChanged(bool chosen, int kind);
    std::shared_ptr<I_Illust> GetSelection();

    std::unique_ptr<TIllustDlgDirectorMomento> CreateMomento() const;
    void RestoreMomento(const TIllustDlgDirectorMomento& momento);

    std::function<void()> OnChange;

private:
    std::vector<std::unique_ptr<TIllustDlgDirectorElement>> m_elements;
    int m_current = -1;
    std::shared_ptr<I_CtrlTrigger> m_ok;
    std::shared_ptr<I_CtrlTrigger> m_user;
    std::shared_ptr<I_CtrlTrigger> m_delete;
    QString m_userDirectory;
    std::shared_ptr<I_Illust> m_selection;
    bool m_selectionKnown = false;
};

class TIllustDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int IllustButtonCount = 8;
    static constexpr int OtherButtonCount = 6;

    // The data paths of the settings give the folders; its keep-aspect flag is shown and
    // taken back when the dialog closes.
    explicit TIllustDlg(TEnviron& environ, QWidget* parent = nullptr);
    ~TIllustDlg() override;

    TIllustDlgDirector& Director() const { return *m_director; }
    // Chooses a tab as the user would.
    void SetTab(int index);
    // Whether thumbnails of the current tab are still to come.
    bool ThumbnailsPending() const;

    QTabBar* TabControl() const { return m_tabs; }
    QStackedWidget* Notebook() const { return m_notebook; }
    QWidget* IllustPage() const { return m_illustPage; }
    QWidget* OtherPage() const { return m_otherPage; }
    TMyImageButton* IllustButton(int index) const { return m_illustButtons[size_t(index)]; }
    TMyImageButton* OtherButton(int index) const { return m_otherButtons[size_t(index)]; }
    TMyScrollBar* IllustScrollbar() const { return m_illustBar; }
    TMyScrollBar* OtherScrollBar() const { return m_otherBar; }
    QComboBox* SubFolderComboBox() const { return m_subFolders; }
    QComboBox* FilterComboBox() const { return m_filter; }
    TFolderView* FolderView() const { return m_folderView; }
    QCheckBox* SaveAspectCheck() const { return m_saveAspect; }
    QPushButton* OKBtn() const { return m_okBtn; }
    QPushButton* CancelBtn() const { return m_cancelBtn; }
    QPushButton* UserBtn() const { return m_userBtn; }
    QPushButton* DeleteBtn() const { return m_deleteBtn; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void tabChanged(int index);

    TEnviron& m_environ;
    bool m_shown = false;
    QTabBar* m_tabs;
    QStackedWidget* m_notebook;
    QWidget* m_illustPage;
    QWidget* m_otherPage;
    std::array<TMyImageButton*, IllustButtonCount> m_illustButtons{};
    std::array<TMyImageButton*, OtherButtonCount> m_otherButtons{};
    TMyScrollBar* m_illustBar;
    TMyScrollBar* m_otherBar;
    QComboBox* m_subFolders;
    QComboBox* m_filter;
    TFolderView* m_folderView;
    QCheckBox* m_saveAspect;
    QPushButton* m_okBtn;
    QPushButton* m_cancelBtn;
    QPushButton* m_userBtn;
    QPushButton* m_deleteBtn;
    std::unique_ptr<TIllustDlgDirector> m_director;
};

// Runs the dialog with the state of its previous opening; the picture chosen with OK, or
// nothing. keepAspect is the check box's state when it closed.
std::shared_ptr<I_Illust> ExecuteIllustDlg(TEnviron& environ, bool& keepAspect, QWidget* parent = nullptr);
// Forgets the state kept between openings.
void ClearIllustDlgMomento();
