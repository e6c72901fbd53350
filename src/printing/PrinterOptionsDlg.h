#pragma once
// The printer's own options: what its description offers beyond paper, tray and
// orientation (finish, quality, resolution, colour, sides ...). Each option shows as a list
// of its choices or as a check box. Choices that differ from the printer's defaults are kept
// in the device settings and go with every job; a chosen resolution becomes the device's.

#include "platform/PrintSystem.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class TPrinterRecord;

class TPrinterOptionsDlg : public QDialog {
    Q_OBJECT
public:
    // Shows the options of `printer` with the choices of `settings`.
    TPrinterOptionsDlg(const QString& printer, const PrinterOptions& options, const DeviceSettings& settings,
                       QWidget* parent = nullptr);

    // The settings with the choices shown (valid after OK).
    const DeviceSettings& Settings() const { return m_settings; }
    // The choice each option shows now.
    QHash<QString, QString> Choices() const;

    void accept() override;

private:
    struct Row {
        qsizetype option;  // index into the options
        QComboBox* list = nullptr;
        QCheckBox* box = nullptr;
    };
    void store();

    QString m_printer;
    PrinterOptions m_options;
    DeviceSettings m_settings;
    std::vector<Row> m_rows;
};

// Runs the options form on a record's settings; on OK the record takes the choices and the
// answer is true, otherwise the record stays as it was. onShown, when given, is called once
// the form is up.
bool EditPrinterProperties(TPrinterRecord& record, QWidget* owner,
                           const std::function<void(TPrinterOptionsDlg&)>& onShown = {});
// True when the record's printer has options to offer.
bool HasPrinterProperties(const TPrinterRecord& record);
