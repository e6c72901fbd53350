/*
 * Runs the picture dialog. TIllustDlg builds one element for each tab and hands them to
 * TIllustDlgDirector, which keeps one active at a time; activating an element lists its folder,
 * fills the image buttons and requests thumbnails. A click ends in SelectFile, which tells the
 * director to update the action buttons, and the picture itself is loaded only when GetSelection
 * asks for it. Elements share buttons, scroll bars and the sub-folder box, so the old one must let
 * go of its handlers before the next takes them. ExecuteIllustDlg carries folders and positions
 * from one run to the next in a momento.
 */
#include "app/IllustDlg.h"

#include "Hyper/Illust.h"
#include "app/VrelEnviron.h"
#include "base/Environ.h"
#include "base/FormScaling.h"
#include "base/Helpers.h"
#include "components/DrpComEx.h"
#include "components/ShView.h"
#include "controls/MyImgBtn.h"
#include "controls/MyScrBar.h"
#include "platform/Application.h"
#include "platform/UserPrompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QScopeGuard>
#include <QTabBar>

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

// --- buttons -----------------------------------------------------------------------------------

TIllustDlgButtons::TIllustDlgButtons(const std::vector<TMyImageButton*>& buttons)
{
    for (TMyImageButton* button : buttons)
        m_buttons.emplace_back(button);
}

// Answers nullptr for an index outside the list and also when the held pointer is empty, so
// callers test the result before using it.
TMyImageButton* TIllustDlgButtons::Button(int index) const
{
    return index >= 0 && index < Count() ? m_buttons[size_t(index)].data() : nullptr;
}

// --- folder element ----------------------------------------------------------------------------

TPathedIllustSelector::TPathedIllustSelector(QString folder, std::shared_ptr<I_IllustDlgButtons> buttons,
                                             std::shared_ptr<I_CtrlBoundedRange> range, int kind)
    : m_folder(std::move(folder)), m_buttons(std::move(buttons)), m_range(std::move(range)), m_kind(kind)
{
    // The maker answers later and one image at a time; slot is the button's index as given in the
    // request.
    m_maker.SetOnReady([this](int slot, const QString& path, const QImage& image) { thumbnailReady(slot, path, image); });
}

// The click handlers capture this element but are bound to the buttons, which can outlive it, so
// they are cut here.
TPathedIllustSelector::~TPathedIllustSelector()
{
    for (const QMetaObject::Connection& c : m_clicks)
        QObject::disconnect(c);
}

namespace {

// The names of a folder's regular files and of its folders that are not hidden, each sorted by
// name ignoring case. A link counts as what it leads to; a dangling link, a device or a pipe
// is never listed, as no reader should open one. The folder is read once, asking for an
// entry's kind only where the folder's own entry does not tell it, so a folder of a few
// thousand pictures lists in well under a millisecond.
struct FolderEntries {
    QStringList files;
    QStringList folders;
};

QStringList sortedIgnoringCase(std::vector<std::pair<QString, QString>>& found)
{
    // Pairs are compared by lower-case name first and by real name second, so A.jpg and a.jpg,
    // which share a key, still have a fixed order. The names are moved out, which leaves found
    // used up.
    std::sort(found.begin(), found.end());
    QStringList names;
    names.reserve(qsizetype(found.size()));
    for (auto& entry : found)
        names.push_back(std::move(entry.second));
    return names;
}

// Answers bare names, not paths. A folder that cannot be opened gives two empty lists, the same as
// an empty folder.
FolderEntries readFolder(const QString& folder)
{
    std::vector<std::pair<QString, QString>> files, folders;  // lower-case name, name
    DIR* dir = opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return {};
    while (const dirent* entry = readdir(dir)) {
        // Hidden entries, "." and ".." among them.
        if (entry->d_name[0] == '.')
            continue;
        unsigned char kind = entry->d_type;
        // The directory entry describes the link itself, and some file systems give no kind at
        // all. In both cases fstatat, called without a flag, follows the name to its target, and
        // fails for a dangling link.
        if (kind == DT_LNK || kind == DT_UNKNOWN) {
            struct stat target;
            if (fstatat(dirfd(dir), entry->d_name, &target, 0) != 0)
                continue;
            kind = S_ISREG(target.st_mode) ? DT_REG : S_ISDIR(target.st_mode) ? DT_DIR : DT_UNKNOWN;
        }
        if (kind != DT_REG && kind != DT_DIR)
            continue;
        QString name = QFile::decodeName(entry->d_name);
        QString key = name.toLower();
        (kind == DT_REG ? files : folders).emplace_back(std::move(key), std::move(name));
    }
    closedir(dir);
    return {sortedIgnoringCase(files), sortedIgnoringCase(folders)};
}

} // namespace

// An empty folder path gives no files, rather than those of the working folder that a QDir made
// from it would stand for.
std::vector<QString> TPathedIllustSelector::FolderFiles(const QString& folder)
{
    if (folder.isEmpty())
        return {};
    return PathsIn(folder, readFolder(folder).files);
}

