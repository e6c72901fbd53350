#include "printing/PrintDlg.h"

#include "base/Helpers.h"
#include "controls/MyCtrls.h"
#include "controls/MySpin.h"
#include "platform/Application.h"
#include "platform/PrinterDevice.h"
#include "platform/UserPrompts.h"
#include "printing/PaperCheck.h"
#include "printing/PaperSelectDlg.h"
#include "printing/PaperType.h"
#include "printing/PreView.h"
#include "printing/PrinterControl.h"
#include "printing/PrinterSetupDlg.h"
#include "printing/PrintingInfo.h"
#include "printing/SheetAccess.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

namespace {

// The copy pictures: two copies of a two-page job in the order they come out.
QPixmap copyOrderPicture(bool collated)
{
    QPixmap pixmap(64, 28);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    const QList<int> order = collated ? QList<int>{1, 2, 1, 2} : QList<int>{1, 1, 2, 2};
    p.setFont(QFont(QStringLiteral("IPAGothic"), 8));
    for (int i = 0; i < order.size(); ++i) {
        const QRect sheet(2 + i * 15, 2 + (i % 2) * 2, 13, 20);
        p.setPen(Qt::black);
        p.setBrush(Qt::white);
        p.drawRect(sheet);
        p.drawText(sheet, Qt::AlignCenter, QString::number(order[i]));
    }
    return pixmap;
}

} // namespace

// --- copy switch -----------------------------------------------------------------------------

TNotContinuousCopySwitch::TNotContinuousCopySwitch(QCheckBox* box, QWidget* continuousImage, QWidget* alternateImage)
    : m_box(box), m_continuous(continuousImage), m_alternate(alternateImage)
{
    if (box)
        hook(QObject::connect(box, &QCheckBox::toggled, box, [this] {
            showImages();
            GuardedChange();
        }));
    showImages();
}

bool TNotContinuousCopySwitch::getEnabled() const { return m_box && m_box->isEnabled(); }

void TNotContinuousCopySwitch::setEnabled(bool enabled)
{
    if (m_box)
        m_box->setEnabled(enabled);
    showImages();
}

bool TNotContinuousCopySwitch::getValue() const { return m_box && !m_box->isChecked(); }

void TNotContinuousCopySwitch::setValue(bool value)
{
    if (m_box)
        m_box->setChecked(!value);
    showImages();
}

void TNotContinuousCopySwitch::showImages()
{
    const bool enabled = getEnabled();
    if (m_continuous)
        m_continuous->setVisible(enabled && getValue());
    if (m_alternate)
        m_alternate->setVisible(enabled && !getValue());
}

// --- director --------------------------------------------------------------------------------

std::vector<std::shared_ptr<I_CtrlInterf>> TPrintDialogDirector::boundControls() const
{
    return {PrinterCaption, PaperCaption,   SideSelection,        TopAdjustEditor, LeftAdjustEditor,
            FrameSwitch,    BitmapSwitch,   MirrorSwitch,         ConfirmSwitch,   Flag3Switch,
            AllFrontsFirstSwitch, CollationSwitch, CopiesEditor, PrintTrigger,    PreviewTrigger,
            PrinterTrigger};
}

void TPrintDialogDirector::Attach(TPrintingInfo& info, bool twoSided, TPrinterControl& control)
{
    m_info = &info;
    m_twoSided = twoSided;
    m_control = &control;
    LoadControls();
}

