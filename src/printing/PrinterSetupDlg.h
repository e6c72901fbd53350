#pragma once
// The printer set-up form and its mediator. The mediator works on a private copy of a printer
// record (printer, paper, tray, orientation) bound to the form's controls through control
// adapters, and makes it the current printer when the user confirms. The paper dialog uses
// the same mediator for its printer and paper lists.

#include "base/FloatGeometry.h"
#include "controls/CtrlInterf.h"
#include "printing/PrinterControl.h"

#include <QComboBox>
#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QRadioButton;

// Shows when the user turns the paper: value true = landscape. While disabled both pictures
// are hidden; otherwise the picture of the chosen orientation shows.
class TOrientationSwitch : public TCtrlInterf, public I_CtrlSwitch {
public:
    TOrientationSwitch(QRadioButton* portrait, QRadioButton* landscape, QWidget* portraitImage, QWidget* landscapeImage);
    bool getEnabled() const override;
    void setEnabled(bool enabled) override;
    bool getValue() const override;
    void setValue(bool value) override;

private:
    void showImages();
    QPointer<QRadioButton> m_portrait;
    QPointer<QRadioButton> m_landscape;
    QPointer<QWidget> m_portraitImage;
    QPointer<QWidget> m_landscapeImage;
};

// The printer combo: a mark before the default printer (the item's data is true for it).
class TPrSetDlgComboBoxPrinterSelection : public QComboBox {
    Q_OBJECT
public:
    explicit TPrSetDlgComboBoxPrinterSelection(QWidget* parent = nullptr);
    // The default-printer mark, drawn once and kept.
    static const QPixmap& CurrentMarker();
};

// The printer and paper of a working printer record.
class TPrinterSetupDialogDirector {
public:
    explicit TPrinterSetupDialogDirector(TPrinterControl& control);
    ~TPrinterSetupDialogDirector();
    TPrinterSetupDialogDirector(const TPrinterSetupDialogDirector&) = delete;
    TPrinterSetupDialogDirector& operator=(const TPrinterSetupDialogDirector&) = delete;

    // Control slots; each is optional.
    std::shared_ptr<I_CtrlStringsSelection> PrinterSelection;
    std::shared_ptr<I_CtrlTrigger> PropertyTrigger;
    std::shared_ptr<I_CtrlStringsSelection> PaperSelection;
    std::shared_ptr<I_CtrlStringsSelection> BinSelection;
    std::shared_ptr<I_CtrlCaption> StateCaption;
    std::shared_ptr<I_CtrlCaption> DriverCaption;
    std::shared_ptr<I_CtrlCaption> PortCaption;
    std::shared_ptr<I_CtrlCaption> CommentCaption;
    std::shared_ptr<I_CtrlSwitch> OrientationSwitch;
    std::shared_ptr<I_CtrlTrigger> OkTrigger;
    std::shared_ptr<I_CtrlTrigger> CancelTrigger;
    // Called after each change the user makes.
    std::function<void()> OnChange;
    // Called once the printer's options form is up (tests drive the form from it).
    std::function<void(class TPrinterOptionsDlg&)> OnPropertiesShown;

    // Starts listening to the printers, fills the lists and loads the working record of the
    // current printer. Without a usable printer "プリンタがありません" is shown once the
    // event loop runs.
    void Attach(QWidget* owner);
    // Stops listening; with apply, the working record becomes the current printer.
    void Detach(bool apply);
    // Makes the working record the current printer.
    void Apply();
    // Selects the printer by device name and the paper by exact name; true when both exist.
    bool SelectPrinterAndPaper(const Cp932String& device, const Cp932String& paper);
    // Selects the printer by device name and loads its record; false when there is none.
    bool SelectPrinter(const Cp932String& device);
    // Selects a paper (an index into the working printer's papers) and the orientation of the
    // working record, as the user would; the orientation only where the printer can turn.
    void SelectPaper(int index);
    void SelectLandscape(bool landscape);

    // What the user changed last.
    enum ChangeKind { PrinterChange, PaperChange, BinChange, OrientationChange, PropertiesChange };
    ChangeKind LastChange() const { return m_lastChange; }

    TPrinterRecord* WorkingRecord() const { return m_record.get(); }
    // The working printer's papers, trays and abilities; nullptr without a working record.
    const PrinterCapabilities* WorkingCapabilities() const { return m_record && m_caps ? &*m_caps : nullptr; }
    TPrinterControl& Control() { return m_control; }

    // The printer list changed (the listener calls it).
    void PrinterListChanged();

private:
    struct Listener;
    void fillPrinterList();
    void loadRecord(bool byUser);
    void refreshControls();
    void controlChanged(I_CtrlInterf& sender);
    int selectedPrinter() const;
    std::vector<std::shared_ptr<I_CtrlInterf>> boundControls() const;

    TPrinterControl& m_control;
    std::unique_ptr<Listener> m_listener;
    bool m_attached = false;
    QPointer<QWidget> m_owner;
    std::unique_ptr<QObject> m_hidden;  // receives the posted "no printer" message
    std::unique_ptr<TPrinterRecord> m_record;
    std::optional<PrinterCapabilities> m_caps;
    std::unique_ptr<TPrinterPapers> m_papers;
    std::unique_ptr<TPrinterBins> m_bins;
    bool m_hasOptions = false;  // the working record's printer offers options of its own
    ChangeKind m_lastChange = PrinterChange;
};

class TPrinterSetupDialog : public QDialog {
    Q_OBJECT
public:
    explicit TPrinterSetupDialog(TPrinterControl& control, QWidget* parent = nullptr);
    ~TPrinterSetupDialog() override;
    TPrinterSetupDialogDirector& Director() { return *m_director; }

private:
    std::unique_ptr<TPrinterSetupDialogDirector> m_director;
};

// Runs the set-up form on the current printer; true when the user pressed OK (the choice is
// then the current printer). onShown, when given, is called once the form is up.
bool ExecutePrinterSetupDialog(TPrinterControl& control, QWidget* parent = nullptr,
                               const std::function<void(TPrinterSetupDialog&)>& onShown = {});

// Asks before printing a document of the given size (millimetres, landscape when set) on the
// current printer: offers the set-up form when the paper differs, turning the printer object
// when it lies the other way, and a last confirmation. True when printing goes on.
bool ConfirmPrint(TFloatPoint paperSizeMm, bool landscape, TPrinterControl& control,
                  const std::function<void(TPrinterSetupDialog&)>& onSetupShown = {});