std::vector<QString> TPathedIllustSelector::PathsIn(const QString& folder, const QStringList& names)
{
    std::vector<QString> files;
    const QDir dir(folder);
    files.reserve(size_t(names.size()));
    for (const QString& name : names)
        files.push_back(dir.filePath(name));
    return files;
}

std::vector<QString> TPathedIllustSelector::ListFiles() const
{
    return FolderFiles(m_folder);
}

// Takes over the shared controls and ends with a full reload. The two kind checks keep the later
// actions sound: an element either registers files or deletes them, and registering needs a user
// folder to copy into.
void TPathedIllustSelector::Activate()
{
    m_range->setOnChange([this](I_CtrlInterf&) { RangeChanged(); });
    if ((m_kind & ikUser) && (m_kind & ikDelete))
        throw EIllustDlgException(QStringLiteral("idUserとidDeleteが一緒に指定されてる"));
    if ((m_kind & ikUser) && m_director && m_director->UserDirectory().isEmpty())
        throw EIllustDlgException(QStringLiteral("idUserが指定されてるがUserDirectoryがない"));
    // Connections from an earlier activation are dropped first, or one click would run its handler
    // twice.
    for (const QMetaObject::Connection& c : m_clicks)
        QObject::disconnect(c);
    m_clicks.clear();
    for (int i = 0; i < m_buttons->Count(); ++i) {
        TMyImageButton* button = m_buttons->Button(i);
        if (!button)
            continue;
        // The handler keeps the button's place and works out the file at the time of the click, so
        // scrolling needs no new connections. With a first index of 8, button 3 chooses file 11.
        m_clicks.push_back(QObject::connect(button, &TMyImageButton::clicked, button, [this, i] {
            runGuarded([&] {
                const int index = m_firstIndex + i;
                if (index < int(m_files.size()))
                    SelectFile(m_files[size_t(index)]);
            });
        }));
    }
    Reload();
}

// Undoes Activate so that another element can use the same buttons and bar. Cancelling the maker
// matters too, as its late images would be meant for buttons that by then show other files.
void TPathedIllustSelector::Deactivate()
{
    m_range->setOnChange({});
    for (const QMetaObject::Connection& c : m_clicks)
        QObject::disconnect(c);
    m_clicks.clear();
    m_maker.Cancel();
}

// Reads the folder again and refits the scroll range, keeping the scroll position as far as the
// new list allows. The selection is lost.
void TPathedIllustSelector::Reload()
{
    m_maker.Cancel();
    SelectFile(QString());
    m_files = ListFiles();
    const int count = int(m_files.size());
    // With 20 files and 8 buttons the largest first index is 12, so a kept 15 becomes 12; with 5
    // files it becomes 0.
    const int buttons = m_buttons->Count();
    // A first index kept from a folder that has since lost files would show nothing at all.
    m_firstIndex = std::clamp(m_firstIndex, 0, std::max(0, count - buttons));
    if (count > buttons) {
        m_range->setEnabled(true);
        m_range->setRange(count, buttons);
        m_range->setPosition(m_firstIndex);
    } else {
        m_range->setRange(count, buttons);
        m_range->setPosition(0);
        m_range->setEnabled(false);
    }
    FillButtons();
}

void TPathedIllustSelector::RangeChanged()
{
    // The position is held to the same limits as in Reload, so the last page stays full when there
    // are enough files.
    m_firstIndex = std::clamp(m_range->getPosition(), 0, std::max(0, int(m_files.size()) - m_buttons->Count()));
    FillButtons();
}

// Puts the files from m_firstIndex on into the buttons, in order, and sends the thumbnail requests
// as one batch. It is the single place that ties a button to a file.
void TPathedIllustSelector::FillButtons()
{
    m_maker.Cancel();
    // The buttons are about to show other files, so a choice made among the old ones is dropped
    // before they change.
    SelectFile(QString());
    std::vector<TThumbnailMaker::Task> tasks;
    for (int i = 0; i < m_buttons->Count(); ++i) {
        TMyImageButton* button = m_buttons->Button(i);
        if (!button)
            continue;
        // A button cannot be clicked until thumbnailReady has a picture for it.
        button->setEnabled(false);
        const int index = m_firstIndex + i;
        if (index < int(m_files.size())) {
            button->SetFileName(m_files[size_t(index)]);
            button->show();
            tasks.push_back({i, m_files[size_t(index)], button->ThumbnailArea(), true});
        } else {
            // Buttons past the end of the list lose their name as well as being hidden;
            // thumbnailReady checks both.
            button->SetFileName(QString());
            button->hide();
        }
    }
    m_maker.Request(tasks);
}

