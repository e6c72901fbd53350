#pragma once
// The print form of the open design: the selected printer and paper, the design's size and
// its printing settings (sides, copies and collation, position adjustments, frames, bitmap and
// mirror printing, side-change confirmation). It checks the printer and paper when it opens
// and prints through the progress form.

#include "controls/CoordEditor.h"
#include "controls/CtrlInterf.h"
#include "printing/PrintingDlg.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class SheetAccess;
class TMyRadioGroup;
class TMySpinEdit;
class TPrinterControl;
class TPrintingInfo;
class TPrintDlg;

// The check box "print the fronts one after another": its value is the inverse of the box
// (checking it clears collated copies). While enabled, one of two pictures shows what the
// value does; while disabled both are hidden.
class TNotContinuousCopySwitch : public TCtrlInterf, public I_CtrlSwitch {
public:
    TNotContinuousCopySwitch(QCheckBox* box, QWidget* continuousImage, QWidget* alternateImage);
    bool getEnabled() const override;
    void setEnabled(bool enabled) override;
    bool getValue() const override;
    void setValue(bool value) override;

private:
    void showImages();
    QPointer<QCheckBox> m_box;
    QPointer<QWidget> m_continuous;
    QPointer<QWidget> m_alternate;
};

// Binds the print form's controls to the sheet's printing settings. Every slot is optional:
// the print form binds no flag-3 switch, no all-fronts-first switch and no printer trigger,
// while a form that offers them gets their behaviour here (the printer trigger runs the
// printer set-up form).
class TPrintDialogDirector {
public:
    TPrintDialogDirector() = default;

    bool Enabled = true;
    std::shared_ptr<I_CtrlCaption> PrinterCaption;
    std::shared_ptr<I_CtrlCaption> PaperCaption;
    std::shared_ptr<I_CtrlSelection> SideSelection;
    std::shared_ptr<I_CoordEditor> TopAdjustEditor;
    std::shared_ptr<I_CoordEditor> LeftAdjustEditor;
    std::shared_ptr<I_CtrlSwitch> FrameSwitch;
    std::shared_ptr<I_CtrlSwitch> BitmapSwitch;
    std::shared_ptr<I_CtrlSwitch> MirrorSwitch;
    std::shared_ptr<I_CtrlSwitch> ConfirmSwitch;
    std::shared_ptr<I_CtrlSwitch> Flag3Switch;
    std::shared_ptr<I_CtrlSwitch> AllFrontsFirstSwitch;
    std::shared_ptr<I_CtrlSwitch> CollationSwitch;
    std::shared_ptr<I_CtrlBoundedInteger> CopiesEditor;
    std::shared_ptr<I_CtrlTrigger> PrintTrigger;
    std::shared_ptr<I_CtrlTrigger> PreviewTrigger;
    std::shared_ptr<I_CtrlTrigger> PrinterTrigger;
    std::function<void()> OnPrint;
    std::function<void()> OnPreview;

    void Attach(TPrintingInfo& info, bool twoSided, TPrinterControl& control);
    void Refresh() { LoadControls(); }
    void LoadControls();

private:
    void controlChanged(I_CtrlInterf& sender);
    std::vector<std::shared_ptr<I_CtrlInterf>> boundControls() const;

    TPrintingInfo* m_info = nullptr;
    TPrinterControl* m_control = nullptr;
    bool m_twoSided = false;
};

class TPrintDlg : public QDialog {
    Q_OBJECT
public:
    TPrintDlg(SheetAccess& sheets, TPrinterControl& control, QWidget* parent = nullptr);
    ~TPrintDlg() override;

    // Prepares the settings, binds the controls, checks the printer and paper, and shows the
    // form modally.
    int Run();

    TPrintDialogDirector& Director() { return m_director; }
    TPrintingDlgInterface& Printing() { return m_printing; }
    QPushButton* PrintButton() const { return m_printBtn; }
    QPushButton* PreviewButton() const { return m_previewBtn; }

    // The margin question and the print run of the Print button.
    void Print();
    // Called once the form is up (tests drive the form from it), and with every paper dialog
    // the check opens.
    std::function<void(TPrintDlg&)> OnShown;
    std::function<void(class TPaperSelectDlg&)> OnPaperDialog;

private:
    void checkFailed(int code);

    SheetAccess& m_sheets;
    TPrinterControl& m_control;
    TPrintDialogDirector m_director;
    TPrintingDlgInterface m_printing;
    QPushButton* m_printBtn;
    QPushButton* m_previewBtn;
    QLabel* m_sheetSize;
    TMyRadioGroup* m_printSide;
};

// Runs the print form on the open design.
void ExecutePrintDialog(SheetAccess& sheets, TPrinterControl& control, QWidget* parent = nullptr,
                        const std::function<void(TPrintDlg&)>& onShown = {});