void TPrintDialogDirector::LoadControls()
{
    if (!m_info)
        return;
    TPrintingInfo& info = *m_info;
    for (const auto& slot : boundControls())
        if (slot) {
            slot->setOnChange([this](I_CtrlInterf& sender) { controlChanged(sender); });
            if (slot != PrinterCaption && slot != PaperCaption)
                slot->setEnabled(Enabled);
        }

    TCurrentPrinter* current = m_control ? m_control->GetCurrentPrinter() : nullptr;
    if (PrinterCaption)
        PrinterCaption->setCaption(current ? current->Record().DeviceName.toUnicode() : QString());
    if (PaperCaption) {
        QString text;
        if (current) {
            const int paper = current->GetSelectedPaper();
            if (paper >= 0)
                text = current->Papers().Name(paper).toUnicode();
            const auto settings = current->Record().Settings();
            text += settings && settings->landscape() ? QStringLiteral("(横)") : QStringLiteral("(縦)");
        }
        PaperCaption->setCaption(text);
    }
    if (SideSelection) {
        if (m_twoSided) {
            switch (info.SideMode) {
            case TPrintingInfo::SideFrontOnly: SideSelection->setIndex(1); break;
            case TPrintingInfo::SideBackOnly: SideSelection->setIndex(2); break;
            case TPrintingInfo::SideBoth: SideSelection->setIndex(0); break;
            default:
                SideSelection->setIndex(-1);
                SideSelection->setEnabled(false);
                break;
            }
        } else {
            SideSelection->setIndex(1);
            SideSelection->setEnabled(false);
        }
    }
    if (TopAdjustEditor)
        TopAdjustEditor->SetValue(&info.TopAdjustment);
    if (LeftAdjustEditor)
        LeftAdjustEditor->SetValue(&info.LeftAdjustment);
    if (FrameSwitch)
        FrameSwitch->setValue(info.FramePrinting);
    if (BitmapSwitch)
        BitmapSwitch->setValue(info.GetBitmapPrinting());
    if (MirrorSwitch)
        MirrorSwitch->setValue(info.GetMirrorPrinting());
    if (ConfirmSwitch)
        ConfirmSwitch->setValue(info.ConfirmSideChange);
    if (Flag3Switch)
        Flag3Switch->setValue(info.Flag3);
    const bool several = info.Copies > 1;
    if (AllFrontsFirstSwitch) {
        AllFrontsFirstSwitch->setValue(info.AllFrontsFirst);
        AllFrontsFirstSwitch->setEnabled(Enabled && several);
    }
    if (CollationSwitch) {
        CollationSwitch->setValue(info.CollatedCopies);
        CollationSwitch->setEnabled(Enabled && several);
    }
    if (CopiesEditor) {
        CopiesEditor->setMinValue(1);
        CopiesEditor->setMaxValue(99999999);
        CopiesEditor->setValue(info.Copies);
    }
}

void TPrintDialogDirector::controlChanged(I_CtrlInterf& sender)
{
    if (!m_info)
        return;
    TPrintingInfo& info = *m_info;
    auto is = [&sender](const std::shared_ptr<I_CtrlInterf>& slot) { return slot && slot->isSame(sender); };
    if (is(SideSelection)) {
        switch (SideSelection->getIndex()) {
        case 0: info.SideMode = TPrintingInfo::SideBoth; break;
        case 1: info.SideMode = TPrintingInfo::SideFrontOnly; break;
        case 2: info.SideMode = TPrintingInfo::SideBackOnly; break;
        default: break;
        }
    } else if (is(FrameSwitch)) {
        info.FramePrinting = FrameSwitch->getValue();
    } else if (is(BitmapSwitch)) {
        const bool value = BitmapSwitch->getValue();
        if (!value && MirrorSwitch) {
            MirrorSwitch->setValue(false);
            info.SetMirrorPrinting(false);
        }
        info.SetBitmapPrinting(value);
    } else if (is(MirrorSwitch)) {
        const bool value = MirrorSwitch->getValue();
        if (value && BitmapSwitch) {
            BitmapSwitch->setValue(true);
            info.SetBitmapPrinting(true);
        }
        info.SetMirrorPrinting(value);
    } else if (is(ConfirmSwitch)) {
        info.ConfirmSideChange = ConfirmSwitch->getValue();
    } else if (is(Flag3Switch)) {
        info.Flag3 = Flag3Switch->getValue();
    } else if (is(AllFrontsFirstSwitch)) {
        info.AllFrontsFirst = AllFrontsFirstSwitch->getValue();
    } else if (is(CollationSwitch)) {
        info.CollatedCopies = CollationSwitch->getValue();
    } else if (is(CopiesEditor)) {
        info.Copies = CopiesEditor->getValue();
        const bool several = info.Copies > 1;
        if (AllFrontsFirstSwitch)
            AllFrontsFirstSwitch->setEnabled(Enabled && several);
        if (CollationSwitch)
            CollationSwitch->setEnabled(Enabled && several);
    } else if (is(PrintTrigger)) {
        if (OnPrint)
            OnPrint();
    } else if (is(PreviewTrigger)) {
        if (OnPreview)
            OnPreview();
    } else if (is(PrinterTrigger)) {
        // A printer chosen there shows in the captions at once.
        if (m_control && ExecutePrinterSetupDialog(*m_control, QApplication::activeWindow()))
            LoadControls();
    }
}

// --- the form --------------------------------------------------------------------------------

