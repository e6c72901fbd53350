#pragma once
// The paper dialog: the printer and paper of a design, its orientation, its margins (the
// card's printable rectangle) and whether it has one side or two, with a small picture of the
// page. Each printer, paper and orientation change is applied to the current printer at once.

#include "base/Coordinate.h"
#include "printing/PaperCheck.h"
#include "printing/PaperType.h"
#include "printing/PrinterSetupDlg.h"

#include <QDialog>
#include <QWidget>
#include <memory>

class QLabel;
class QListWidget;
class QPushButton;
class SheetAccess;
class TCoordEditor;
class TMyRadioGroup;

// A picture of a paper type: the page as a white rectangle with a black border and the card
// frames on it, fitted into the control less a margin on each side. The paper type is drawn
// as it lies: the dialog measures it on the printer as turned, so a landscape choice already
// shows as a landscape page.
class TPaperPreviewer : public QWidget {
    Q_OBJECT
public:
    explicit TPaperPreviewer(QWidget* parent = nullptr);

    // Shows a copy of the paper type; nullptr shows nothing.
    void SetPaperType(const TPaperType* paperType);
    const TPaperType* PaperType() const { return m_paperType.get(); }
    void SetMargin(int pixels);

    // The page rectangle within a control of the given size, in pixels.
    static QRect PageRect(QSize control, int margin, TFloatPoint paperMm);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<TPaperType> m_paperType;
    int m_margin = 5;
};

class TPaperSelectDlg : public QDialog {
    Q_OBJECT
public:
    TPaperSelectDlg(SheetAccess& sheets, TPrinterControl& control, QWidget* parent = nullptr);
    ~TPaperSelectDlg() override;

    // A new design: on OK a new sheet on the chosen paper is handed to the program.
    bool RunForNewSheet();
    // The open design's paper; true when it was changed.
    bool RunChangePaper();
    // Shows the check's message for the code when the form is up, then changes the paper
    // with Cancel disabled.
    bool RunReselect(int code);

    void SetCancelEnabled(bool enabled);

    TPrinterSetupDialogDirector& Director() { return *m_director; }
    TPaperPreviewer* Previewer() const { return m_previewer; }
    TCoordEditor& MarginEditor(int index) const { return *m_margins[index].editor; }
    QLabel* PaperSizeLabel() const { return m_sizeLabel; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }
    TMyRadioGroup* DesignGroup() const { return m_design; }
    TMyRadioGroup* DirectionGroup() const { return m_direction; }
    const TOnePaperType& WorkingPaperType() const { return *m_paperType; }
    qint32 MinimumMargin(int index) const { return m_margins[index].minimum; }

    // Called once the form is up (tests drive the form from it).
    std::function<void(TPaperSelectDlg&)> OnShown;

public slots:
    void reject() override;

private:
    struct Margin {
        std::unique_ptr<TCoordEditor> editor;  // before the panels it sits on
        TCoordValue value;
        qint32 minimum = 0;
    };
    // Measures the current printer's page; keepMargins keeps every margin that is still at or
    // above the page's minimum (else each starts at its minimum).
    void refreshPaper(bool keepMargins = false);
    void startOnSheetPaper();
    void showSheetMargins();
    void marginChanged(int index);
    void applyMargins();
    qint32 designFlags() const;
    int runModal();
    // Runs body with the mediator attached, and detaches it (applying its record) however
    // body ends.
    template <class Body>
    bool withDirectorAttached(Body body);

    SheetAccess& m_sheets;
    TPrinterControl& m_control;
    std::unique_ptr<TPrinterSetupDialogDirector> m_director;
    std::unique_ptr<TOnePaperType> m_paperType;
    Margin m_margins[4];  // left, right, top, bottom
    TPaperPreviewer* m_previewer;
    TMyRadioGroup* m_direction;
    TMyRadioGroup* m_design;
    QLabel* m_sizeLabel;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};

// A new design through the paper dialog; true when one was made (handed to sheets).
bool SelectPaperForNewSheet(SheetAccess& sheets, TPrinterControl& control, QWidget* parent = nullptr,
                            const std::function<void(TPaperSelectDlg&)>& onShown = {});
// Changes the open design's paper; true when it changed.
bool ChangePaper(SheetAccess& sheets, TPrinterControl& control, QWidget* parent = nullptr,
                 const std::function<void(TPaperSelectDlg&)>& onShown = {});
// After a failed printer and paper check: the paper dialog without Cancel, first showing the
// message of the check's code.
bool ReselectPaper(SheetAccess& sheets, int code, TPrinterControl& control, QWidget* parent = nullptr,
                   const std::function<void(TPaperSelectDlg&)>& onShown = {});
