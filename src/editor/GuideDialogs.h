#pragma once
// The dialogs of the grid and the guides: the grid settings of a design, the list of its
// guides on both axes, and one guide edited from its marker.
//
// Guides are shown relative to the origin of the card's finished area and stored as
// absolute positions (1/100 mm).

#include "base/Coordinate.h"

#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QGroupBox;
class QKeyEvent;
class QListWidget;
class QPushButton;
class QTabBar;
class TInterfacedCoordEditor;
class TMyRadioGroup;
class TSheetObject;
class I_CtrlSelection;

class TGridSetDlg : public QDialog {
    Q_OBJECT
public:
    explicit TGridSetDlg(QWidget* parent = nullptr);
    ~TGridSetDlg() override;

    // Shows the sheet's grid settings; OK after a change writes them back (the sheet is then
    // marked modified) and answers true.
    bool Execute(TSheetObject& sheet);

    TMyRadioGroup* DispGridSelect() const { return m_display; }
    TMyRadioGroup* AdjustGridSelect() const { return m_adjust; }
    TMyRadioGroup* GridStyleSelect() const { return m_style; }
    TMyRadioGroup* AdjustGuideSelect() const { return m_adjustGuide; }
    TInterfacedCoordEditor& PitchEditor() const { return *m_pitchEditor; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }
    bool IsChanged() const { return m_changed; }
    qint32 Pitch() const { return m_pitch.GetValue(); }

    // Called once the form is up (tests drive the form from it).
    static inline std::function<void(TGridSetDlg&)> OnShown;

private:
    void changed(bool fromPitch);
    void enableRules();

    TMyRadioGroup* m_display;
    TMyRadioGroup* m_adjust;
    TMyRadioGroup* m_style;
    TMyRadioGroup* m_adjustGuide;
    QGroupBox* m_pitchBox;
    std::shared_ptr<I_CtrlSelection> m_displaySelection, m_adjustSelection, m_styleSelection;
    std::unique_ptr<TInterfacedCoordEditor> m_pitchEditor;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    TCoordValue m_pitch;
    bool m_changed = false;
};

// One guide of the list: its absolute position with the text shown for it.
struct TGuideEntry {
    QString text;
    qint32 value = 0;
};

class TGuideSetDlg : public QDialog {
    Q_OBJECT
public:
    // extent: the card's width and height; origin: the inset of its finished area.
    TGuideSetDlg(TSheetObject& sheet, QSize extent, QPoint origin, QWidget* parent = nullptr);
    ~TGuideSetDlg() override;

    // Runs the form; OK writes the lists and flags back and answers true.
    bool Run();

    // The text of a guide: its distance from the origin in millimetres, two decimals.
    static QString GuideText(qint32 value, qint32 origin);

    QTabBar* Tabs() const { return m_tabs; }
    QListWidget* ValueList() const { return m_list; }
    TInterfacedCoordEditor& Editor() const { return *m_editor; }
    QPushButton* AddButton() const { return m_add; }
    QPushButton* DeleteButton() const { return m_delete; }
    QPushButton* DeleteAllButton() const { return m_deleteAll; }
    QCheckBox* AdjustCheck() const { return m_adjustCheck; }
    QCheckBox* NoDisplayCheck() const { return m_noDisplayCheck; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }
    const std::vector<TGuideEntry>& Entries(int tab) const { return m_lists[tab]; }
    int ShownTab() const { return m_shown; }
    bool IsChanged() const { return m_changed; }

    // Selects an entry of the shown list as a click does.
    void SelectEntry(int index);

    static inline std::function<void(TGuideSetDlg&)> OnShown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    qint32 origin(int tab) const;
    qint32 extent(int tab) const;
    // Inserts at the sorted place; answers the index.
    int insertSorted(int tab, TGuideEntry entry);
    void showList();
    void showTab(int tab);
    void tabChanged(int tab);
    void bindEntry(int index);
    void unbind();
    void valueEdited();
    void addEntry();
    void deleteEntry();
    void deleteAll();
    void stepSelection(int step);
    void focusEditorLater();
    void ok();

    TSheetObject& m_sheet;
    QSize m_extent;
    QPoint m_origin;
    std::vector<TGuideEntry> m_lists[2];  // tab 0: x guides, tab 1: y guides
    int m_shown = 0;
    TCoordValue m_work;
    bool m_changed = false;
    bool m_revertingTab = false;
    bool m_showing = false;
    QTabBar* m_tabs;
    QListWidget* m_list;
    std::unique_ptr<TInterfacedCoordEditor> m_editor;
    QPushButton* m_add;
    QPushButton* m_delete;
    QPushButton* m_deleteAll;
    QCheckBox* m_adjustCheck;
    QCheckBox* m_noDisplayCheck;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};

// The guide list dialog on the sheet; true on OK.
bool ExecuteGuideSetDlg(TSheetObject& sheet, QSize extent, QPoint origin, QWidget* parent = nullptr);

// Answers of the one-guide dialog.
enum { GuideLineChanged = 1, GuideLineCancelled = 2, GuideLineDeleted = 3 };

class TGuideLineDlg : public QDialog {
    Q_OBJECT
public:
    TGuideLineDlg(qint32 position, qint32 extent, qint32 origin, QWidget* parent = nullptr);
    ~TGuideLineDlg() override;

    // GuideLineChanged (OK after a change), GuideLineCancelled or GuideLineDeleted.
    int Run();
    qint32 Position() const { return m_position.GetValue(); }

    TInterfacedCoordEditor& Editor() const { return *m_editor; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }
    QPushButton* DeleteButton() const { return m_delete; }

    static inline std::function<void(TGuideLineDlg&)> OnShown;

private:
    void edited();

    TCoordValue m_position;
    qint32 m_extent;
    qint32 m_origin;
    bool m_changed = false;
    std::unique_ptr<TInterfacedCoordEditor> m_editor;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QPushButton* m_delete;
};

// The one-guide dialog at the screen point; position is the guide's and, after
// GuideLineChanged, the new one.
int ExecuteGuideLineDlg(const QPoint& screenPoint, qint32& position, qint32 extent, qint32 origin,
                        QWidget* parent = nullptr);