void TPathedIllustSelector::thumbnailReady(int slot, const QString& path, const QImage& image)
{
    TMyImageButton* button = m_buttons->Button(slot);
    // The button may have been given another file since the request, so an image is taken only
    // when its path is still the one shown. isHidden asks whether the button itself was hidden, so
    // a button on a page not yet on screen still gets its image.
    if (!button || button->isHidden() || button->FileName() != path)
        return;
    if (image.isNull()) {
        // Not a picture: a square with a red cross, and the button cannot be chosen.
        QImage& thumbnail = button->CreateThumbnail(1, 1);
        if (!thumbnail.isNull()) {
            QPainter painter(&thumbnail);
            painter.setPen(QPen(Qt::red, 1));
            painter.drawLine(0, 0, thumbnail.width() - 1, thumbnail.height() - 1);
            painter.drawLine(thumbnail.width() - 1, 0, 0, thumbnail.height() - 1);
        }
        button->setEnabled(false);
    } else {
        // Made at the button's own thumbnail size, as asked: taken as it is.
        if (!button->AdoptThumbnail(image)) {
            // When the button does not take the image over, a thumbnail is created from the
            // image's measures and the image is drawn to fill it.
            QImage& thumbnail = button->CreateThumbnail(image.width(), image.height());
            if (!thumbnail.isNull()) {
                QPainter painter(&thumbnail);
                painter.drawImage(thumbnail.rect(), image);
            }
        }
        button->setEnabled(true);
    }
    // Queued rather than painted at once: the buttons whose thumbnails arrive together are
    // painted in one pass.
    button->update();
}

void TPathedIllustSelector::SelectFile(const QString& file)
{
    m_selected = file;
    // With nothing chosen no button may stay pressed. The first button supplies parent and group
    // for all of them, which requires the buttons of one list to share both.
    if (file.isEmpty())
        if (TMyImageButton* first = m_buttons->Button(0))
            TMyImageButton::AllUp(first->parentWidget(), first->GroupIndex());
    // Reported for an empty choice too: this is how the director learns which action buttons the
    // newly activated element wants to see.
    if (m_director)
        m_director->SelectionChanged(!file.isEmpty(), m_kind);
}

// Loads the file at the time of the call. Null means either that nothing is chosen or that loading
// failed, in which case runGuarded has already dealt with the error.
std::shared_ptr<I_Illust> TPathedIllustSelector::GetSelection()
{
    if (m_selected.isEmpty())
        return nullptr;
    std::shared_ptr<I_Illust> picture = NewIllust();
    if (!runGuarded([&] { picture->LoadFromFile(m_selected); }))
        return nullptr;
    return picture;
}

// Accepts only a plain name within one folder. cat.jpg passes, while a/cat.jpg, a single dot and
// an empty name fail; two dots in a row are refused anywhere, so my..cat.jpg fails as well.
bool TPathedIllustSelector::ValidFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name.contains(QLatin1Char('/')) ||
        name.contains(QLatin1String("..")))
        return false;
    // Control characters are refused: those below 0x20, 0x7F and the further ones that Unicode
    // puts in its control category.
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control)
            return false;
    return true;
}

// Copies the chosen file into the user's folder. When the name is taken, Yes replaces the file
// there, No asks for a new name until a valid free one is typed, and any other answer ends without
// copying.
void TPathedIllustSelector::RegisterFile()
{
    if (m_selected.isEmpty() || !m_director)
        return;
    UserPrompts& prompts = UserPrompts::instance();
    const QString folder = m_director->UserDirectory();
    const QString original = QFileInfo(m_selected).fileName();
    QString name = original;
    QString target = JoinPath(folder, name);
    // Only picks the wording of the closing message; the copy is made the same way in both cases.
    bool overwrite = false;
    if (QFileInfo::exists(target)) {
        const int answer = prompts.question(QStringLiteral("「") + name + QStringLiteral("」は既に登録されています\r上書きしますか？\r"
                                                                                         "いいえを押すと名前を変更して登録します"),
                                            UserPrompts::YesNoCancel);
        if (answer == UserPrompts::IdYes) {
            overwrite = true;
        } else if (answer == UserPrompts::IdNo) {
            QString caption = QStringLiteral("登録用のファイル名を入力してください");
            for (;;) {
                const std::optional<QString> typed =
                    prompts.inputBox(caption, QStringLiteral("現在のファイル名：[") + original + QStringLiteral("]"), original);
                // Leaving the input box gives up the whole registration, not just the renaming.
                if (!typed)
                    return;
                // The name must stay a file of the user's folder.
                if (!ValidFileName(*typed)) {
                    prompts.error(QStringLiteral("ファイル名が正しくありません"));
                    caption = QStringLiteral("登録用のファイル名を入力してください");
                    continue;
                }
                target = JoinPath(folder, *typed);
                // A typed name that is taken is asked for again, with the reason as the caption;
                // overwriting is not offered a second time.
                if (QFileInfo::exists(target)) {
                    caption = QStringLiteral("「") + *typed + QStringLiteral("」は既に登録されています");
                    continue;
                }
                name = *typed;
                break;
            }
        } else {
            return;
        }
    }
    try {
        CopyFileData(m_selected, target, false);
    } catch (const Exception& e) {
        prompts.error(e.message());
        // Leaves here so that the message of success does not follow the error.
        return;
    }
    prompts.information(QStringLiteral("「") + name +
                        (overwrite ? QStringLiteral("」を上書きして登録しました") : QStringLiteral("」を登録しました")));
}

