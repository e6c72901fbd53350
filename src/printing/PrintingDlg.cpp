#include "printing/PrintingDlg.h"

#include "controls/MyGauge.h"
#include "platform/Application.h"
#include "printing/PrintingInfo.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <cmath>

TPrintingDlg::TPrintingDlg(QWidget* parent, std::unique_ptr<TPrintCommander> commander) : QDialog(parent)
{
    setObjectName(QStringLiteral("PrintingDlg"));
    setWindowTitle(QStringLiteral("印刷実行中"));
    auto* grid = new QGridLayout(this);

    auto* printing = new QLabel(QStringLiteral("印刷中"), this);
    m_pagesLabel = new QLabel(this);
    m_pagesLabel->setObjectName(QStringLiteral("NumberPagesLabel"));
    m_copiesLabel = new QLabel(this);
    m_copiesLabel->setObjectName(QStringLiteral("NumberCopiesLabel"));
    auto* progress = new QLabel(QStringLiteral("進捗率"), this);
    m_paperGauge = new TMyGauge(this);
    m_paperGauge->setObjectName(QStringLiteral("PaperGauge"));
    m_paperGauge->setMinimumSize(240, 20);
    m_paperPanel = new QLabel(this);
    m_paperPanel->setObjectName(QStringLiteral("PaperPanel"));
    m_paperPanel->setFrameShape(QFrame::Panel);
    m_paperPanel->setFrameShadow(QFrame::Sunken);
    m_paperPanel->setAlignment(Qt::AlignCenter);
    m_paperPanel->setMinimumWidth(90);
    m_bitmapLabel = new QLabel(QStringLiteral("ﾋﾞｯﾄﾏｯﾌﾟ処理進捗率"), this);
    m_bitmapLabel->setObjectName(QStringLiteral("BitmapLabel"));
    m_bitmapGauge = new TMyGauge(this);
    m_bitmapGauge->setObjectName(QStringLiteral("BitmapGauge"));
    m_bitmapGauge->setMinimumSize(240, 20);
    m_cancel = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
    m_cancel->setObjectName(QStringLiteral("CancelBtn"));
    m_cancel->setAutoDefault(false);
    for (QLabel* l : {printing, m_pagesLabel, m_copiesLabel, m_paperPanel})
        l->setTextFormat(Qt::PlainText);

    grid->addWidget(printing, 0, 0);
    grid->addWidget(m_pagesLabel, 0, 1);
    grid->addWidget(m_copiesLabel, 0, 2);
    grid->addWidget(progress, 1, 0);
    grid->addWidget(m_paperGauge, 1, 1);
    grid->addWidget(m_paperPanel, 1, 2);
    grid->addWidget(m_bitmapLabel, 2, 0);
    grid->addWidget(m_bitmapGauge, 2, 1, 1, 2);
    grid->addWidget(m_cancel, 3, 2);
    connect(m_cancel, &QPushButton::clicked, this, [this] { runGuarded([this] { reject(); }); });

    SetCommander(commander ? std::move(commander) : std::make_unique<TPrintCommander>());
}

TPrintingDlg::~TPrintingDlg() = default;

void TPrintingDlg::SetCommander(std::unique_ptr<TPrintCommander> commander)
{
    if (!commander || commander == m_commander)
        return;
    m_commander = std::move(commander);
    m_commander->OnPageProgress = [this](TPrintCommander&, qint64 done, qint64 total) { PageProgress(done, total); };
    m_commander->OnBandProgress = [this](TPrintCommander&, qint64 done, qint64) { BandProgress(done); };
}

long double TPrintingDlg::PagePercent(qint64 done, qint64 total)
{
    if (total <= 0)
        return 0;
    return std::round(static_cast<long double>(done) / total * 100);
}

QString TPrintingDlg::PageCounter(qint64 done, qint64 total)
{
    return QStringLiteral("%1 / %2").arg(qMin(done + 1, total)).arg(total);
}

void TPrintingDlg::PageProgress(qint64 done, qint64 total)
{
    m_paperGauge->SetValue(PagePercent(done, total));
    m_paperPanel->setText(PageCounter(done, total));
}

void TPrintingDlg::BandProgress(qint64 percent) { m_bitmapGauge->SetValue(static_cast<long double>(percent)); }

int TPrintingDlg::Run(const std::shared_ptr<I_PrintDocument>& document)
{
    const TPrintingInfo& info = document->GetPrintingInfo();
    const bool bands = info.GetBitmapPrinting() || info.GetMirrorPrinting();
    m_bitmapLabel->setVisible(bands);
    m_bitmapGauge->setVisible(bands);
    m_pagesLabel->setText(QStringLiteral("ページ数: %1").arg(document->GetPageCount()));
    m_copiesLabel->setText(QStringLiteral("　　部数: %1").arg(info.Copies));
    m_document = document;
    m_result = 0;
    // Printing starts once the form is on screen.
    QMetaObject::invokeMethod(this, [this] { runGuarded([this] { startPrinting(); }); }, Qt::QueuedConnection);
    exec();
    m_document.reset();
    return m_result;
}

void TPrintingDlg::startPrinting()
{
    if (!m_document)
        return;
    m_result = m_commander->Print(m_document);
    done(QDialog::Accepted);
}

void TPrintingDlg::reject()
{
    if (m_commander->QueryCancel())
        QDialog::reject();
}

void TPrintingDlg::closeEvent(QCloseEvent* event)
{
    bool allow = false;
    runGuarded([&] { allow = m_commander->QueryCancel(); });
    if (allow)
        event->accept();
    else
        event->ignore();
}

int TPrintingDlgInterface::Execute(const std::shared_ptr<I_PrintDocument>& document)
{
    TPrintingDlg form(m_parent, m_factory ? m_factory() : nullptr);
    if (OnFormCreated)
        OnFormCreated(form);
    return form.Run(document);
}
