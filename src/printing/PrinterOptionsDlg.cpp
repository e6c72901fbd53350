#include "printing/PrinterOptionsDlg.h"

#include "platform/Application.h"
#include "platform/UserPrompts.h"
#include "printing/PrinterControl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

TPrinterOptionsDlg::TPrinterOptionsDlg(const QString& printer, const PrinterOptions& options,
                                       const DeviceSettings& settings, QWidget* parent)
    : QDialog(parent), m_printer(printer), m_options(options), m_settings(settings)
{
    setObjectName(QStringLiteral("PrinterOptionsDlg"));
    setWindowTitle(printer + QStringLiteral("のプロパティ"));
    auto* layout = new QVBoxLayout(this);
    auto* area = new QScrollArea(this);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    // Tab goes from the first option to the last and on to the buttons, never to the area.
    area->setFocusPolicy(Qt::NoFocus);
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    for (qsizetype index = 0; index < m_options.options.size(); ++index) {
        const PrinterOption& o = m_options.options.at(index);
        const QString chosen = settings.option(o.keyword).isEmpty() || !o.choices.contains(settings.option(o.keyword))
                                   ? o.defaultChoice
                                   : settings.option(o.keyword);
        Row row{index};
        if (o.kind == PrinterOption::Boolean) {
            row.box = new QCheckBox(o.text, page);
            row.box->setObjectName(o.keyword);
            row.box->setChecked(o.choices.size() == 2 && chosen == o.choices[1]);
            form->addRow(row.box);
        } else {
            row.list = new QComboBox(page);
            row.list->setObjectName(o.keyword);
            for (qsizetype i = 0; i < o.choices.size(); ++i)
                row.list->addItem(o.choiceTexts.value(i, o.choices[i]), o.choices[i]);
            row.list->setCurrentIndex(int(o.choices.indexOf(chosen)));
            auto* label = new QLabel(o.text + QStringLiteral("："), page);
            label->setTextFormat(Qt::PlainText);
            label->setBuddy(row.list);
            form->addRow(label, row.list);
        }
        m_rows.push_back(row);
    }
    area->setWidget(page);
    layout->addWidget(area);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("OKBtn"));
    buttons->addButton(QStringLiteral("ｷｬﾝｾﾙ"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("CancelBtn"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QHash<QString, QString> TPrinterOptionsDlg::Choices() const
{
    QHash<QString, QString> choices;
    for (const Row& row : m_rows) {
        const PrinterOption& o = m_options.options.at(row.option);
        if (row.box && o.choices.size() == 2)
            choices.insert(o.keyword, o.choices[row.box->isChecked() ? 1 : 0]);
        else if (row.list && row.list->currentIndex() >= 0)
            choices.insert(o.keyword, row.list->currentData().toString());
    }
    return choices;
}

void TPrinterOptionsDlg::accept()
{
    runGuarded([this] {
        const QHash<QString, QString> choices = Choices();
        // Choices that cannot stand together keep the form open.
        if (const auto clash = m_options.conflict(choices)) {
            const PrinterOption* a = m_options.find(clash->first);
            const PrinterOption* b = m_options.find(clash->second);
            UserPrompts::instance().warning(QStringLiteral("「%1」と「%2」は同時に設定できません")
                                                .arg(a ? a->text : clash->first, b ? b->text : clash->second));
            return;
        }
        store();
        QDialog::accept();
    });
}

void TPrinterOptionsDlg::store()
{
    const QHash<QString, QString> choices = Choices();
    DeviceSettings s = m_settings;
    for (const PrinterOption& o : std::as_const(m_options.options)) {
        const QString choice = choices.value(o.keyword, o.defaultChoice);
        s.setOption(o.keyword, choice == o.defaultChoice ? QString() : choice);
        if (o.resolution) {
            int x = 0, y = 0;
            if (!PrinterOptions::parseResolution(choice, x, y)) {
                const PrinterCapabilities caps = PrintSystem::instance().capabilities(m_printer);
                x = caps.dpiX;
                y = caps.dpiY;
            }
            s.fields |= DeviceSettings::PrintQuality | DeviceSettings::YResolution;
            s.printQuality = int16_t(x);
            s.yResolution = int16_t(y);
        }
    }
    m_settings = s;
}

bool HasPrinterProperties(const TPrinterRecord& record)
{
    return !PrintSystem::instance().options(record.DeviceName.toUnicode()).options.isEmpty();
}

bool EditPrinterProperties(TPrinterRecord& record, QWidget* owner,
                           const std::function<void(TPrinterOptionsDlg&)>& onShown)
{
    const std::optional<DeviceSettings> settings = record.Settings();
    if (!settings)
        return false;
    const QString printer = record.DeviceName.toUnicode();
    const PrinterOptions options = PrintSystem::instance().options(printer);
    if (options.options.isEmpty())
        return false;
    TPrinterOptionsDlg form(printer, options, *settings, owner);
    if (onShown)
        QTimer::singleShot(0, &form, [&form, &onShown] { runGuarded([&] { onShown(form); }); });
    if (form.exec() != QDialog::Accepted)
        return false;
    record.SetSettings(form.Settings());
    return true;
}