void TPathedIllustSelector::DeleteFile()
{
    if (m_selected.isEmpty())
        return;
    UserPrompts& prompts = UserPrompts::instance();
    const QString name = QFileInfo(m_selected).fileName();
    if (prompts.question(name + QStringLiteral("を削除します\rよろしいですか？"), UserPrompts::YesNo) != UserPrompts::IdYes)
        return;
    // The list is read again after a removal, which also clears the selection and pulls the first
    // index back if the last page became shorter. After a failure the list and the choice stay.
    if (QFile::remove(m_selected))
        Reload();
    else
        prompts.error(QStringLiteral("削除エラー"));
}

std::unique_ptr<TIllustDlgElementMomento> TPathedIllustSelector::CreateMomento() const
{
    auto momento = std::make_unique<TPathedIllustSelectorMomento>();
    momento->Folder = m_folder;
    momento->FirstIndex = m_firstIndex;
    return momento;
}

// Only sets the fields; nothing is listed until the element is activated or reloaded. A momento of
// another type is ignored.
void TPathedIllustSelector::RestoreMomento(const TIllustDlgElementMomento& momento)
{
    if (const auto* m = dynamic_cast<const TPathedIllustSelectorMomento*>(&momento)) {
        m_folder = m->Folder;
        m_firstIndex = m->FirstIndex;
    }
}

// --- picture folder ----------------------------------------------------------------------------

TIllustSelector::TIllustSelector(QString folder, std::shared_ptr<I_IllustDlgButtons> buttons,
                                 std::shared_ptr<I_CtrlBoundedRange> range, int kind,
                                 std::shared_ptr<I_CtrlStringsSelection> subFolders)
    : TPathedIllustSelector(std::move(folder), std::move(buttons), std::move(range), kind), m_subFolders(std::move(subFolders))
{
}

// Fills the box and decides which sub-folder is current. With Animals and Flowers on disk and
// Flowers kept, index 1 is chosen and the scroll position stays; if Flowers is gone, Animals is
// chosen and the position goes back to 0. Without sub-folders the choice is empty and the box is
// disabled.
void TIllustSelector::fillSubFolders()
{
    m_subFolders->clear();
    // An empty folder path stands for the working folder, as a QDir made from it does.
    FolderEntries entries = readFolder(m_folder.isEmpty() ? QStringLiteral(".") : m_folder);
    // The files come with the same read: kept for the listing that follows at once.
    if (!m_folder.isEmpty())
        m_filesRead = std::make_pair(m_folder, std::move(entries.files));
    const QStringList& names = entries.folders;
    int chosen = names.isEmpty() ? -1 : 0;
    for (int i = 0; i < names.size(); ++i) {
        m_subFolders->addObject(names[i], QVariant());
        if (names[i] == m_subFolder)
            chosen = i;
    }
    const QString now = chosen >= 0 ? names[chosen] : QString();
    // The first index belongs to the sub-folder it was kept for.
    if (now != m_subFolder)
        SetFirstIndex(0);
    m_subFolder = now;
    m_subFolders->setIndex(chosen);
    m_subFolders->setEnabled(!names.isEmpty());
}

void TIllustSelector::Activate()
{
    // What the sub-folder listing read of the files serves this activation only.
    const auto forget = qScopeGuard([this] { m_filesRead.reset(); });
    if (m_subFolders) {
        // Filled before the handler is set, so that filling the box cannot start a reload of its
        // own.
        fillSubFolders();
        m_subFolders->setOnChange([this](I_CtrlInterf&) {
            const int index = m_subFolders->getIndex();
            m_subFolder = index >= 0 ? m_subFolders->getString(index) : QString();
            SetFirstIndex(0);
            Reload();
        });
    }
    // Comes last because the base class reloads at once, and that listing already depends on the
    // chosen sub-folder.
    TPathedIllustSelector::Activate();
}

void TIllustSelector::Deactivate()
{
    // The box is shared by several elements; a handler left here would reload this one while
    // another is showing.
    if (m_subFolders)
        m_subFolders->setOnChange({});
    TPathedIllustSelector::Deactivate();
}

std::vector<QString> TIllustSelector::ListFiles() const
{
    // Without a box, or with no sub-folder chosen, the pictures at the top of the folder are
    // listed.
    const QString folder = m_subFolders && !m_subFolder.isEmpty() ? QDir(m_folder).filePath(m_subFolder) : m_folder;
    std::optional<std::pair<QString, QStringList>> read;
    // Swapping empties the member, so the kept names serve one listing at most. A later reload,
    // such as the one after a deletion, reads the disk.
    read.swap(m_filesRead);
    if (read && read->first == folder)
        return PathsIn(folder, read->second);
    return FolderFiles(folder);
}