TPrintDlg::TPrintDlg(SheetAccess& sheets, TPrinterControl& control, QWidget* parent)
    : QDialog(parent),
      m_sheets(sheets),
      m_control(control),
      m_printing(
          [this, &control] {
              auto commander = std::make_unique<TVrelPrintCommander>(nullptr, &control);
              commander->DocumentName = m_sheets.hasSheet() ? m_sheets.title() : QString();
              return commander;
          },
          this)
{
    setObjectName(QStringLiteral("PrintDlg"));
    setWindowTitle(QStringLiteral("印刷"));
    auto* grid = new QGridLayout(this);
    auto plain = [this](const QString& name) {
        auto* l = new QLabel(this);
        l->setObjectName(name);
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    QLabel* printer = plain(QStringLiteral("SelectedPrinter"));
    m_sheetSize = plain(QStringLiteral("SheetSize"));
    QLabel* paper = plain(QStringLiteral("SelectedPaper"));
    grid->addWidget(new QLabel(QStringLiteral("選択プリンタ："), this), 0, 0);
    grid->addWidget(printer, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("印刷面サイズ:"), this), 1, 0);
    grid->addWidget(m_sheetSize, 1, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("プリンタ用紙："), this), 2, 0);
    grid->addWidget(paper, 2, 1, 1, 2);

    auto* copiesGroup = new QGroupBox(QStringLiteral("部数"), this);
    auto* cg = new QGridLayout(copiesGroup);
    auto* copies = new TMySpinEdit(copiesGroup);
    copies->setObjectName(QStringLiteral("NumberCopies"));
    auto* continuous = new QCheckBox(QStringLiteral("表面を連続して印刷する"), copiesGroup);
    continuous->setObjectName(QStringLiteral("RightContinuous"));
    auto* continuousImage = new QLabel(copiesGroup);
    continuousImage->setObjectName(QStringLiteral("ContinuousImage"));
    continuousImage->setPixmap(copyOrderPicture(true));
    auto* alternateImage = new QLabel(copiesGroup);
    alternateImage->setObjectName(QStringLiteral("AlternateImage"));
    alternateImage->setPixmap(copyOrderPicture(false));
    cg->addWidget(new QLabel(QStringLiteral("印刷部数"), copiesGroup), 0, 0);
    cg->addWidget(copies, 0, 1);
    cg->addWidget(continuousImage, 0, 2, 2, 1);
    cg->addWidget(alternateImage, 0, 2, 2, 1);
    cg->addWidget(continuous, 1, 0, 1, 2);
    grid->addWidget(copiesGroup, 3, 0, 1, 2);

    m_printSide = new TMyRadioGroup(this);
    m_printSide->setObjectName(QStringLiteral("PrintSide"));
    m_printSide->setTitle(QStringLiteral("印刷面"));
    m_printSide->SetItems({QStringLiteral("表裏両面"), QStringLiteral("表面"), QStringLiteral("裏面")});
    grid->addWidget(m_printSide, 3, 2);

    auto* adjustGroup = new QGroupBox(QStringLiteral("印刷微調整"), this);
    auto* ag = new QGridLayout(adjustGroup);
    auto* topPanel = new QWidget(adjustGroup);
    topPanel->setObjectName(QStringLiteral("TopAdjustEdit"));
    topPanel->setMinimumSize(110, 24);
    auto* leftPanel = new QWidget(adjustGroup);
    leftPanel->setObjectName(QStringLiteral("LeftAdjustEdit"));
    leftPanel->setMinimumSize(110, 24);
    auto* topLabel = new QLabel(QStringLiteral("下方向(&V)"), adjustGroup);
    ag->addWidget(topLabel, 0, 0);
    ag->addWidget(topPanel, 0, 1);
    auto* leftLabel = new QLabel(QStringLiteral("右方向(&H)"), adjustGroup);
    ag->addWidget(leftLabel, 1, 0);
    ag->addWidget(leftPanel, 1, 1);
    grid->addWidget(adjustGroup, 4, 0, 1, 2);

    auto* optionGroup = new QGroupBox(QStringLiteral("オプション"), this);
    auto* og = new QVBoxLayout(optionGroup);
    auto check = [&](const QString& name, const QString& text) {
        auto* c = new QCheckBox(text, optionGroup);
        c->setObjectName(name);
        og->addWidget(c);
        return c;
    };
    QCheckBox* frame = check(QStringLiteral("FramePrint"), QStringLiteral("カードの枠を印刷"));
    QCheckBox* confirm = check(QStringLiteral("ChangeConfirm"), QStringLiteral("表裏の切替で確認"));
    QCheckBox* bitmap = check(QStringLiteral("BitmapCheck"), QStringLiteral("ﾋﾞｯﾄﾏｯﾌﾟを介して印刷"));
    QCheckBox* mirror = check(QStringLiteral("MirrorCheck"), QStringLiteral("鏡像印刷"));
    grid->addWidget(optionGroup, 4, 2);

    m_printBtn = new QPushButton(QStringLiteral("印刷"), this);
    m_printBtn->setObjectName(QStringLiteral("PrintBtn"));
    m_printBtn->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    m_previewBtn = new QPushButton(QStringLiteral("開発用ﾌﾟﾚﾋﾞｭｰ"), this);
    m_previewBtn->setObjectName(QStringLiteral("PreviewBtn"));
    m_previewBtn->setAutoDefault(false);
    m_previewBtn->setVisible(IsDeveloperMode());
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_previewBtn);
    buttons->addStretch();
    buttons->addWidget(m_printBtn);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 5, 0, 1, 3);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    TPrintDialogDirector& d = m_director;
    d.PrinterCaption = std::make_shared<TCtrlCaption>(printer);
    d.PaperCaption = std::make_shared<TCtrlCaption>(paper);
    d.SideSelection = std::make_shared<TRadioGroupSelection>(m_printSide);
    auto topEditor = std::make_shared<TInterfacedCoordEditor>(topPanel, TCoordEditor::AllowNegative);
    auto leftEditor = std::make_shared<TInterfacedCoordEditor>(leftPanel, TCoordEditor::AllowNegative);
    // The labels' access keys reach the edits (and show underlined, not as "&").
    topLabel->setBuddy(topEditor->Editor().Edit());
    leftLabel->setBuddy(leftEditor->Editor().Edit());
    d.TopAdjustEditor = std::move(topEditor);
    d.LeftAdjustEditor = std::move(leftEditor);
    d.FrameSwitch = std::make_shared<TCheckBoxSwitch>(frame);
    d.BitmapSwitch = std::make_shared<TCheckBoxSwitch>(bitmap);
    d.MirrorSwitch = std::make_shared<TCheckBoxSwitch>(mirror);
    d.ConfirmSwitch = std::make_shared<TCheckBoxSwitch>(confirm);
    d.CollationSwitch = std::make_shared<TNotContinuousCopySwitch>(continuous, continuousImage, alternateImage);
    d.CopiesEditor = std::make_shared<TMySpinEditBoundedInteger>(copies);
    d.PrintTrigger = std::make_shared<TButtonTrigger>(m_printBtn);
    d.PreviewTrigger = std::make_shared<TButtonTrigger>(m_previewBtn);
    d.OnPrint = [this] { Print(); };
    d.OnPreview = [this] { ShowPreview(m_sheets.printDocument(), m_printing, m_control, this); };
}

