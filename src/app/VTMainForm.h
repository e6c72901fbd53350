#pragma once
// The program's main window: the application controller with its menus, the four docks and
// their toolbars (basic, extended, text format, objects), the card editor filling the client
// area, the colour grid below it and the status bar. Every menu item is a QAction and every
// toolbar button a TToolbarButton97, each with its component name as objectName; an item and
// a button of one command share it. UpdateControls brings the caption, the status bar and the
// state of every command in line with the document and the selection.

#include "app/MainControl.h"
#include "app/VrelEnviron.h"

#include <QPointer>
#include <memory>

class QAction;
class QComboBox;
class QMenu;
class QWidget;
class TCardEdCharExt;
class TCardEdOperator;
class TCardEditor;
class TDock97;
class TEditingSheetAccess;
class TFontNameSelector;
class TFontSizeSelector;
class TMyColorGrid;
class TSheetObject;
class TToolbar97;
class TToolbarButton97;
class I_IllustSelector;

class TVTMainForm : public TMainControl {
    Q_OBJECT
public:
    TVTMainForm();
    ~TVTMainForm() override;

    TEnviron* Environ() const override { return m_environ.get(); }
    void UpdateControls() override;

    // --- parts of the window ---------------------------------------------------------------------
    TCardEditor& View() const { return *m_editor; }
    TCardEdCharExt* CharExt() const { return m_charExt; }
    TCardEdOperator* Commands() const { return m_commands; }
    TSheetObject* Sheet() const { return GetCurrentSheet(); }
    TEditingSheetAccess& Access() const;
    // The menu item or toolbar button of that component name; nullptr when there is none.
    QAction* Item(const char* name) const;
    TToolbarButton97* Button(const char* name) const;
    TToolbar97* Toolbar(const char* name) const;
    TDock97* DockTop() const { return m_dockTop; }
    TDock97* DockLeft() const { return m_dockLeft; }
    TDock97* DockRight() const { return m_dockRight; }
    TDock97* DockBottom() const { return m_dockBottom; }
    TMyColorGrid* ColorGrid() const { return m_colorGrid; }
    QComboBox* FontNameCombo() const { return m_fontNameCombo; }
    QComboBox* FontSizeCombo() const { return m_fontSizeCombo; }
    QLabel* StatusPanel(int index) const { return m_panels[index]; }

    // Opening a design checks its printer and paper once the window is up (on by default).
    bool CheckOnOpen = true;

    // --- commands of the window itself ------------------------------------------------------------
    bool OpenDesign(const QString& fileName) { return OpenPath(fileName); }
    // Saves the current design; a gesture in progress ends first. False without a design.
    bool SaveDesign();
    void SelectTemplate();
    void RegisterTemplate();
    void EditBackground();
    // Zoom of the item's value (100, 150, 200, 250, 300, 0, -1, -2).
    void Magnify(int value);
    // Checks the current design's printer and paper; a failure opens the paper dialog.
    void CheckPrinterAndPaper();

    // The default text font: the preferred Mincho face where the screen has it.
    static QString DefaultTextFont(const QStringList& screenFonts);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void createMenus();
    void createToolbars();
    void bindCommands();
    void updateStatusBar(int count);
    void updateTextFormatButtons();
    void clearTextFormatButtons();
    void updateColorGrid();
    // The paste item and button follow what the clipboard offers.
    void updatePasteState();
    void applyGridColor(bool fill);

    QAction* addItem(QMenu* menu, const char* name, const char* caption, QKeySequence keys = {});
    TToolbarButton97* addButton(TToolbar97* bar, const char* name, const char* hint, int group = 0,
                                bool allowAllUp = false);
    void addSeparator(TToolbar97* bar, bool blank = false);
    // Runs command under the guard when the item is triggered and the button clicked.
    void bind(const char* item, const char* button, std::function<void()> command);

    std::unique_ptr<TVrelEnviron> m_environ;
    TCardEditor* m_editor = nullptr;  // owned through its ruler panel, a child of the window
    TCardEdCharExt* m_charExt = nullptr;
    TCardEdOperator* m_commands = nullptr;
    TDock97* m_dockTop = nullptr;
    TDock97* m_dockLeft = nullptr;
    TDock97* m_dockRight = nullptr;
    TDock97* m_dockBottom = nullptr;
    QWidget* m_bottomPanel = nullptr;
    TMyColorGrid* m_colorGrid = nullptr;
    QComboBox* m_fontNameCombo = nullptr;
    QComboBox* m_fontSizeCombo = nullptr;
    std::unique_ptr<TFontNameSelector> m_fontName;
    std::unique_ptr<TFontSizeSelector> m_fontSize;
    qint32 m_fontNameIndex = -1;  // kept while the text toolbar moves
    QLabel* m_panels[3] = {};
    std::shared_ptr<I_IllustSelector> m_illustSelector;
    std::unique_ptr<class TVrelpropertyEditor> m_propertyEditor;
};