std::unique_ptr<TIllustDlgElementMomento> TIllustSelector::CreateMomento() const
{
    auto momento = std::make_unique<TIllustSelectorMomento>();
    momento->Folder = m_folder;
    momento->FirstIndex = FirstIndex();
    momento->SubFolder = m_subFolder;
    return momento;
}

// Unlike the base class this keeps its own folder and takes only the position and sub-folder, and
// only when the momento's folder is the same apart from case. A sub-folder that has since gone is
// sorted out by fillSubFolders.
void TIllustSelector::RestoreMomento(const TIllustDlgElementMomento& momento)
{
    const auto* m = dynamic_cast<const TPathedIllustSelectorMomento*>(&momento);
    // Kept state of another folder (the data path changed since) does not apply.
    if (!m || m->Folder.toUpper() != m_folder.toUpper())
        return;
    SetFirstIndex(m->FirstIndex);
    if (const auto* s = dynamic_cast<const TIllustSelectorMomento*>(&momento))
        m_subFolder = s->SubFolder;
}

// --- any folder --------------------------------------------------------------------------------

const std::array<QString, TIllustExplorer::FilterCount> TIllustExplorer::FilterCaptions = {
    QStringLiteral("画像ファイル"),
    QStringLiteral("JPEGﾌｧｲﾙ (*.JPG,*.JPEG)"),
    QStringLiteral("GIFﾌｧｲﾙ (*.GIF)"),
    QStringLiteral("BMPﾌｧｲﾙ (*.BMP,*.DIB)"),
    QStringLiteral("WMFﾌｧｲﾙ (*.WMF)"),
    QStringLiteral("EMFﾌｧｲﾙ (*.EMF)"),
    QStringLiteral("ｱｲｺﾝﾌｧｲﾙ (*.ICO)"),
    QStringLiteral("TIFFﾌｧｲﾙ (*.TIF,*.TIFF)"),
    QStringLiteral("すべてのﾌｧｲﾙ (*.*)"),
};

// Runs parallel to FilterCaptions, so both must keep the same order. Extensions are upper case
// without a dot, as ListFiles compares them; the empty last one lets every file through.
const std::array<QString, TIllustExplorer::FilterCount> TIllustExplorer::FilterExtensions = {
    QStringLiteral("JPG;JPEG;GIF;BMP;DIB;WMF;EMF;ICO;TIF;TIFF"),
    QStringLiteral("JPG;JPEG"),
    QStringLiteral("GIF"),
    QStringLiteral("BMP;DIB"),
    QStringLiteral("WMF"),
    QStringLiteral("EMF"),
    QStringLiteral("ICO"),
    QStringLiteral("TIF;TIFF"),
    QString(),
};

TIllustExplorer::TIllustExplorer(QString folder, std::shared_ptr<I_IllustDlgButtons> buttons,
                                 std::shared_ptr<I_CtrlBoundedRange> range, int kind,
                                 std::shared_ptr<I_CtrlDirectory> directory, std::shared_ptr<I_CtrlStringsSelection> filter)
    : TPathedIllustSelector(std::move(folder), std::move(buttons), std::move(range), kind),
      m_directory(std::move(directory)), m_filter(std::move(filter))
{
    // The controls are set up before any handler of this element is attached, so nothing is listed
    // until Activate.
    m_filter->clear();
    for (const QString& caption : FilterCaptions)
        m_filter->addObject(caption, QVariant());
    m_filter->setIndex(0);
    m_directory->setDirectory(m_folder);
}

void TIllustExplorer::restart()
{
    // The old position belonged to another list, so a new folder or filter starts at its first
    // file.
    SetFirstIndex(0);
    Reload();
}

void TIllustExplorer::Activate()
{
    m_directory->setOnChange([this](I_CtrlInterf&) { restart(); });
    m_filter->setOnChange([this](I_CtrlInterf&) { restart(); });
    TPathedIllustSelector::Activate();
}

void TIllustExplorer::Deactivate()
{
    m_directory->setOnChange({});
    m_filter->setOnChange({});
    TPathedIllustSelector::Deactivate();
}

// The folder comes from the directory control rather than m_folder, which only gave its starting
// point.
std::vector<QString> TIllustExplorer::ListFiles() const
{
    const int index = m_filter->getIndex();
    // An index outside the table, such as -1 for no choice, acts like the filter for all files.
    const QString extensions = index >= 0 && index < FilterCount ? FilterExtensions[size_t(index)] : QString();
    std::vector<QString> files = FolderFiles(m_directory->getDirectory());
    if (extensions.isEmpty())
        return files;
    const QStringList wanted = extensions.split(QLatin1Char(';'));
    std::erase_if(files, [&](const QString& path) {
        const QString name = QFileInfo(path).fileName();
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // The part after the last dot decides, ignoring case: photo.jpeg gives JPEG and stays
        // under the JPEG filter, while README has no dot and is removed.
        return dot < 0 || !wanted.contains(name.mid(dot + 1).toUpper());
    });
    return files;
}