TPrintDlg::~TPrintDlg() = default;

int TPrintDlg::Run()
{
    if (!m_sheets.hasSheet())
        return QDialog::Rejected;
    // The preview button is for developers only, whatever the director enables.
    const bool developer = IsDeveloperMode();
    const TPaperType& paperType = m_sheets.paperType();
    TFloatPoint mm = paperType.Size.GetMillimeters();
    if (m_sheets.isLandscape())
        std::swap(mm.x, mm.y);
    m_sheetSize->setText(QStringLiteral("%1 × %2 mm").arg(double(mm.x), 0, 'f', 2).arg(double(mm.y), 0, 'f', 2));
    TPrintingInfo& info = m_sheets.printingInfo();
    info.AdjustToSheet(m_sheets.layout());
    if (m_sheets.hasBackSide()) {
        info.SideMode = m_sheets.editorShowsFront() ? TPrintingInfo::SideFrontOnly : TPrintingInfo::SideBackOnly;
        info.AllFrontsFirst = false;
    }
    m_director.Attach(info, m_sheets.hasBackSide(), m_control);
    m_previewBtn->setVisible(developer);
    int code = PaperCheckOk;
    runGuarded([&] { code = MatchPrinterAndPaper(paperType, m_sheets.printableRect(), m_control); });
    m_director.Refresh();
    if (code != PaperCheckOk)
        QMetaObject::invokeMethod(this, [this, code] { runGuarded([&] { checkFailed(code); }); }, Qt::QueuedConnection);
    if (OnShown)
        QTimer::singleShot(0, this, [this] { runGuarded([this] { OnShown(*this); }); });
    return exec();
}

void TPrintDlg::checkFailed(int code)
{
    ReselectPaper(m_sheets, code, m_control, this, OnPaperDialog);
    m_director.Refresh();
}

void TPrintDlg::Print()
{
    m_printBtn->setFocus();
    const TPageMetrics page = MeasureCurrentPrinterPage();
    if (!page.Contains(m_sheets.printableRect())) {
        const int answer = UserPrompts::instance().question(QStringLiteral("余白が小さすぎます\rこのまま印刷しますか?"),
                                                            UserPrompts::YesCancel);
        if (answer != UserPrompts::IdYes)
            return;
    }
    if (m_printing.Execute(m_sheets.printDocument()) > 0)
        accept();
}

void ExecutePrintDialog(SheetAccess& sheets, TPrinterControl& control, QWidget* parent,
                        const std::function<void(TPrintDlg&)>& onShown)
{
    TPrintDlg form(sheets, control, parent);
    form.OnShown = onShown;
    form.Run();
}
