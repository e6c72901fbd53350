#pragma once
// The modal form shown while a document prints: it starts the printing engine once it is on
// screen, shows page and band progress, and lets the user cancel.

#include "printing/PrintCommander.h"

#include <QDialog>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class TMyGauge;

// What callers print through.
class I_PrintingDlg {
public:
    virtual ~I_PrintingDlg() = default;
    // Prints the document under the progress form; answers the engine's result (pages
    // printed, 0 when cancelled or failed).
    virtual int Execute(const std::shared_ptr<I_PrintDocument>& document) = 0;
};

class TPrintingDlg : public QDialog {
    Q_OBJECT
public:
    // Without an engine the form prints with a plain one.
    explicit TPrintingDlg(QWidget* parent = nullptr, std::unique_ptr<TPrintCommander> commander = nullptr);
    ~TPrintingDlg() override;

    // Takes the engine; the old one is freed and the new one reports progress to the form.
    void SetCommander(std::unique_ptr<TPrintCommander> commander);
    TPrintCommander& Commander() { return *m_commander; }

    // Shows the form modally, prints the document once it is up, and answers the result.
    int Run(const std::shared_ptr<I_PrintDocument>& document);

    // Progress of the pages (units done of the total) and of the bands (percent).
    void PageProgress(qint64 done, qint64 total);
    void BandProgress(qint64 percent);

    TMyGauge* PaperGauge() const { return m_paperGauge; }
    TMyGauge* BitmapGauge() const { return m_bitmapGauge; }
    QLabel* PaperPanel() const { return m_paperPanel; }
    QLabel* NumberPagesLabel() const { return m_pagesLabel; }
    QLabel* NumberCopiesLabel() const { return m_copiesLabel; }
    QPushButton* CancelButton() const { return m_cancel; }

    // The page gauge's value for done of total: 0 while the total is 0.
    static long double PagePercent(qint64 done, qint64 total);
    // The counter text: the unit being printed (done + 1, at most the total) over the total.
    static QString PageCounter(qint64 done, qint64 total);

public slots:
    // Cancel, Escape and the close request all end here: closes only when the engine agrees.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void startPrinting();

    std::unique_ptr<TPrintCommander> m_commander;
    std::shared_ptr<I_PrintDocument> m_document;
    int m_result = 0;
    TMyGauge* m_paperGauge;
    TMyGauge* m_bitmapGauge;
    QLabel* m_paperPanel;
    QLabel* m_bitmapLabel;
    QLabel* m_pagesLabel;
    QLabel* m_copiesLabel;
    QPushButton* m_cancel;
};

class TPrintingDlgInterface : public I_PrintingDlg {
public:
    using CommanderFactory = std::function<std::unique_ptr<TPrintCommander>()>;

    // Without a factory the form prints with a plain engine.
    explicit TPrintingDlgInterface(CommanderFactory factory = {}, QWidget* parent = nullptr)
        : m_factory(std::move(factory)), m_parent(parent) {}
    int Execute(const std::shared_ptr<I_PrintDocument>& document) override;

    // Called with each form before it runs (tests reach the form through it).
    std::function<void(TPrintingDlg&)> OnFormCreated;

private:
    CommanderFactory m_factory;
    QWidget* m_parent;
};