std::unique_ptr<TIllustDlgElementMomento> TIllustExplorer::CreateMomento() const
{
    auto momento = std::make_unique<TIllustExplorerMomento>();
    // Records the folder now shown in the directory control, so the next dialog reopens where the
    // user had gone.
    momento->Folder = m_directory->getDirectory();
    momento->FirstIndex = FirstIndex();
    momento->FilterIndex = m_filter->getIndex();
    return momento;
}

void TIllustExplorer::RestoreMomento(const TIllustDlgElementMomento& momento)
{
    const auto* m = dynamic_cast<const TIllustExplorerMomento*>(&momento);
    if (!m)
        return;
    // The first index is set after the folder and belongs to it; Reload later trims it if the
    // folder has fewer files now.
    m_directory->setDirectory(m->Folder);
    SetFirstIndex(m->FirstIndex);
    if (m->FilterIndex >= 0 && m->FilterIndex < FilterCount)
        m_filter->setIndex(m->FilterIndex);
}

// --- director ----------------------------------------------------------------------------------

TIllustDlgDirector::TIllustDlgDirector(std::shared_ptr<I_CtrlTrigger> ok, std::shared_ptr<I_CtrlTrigger> user,
                                       std::shared_ptr<I_CtrlTrigger> remove, QString userDirectory)
    : m_ok(std::move(ok)), m_user(std::move(user)), m_delete(std::move(remove)), m_userDirectory(std::move(userDirectory))
{
}

// The handlers on the triggers capture this director, and the triggers are shared objects that may
// live on, so they are cleared first.
TIllustDlgDirector::~TIllustDlgDirector()
{
    for (const std::shared_ptr<I_CtrlTrigger>& trigger : {m_ok, m_user, m_delete})
        trigger->setOnChange({});
    // Elements go before the triggers they report to.
    m_elements.clear();
}

// The director owns the element and the element points back to it. The order of adding fixes the
// index that SetCurrent takes.
void TIllustDlgDirector::AddElement(std::unique_ptr<TIllustDlgDirectorElement> element)
{
    element->SetDirector(this);
    m_elements.push_back(std::move(element));
}

void TIllustDlgDirector::SetCurrent(int index)
{
    if (index < 0 || index >= ElementCount())
        return;
    if (TIllustDlgDirectorElement* old = Current())
        old->Deactivate();
    // The handlers look the current element up when they fire, so they do not hold on to one that
    // has been switched away.
    m_user->setOnChange([this](I_CtrlInterf&) {
        if (TIllustDlgDirectorElement* element = Current())
            element->RegisterFile();
    });
    m_delete->setOnChange([this](I_CtrlInterf&) {
        if (TIllustDlgDirectorElement* element = Current())
            element->DeleteFile();
    });
    // Set before activation, because Activate already reports back through SelectionChanged. If it
    // throws, the index names the new element, and the next switch deactivates that one.
    m_current = index;
    Current()->Activate();
}

// Drops the loaded picture and adapts the buttons. The element's kind decides which of the
// register and delete buttons are visible, and whether a file is chosen decides if they and the OK
// button can be pressed.
void TIllustDlgDirector::SelectionChanged(bool chosen, int kind)
{
    m_selection.reset();
    m_selectionKnown = false;
    m_ok->setEnabled(chosen);
    m_user->setVisible(kind & ikUser);
    m_delete->setVisible(kind & ikDelete);
    m_user->setEnabled(chosen);
    m_delete->setEnabled(chosen);
    if (OnChange)
        OnChange();
}

std::shared_ptr<I_Illust> TIllustDlgDirector::GetSelection()
{
    // Whether the picture is known is kept apart from the picture, so a load that failed and gave
    // null is not tried again, with its error shown again, until the selection changes.
    if (!m_selectionKnown && Current()) {
        m_selection = Current()->GetSelection();
        m_selectionKnown = true;
    }
    return m_selection;
}

std::unique_ptr<TIllustDlgDirectorMomento> TIllustDlgDirector::CreateMomento() const
{
    auto momento = std::make_unique<TIllustDlgDirectorMomento>();
    for (const auto& element : m_elements)
        momento->Elements.push_back(element->CreateMomento());
    return momento;
}

void TIllustDlgDirector::RestoreMomento(const TIllustDlgDirectorMomento& momento)
{
    // States are matched to elements by position, up to the shorter of the two lists.
    for (size_t i = 0; i < m_elements.size() && i < momento.Elements.size(); ++i)
        if (momento.Elements[i])
            m_elements[i]->RestoreMomento(*momento.Elements[i]);
}

// --- form --------------------------------------------------------------------------------------

namespace {

constexpr int IllustGroup = 1;
constexpr int OtherGroup = 2;

// Lives as long as the program and is empty until a first dialog has closed or after
// ClearIllustDlgMomento.
std::unique_ptr<TIllustDlgDirectorMomento>& storedMomento()
{
    static std::unique_ptr<TIllustDlgDirectorMomento> momento;
    return momento;
}

TMyImageButton* makeButton(QWidget* parent, int group, const QRect& geometry)
{
    auto* button = new TMyImageButton(parent);
    button->setGeometry(geometry);
    button->SetGroupIndex(group);
    // A new button starts disabled and hidden; FillButtons shows it once it has a file.
    button->setEnabled(false);
    button->hide();
    return button;
}

} // namespace

TIllustDlg::TIllustDlg(TEnviron& environ, QWidget* parent) : QDialog(parent), m_environ(environ)
{
    setWindowTitle(QStringLiteral("画像一覧"));
    setFixedSize(620, 450);
    ScaleFormToTextsOnShow(this);

    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("TabControl"));
    m_tabs->setGeometry(10, 8, 600, 28);
    // The tab order has to match the order of the AddElement calls below and the index tests in
    // tabChanged.
    for (const char* caption : {"他フォルダー", "ユーザーイラスト", "イラスト", "パターン", "タイトル"})
        m_tabs->addTab(QString::fromUtf8(caption));
    m_tabs->setExpanding(false);

    m_notebook = new QStackedWidget(this);
    m_notebook->setObjectName(QStringLiteral("Notebook"));
    m_notebook->setFrameStyle(QFrame::Panel | QFrame::Raised);
    m_notebook->setGeometry(10, 36, 600, 362);

    // "イラスト": a sub-folder choice over four columns of two buttons, a bar on the right.
    m_illustPage = new QWidget;
    m_illustPage->setObjectName(QStringLiteral("イラスト"));
    m_subFolders = new QComboBox(m_illustPage);
    m_subFolders->setObjectName(QStringLiteral("SubFolderComboBox"));
    m_subFolders->setGeometry(10, 6, 220, 24);
    // Column is i % 4 and row is i / 4: button 5 lands in column 1, row 1, at x = 10 + 135 = 145
    // and y = 36 + 160 = 196.
    for (int i = 0; i < IllustButtonCount; ++i)
        m_illustButtons[size_t(i)] = makeButton(m_illustPage, IllustGroup, QRect(10 + (i % 4) * 135, 36 + (i / 4) * 160, 130, 155));
    m_illustBar = new TMyScrollBar(IllustButtonCount, m_illustPage);
    m_illustBar->setObjectName(QStringLiteral("IllustScrollbar"));
    m_illustBar->SetKind(Qt::Vertical);
    m_illustBar->setGeometry(555, 36, 18, 315);
    // The scroll position counts files, so a small step of 4 moves by one row and a large one by a
    // full page.
    m_illustBar->SetSmallChange(4);
    m_illustBar->SetLargeChange(IllustButtonCount);
    m_notebook->addWidget(m_illustPage);

    // "他フォルダー": the folder tree and the filter on the left, three columns of two buttons.
    m_otherPage = new QWidget;
    m_otherPage->setObjectName(QStringLiteral("他フォルダー"));
    m_folderView = new TFolderView(m_otherPage);
    m_folderView->setObjectName(QStringLiteral("FolderView"));
    m_folderView->setGeometry(8, 6, 190, 318);
    m_filter = new QComboBox(m_otherPage);
    m_filter->setObjectName(QStringLiteral("FilterComboBox"));
    m_filter->setGeometry(8, 328, 190, 24);
    for (int i = 0; i < OtherButtonCount; ++i)
        m_otherButtons[size_t(i)] = makeButton(m_otherPage, OtherGroup, QRect(206 + (i % 3) * 115, 6 + (i / 3) * 174, 112, 170));
    m_otherBar = new TMyScrollBar(OtherButtonCount, m_otherPage);
    m_otherBar->setObjectName(QStringLiteral("OtherScrollBar"));
    m_otherBar->SetKind(Qt::Vertical);
    m_otherBar->setGeometry(555, 6, 18, 344);
    m_otherBar->SetSmallChange(3);
    m_otherBar->SetLargeChange(OtherButtonCount);
    m_notebook->addWidget(m_otherPage);

    m_saveAspect = new QCheckBox(QStringLiteral("画像の縦横比を保持する"), this);
    m_saveAspect->setObjectName(QStringLiteral("SaveAspectCheck"));
    m_saveAspect->setGeometry(10, 410, 230, 28);
    m_userBtn = new QPushButton(QStringLiteral("ﾕｰｻﾞｰ登録"), this);
    m_userBtn->setObjectName(QStringLiteral("UserBtn"));
    m_userBtn->setGeometry(262, 410, 92, 28);
    m_deleteBtn = new QPushButton(QStringLiteral("削除"), this);
    m_deleteBtn->setObjectName(QStringLiteral("DeleteBtn"));
    m_deleteBtn->setGeometry(362, 410, 76, 28);
    m_okBtn = new QPushButton(QStringLiteral("貼り付け"), this);
    m_okBtn->setObjectName(QStringLiteral("OKBtn"));
    m_okBtn->setGeometry(452, 410, 76, 28);
    m_okBtn->setDefault(true);
    m_cancelBtn = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
    m_cancelBtn->setGeometry(534, 410, 76, 28);
    connect(m_okBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    // The director and its elements, in tab order.
    TEnvPathSettings& paths = *environ.GetPathSettings();
    const QString userFolder = paths.GetPath(TVrelPathSettings::MyIllust);
    m_director = std::make_unique<TIllustDlgDirector>(std::make_shared<TButtonTrigger>(m_okBtn),
                                                      std::make_shared<TButtonTrigger>(m_userBtn),
                                                      std::make_shared<TButtonTrigger>(m_deleteBtn), userFolder);
    auto illustButtons = std::make_shared<TIllustDlgButtons>(std::vector<TMyImageButton*>(m_illustButtons.begin(), m_illustButtons.end()));
    auto otherButtons = std::make_shared<TIllustDlgButtons>(std::vector<TMyImageButton*>(m_otherButtons.begin(), m_otherButtons.end()));
    auto illustRange = std::make_shared<TMyScrollBarBoundedRange>(m_illustBar);
    auto otherRange = std::make_shared<TMyScrollBarBoundedRange>(m_otherBar);
    auto subFolders = std::make_shared<TComboBoxStringsSelection>(m_subFolders);
    // The first tab browses freely and may register what it finds; it has the page, buttons and
    // bar of its own.
    m_director->AddElement(std::make_unique<TIllustExplorer>(userFolder, otherButtons, otherRange, ikUser,
                                                             std::make_shared<TFolderViewDirectory>(m_folderView),
                                                             std::make_shared<TComboBoxStringsSelection>(m_filter)));
    // Only the user's own folder allows deleting. It gets no sub-folder box, so its files are
    // listed straight from the top.
    m_director->AddElement(std::make_unique<TIllustSelector>(userFolder, illustButtons, illustRange, ikDelete, nullptr));
    // These three use the same buttons, bar and box as the element before them or each other,
    // which works because only the current element is active.
    for (const int path : {TVrelPathSettings::Illust, TVrelPathSettings::Pattern, TVrelPathSettings::Title})
        m_director->AddElement(
            std::make_unique<TIllustSelector>(paths.GetPath(path), illustButtons, illustRange, ikUser, subFolders));

    // Connected last: QTabBar reports a change when its first tab is added, and at that point
    // there was no director to switch.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) { runGuarded([&] { tabChanged(index); }); });
}

TIllustDlg::~TIllustDlg()
{
    // The elements stop their thumbnails and let go of the controls before these go.
    m_director.reset();
}

void TIllustDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_shown)
        return;
    // Only the first showing sets the dialog up; hiding and showing it again must not reset the
    // tab or the check box.
    m_shown = true;
    runGuarded([&] {
        m_saveAspect->setChecked(m_environ.KeepAspect);
        // Setting the index that is already current sends no signal, so in that case the first tab
        // is activated by a direct call.
        if (m_tabs->currentIndex() == 0)
            tabChanged(0);
        else
            m_tabs->setCurrentIndex(0);
    });
}

void TIllustDlg::done(int result)
{
    // Accepting and rejecting both pass through here, so the aspect choice is kept after a cancel
    // as well.
    m_environ.KeepAspect = m_saveAspect->isChecked();
    QDialog::done(result);
}

void TIllustDlg::SetTab(int index)
{
    m_tabs->setCurrentIndex(index);
}

bool TIllustDlg::ThumbnailsPending() const
{
    // Before the first tab is activated there may be no current element; the cast then gives null
    // and the answer is false.
    const auto* element = dynamic_cast<const TPathedIllustSelector*>(m_director->Current());
    return element && element->ThumbnailsPending();
}

void TIllustDlg::tabChanged(int index)
{
    // Tab 0 has its own page and the other four share one, where only the active element's files
    // differ.
    m_notebook->setCurrentWidget(index == 0 ? m_otherPage : m_illustPage);
    // The user's own folder keeps its pictures at its top: no sub-folder choice there.
    m_subFolders->setVisible(index >= 2);
    m_director->SetCurrent(index);
}

// --- running -----------------------------------------------------------------------------------

std::shared_ptr<I_Illust> ExecuteIllustDlg(TEnviron& environ, bool& keepAspect, QWidget* parent)
{
    TIllustDlg dialog(environ, parent);
    // Restored before exec, because the first showing activates a tab and lists its files from
    // this state.
    if (storedMomento())
        dialog.Director().RestoreMomento(*storedMomento());
    std::shared_ptr<I_Illust> picture;
    // The picture is loaded while the dialog still exists, since its director holds the selection.
    // A cancel leaves it null, as does a file that fails to load.
    if (dialog.exec() == QDialog::Accepted)
        picture = dialog.Director().GetSelection();
    // Stored after a cancel too, so the next dialog opens at the folders and positions last seen.
    storedMomento() = dialog.Director().CreateMomento();
    keepAspect = dialog.SaveAspectCheck()->isChecked();
    return picture;
}

// After this the next dialog starts from the configured paths, with first indexes and filter at
// their defaults.
void ClearIllustDlgMomento()
{
    storedMomento().reset();
}
