#include "printing/PaperSelectDlg.h"

#include "controls/CoordEditor.h"
#include "controls/MyCtrls.h"
#include "platform/Application.h"
#include "platform/Canvas.h"
#include "platform/UserPrompts.h"
#include "printing/SheetAccess.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <limits>

namespace {

// The least printable width and height a design keeps: one millimetre.
constexpr qint64 MinPrintable = 100;

QString millimetres(qint32 hundredths)
{
    return QLocale(QLocale::English).toString(hundredths / 100.0, 'f', 2);
}

} // namespace

// --- preview ---------------------------------------------------------------------------------

TPaperPreviewer::TPaperPreviewer(QWidget* parent) : QWidget(parent) {}

void TPaperPreviewer::SetPaperType(const TPaperType* paperType)
{
    m_paperType = paperType ? paperType->Clone() : nullptr;
    update();
}

void TPaperPreviewer::SetMargin(int pixels)
{
    m_margin = pixels;
    update();
}

QRect TPaperPreviewer::PageRect(QSize control, int margin, TFloatPoint paperMm)
{
    const double w = paperMm.x, h = paperMm.y;
    const int areaW = control.width() - 2 * margin;
    const int areaH = control.height() - 2 * margin;
    if (w <= 0 || h <= 0 || areaW <= 0 || areaH <= 0)
        return {};
    if (areaH >= areaW * (h / w)) {
        const int height = int(areaW * h / w);
        return {margin, margin + (areaH - height) / 2, areaW, height};
    }
    const int width = int(areaH * w / h);
    return {margin + (areaW - width) / 2, margin, width, areaH};
}

void TPaperPreviewer::paintEvent(QPaintEvent* event)
{
    if (!m_paperType)
        return;
    const TFloatPoint mm = m_paperType->Size.GetMillimeters();
    const QRect page = PageRect(size(), m_margin, mm);
    if (page.isEmpty())
        return;
    WidgetCanvas canvas(this, event->region());
    if (QPainter* p = canvas.painter()) {
        p->save();
        p->setPen(Qt::black);
        p->setBrush(Qt::white);
        p->drawRect(page.adjusted(0, 0, -1, -1));
        p->restore();
    }
    const float scale = float(page.width()) / (mm.x * 100.0f);
    m_paperType->DrawLabelFrames(canvas, page.topLeft(), false, TFloatPoint{scale, scale});
}

// --- the form --------------------------------------------------------------------------------

TPaperSelectDlg::TPaperSelectDlg(SheetAccess& sheets, TPrinterControl& control, QWidget* parent)
    : QDialog(parent),
      m_sheets(sheets),
      m_control(control),
      m_director(std::make_unique<TPrinterSetupDialogDirector>(control)),
      m_paperType(std::make_unique<TOnePaperType>())
{
    setObjectName(QStringLiteral("PaperSelectDlg"));
    setWindowTitle(QStringLiteral("用紙設定"));
    auto* grid = new QGridLayout(this);

    auto* printerGroup = new QGroupBox(QStringLiteral("プリンタ・用紙(&P)"), this);
    auto* pg = new QVBoxLayout(printerGroup);
    auto* printers = new TPrSetDlgComboBoxPrinterSelection(printerGroup);
    printers->setObjectName(QStringLiteral("PrinterSelector"));
    auto* papers = new QListWidget(printerGroup);
    papers->setObjectName(QStringLiteral("PaperSelector"));
    auto* property = new QPushButton(QStringLiteral("ﾌﾟﾛﾊﾟﾃｨ"), printerGroup);
    property->setObjectName(QStringLiteral("PropertyButton"));
    property->setAutoDefault(false);
    pg->addWidget(printers);
    pg->addWidget(papers);
    pg->addWidget(property, 0, Qt::AlignRight);
    grid->addWidget(printerGroup, 0, 0, 3, 1);

    m_direction = new TMyRadioGroup(this);
    m_direction->setObjectName(QStringLiteral("DirectionGroup"));
    m_direction->setTitle(QStringLiteral("用紙方向(&R)"));
    m_direction->SetItems({QStringLiteral("縦"), QStringLiteral("横")});
    m_direction->SetColumns(2);
    m_design = new TMyRadioGroup(this);
    m_design->setObjectName(QStringLiteral("DesignGroup"));
    m_design->setTitle(QStringLiteral("デザイン(&S)"));
    m_design->SetItems({QStringLiteral("表面のみ"), QStringLiteral("両面")});
    m_design->SetColumns(2);
    m_design->SetItemIndex(0);
    grid->addWidget(m_direction, 0, 1);
    grid->addWidget(m_design, 1, 1);

    auto* imageGroup = new QGroupBox(QStringLiteral("用紙イメージ"), this);
    imageGroup->setObjectName(QStringLiteral("ImageGroup"));
    auto* ig = new QVBoxLayout(imageGroup);
    m_previewer = new TPaperPreviewer(imageGroup);
    m_previewer->setObjectName(QStringLiteral("Previewer"));
    m_previewer->setMinimumSize(160, 160);
    ig->addWidget(m_previewer);
    grid->addWidget(imageGroup, 2, 1);

    auto* marginGroup = new QGroupBox(QStringLiteral("余白"), this);
    auto* mg = new QGridLayout(marginGroup);
    // Editor order: left 0, right 1, top 2, bottom 3.
    const QStringList names = {QStringLiteral("LeftMarginEdit"), QStringLiteral("RightMarginEdit"),
                               QStringLiteral("TopMarginEdit"), QStringLiteral("BottomMarginEdit")};
    const QStringList titles = {QStringLiteral("左"), QStringLiteral("右"), QStringLiteral("上"), QStringLiteral("下")};
    for (int i = 0; i < 4; ++i) {
        auto* panel = new QWidget(marginGroup);
        panel->setObjectName(names[i]);
        panel->setMinimumSize(110, 24);
        m_margins[i].editor = std::make_unique<TCoordEditor>(panel, 0);
        m_margins[i].editor->OnChange = [this, i](TCoordEditor&) { marginChanged(i); };
        mg->addWidget(new QLabel(titles[i], marginGroup), i / 2, (i % 2) * 2);
        mg->addWidget(panel, i / 2, (i % 2) * 2 + 1);
    }
    grid->addWidget(marginGroup, 3, 0);

    m_sizeLabel = new QLabel(this);
    m_sizeLabel->setObjectName(QStringLiteral("PaperSizeLabel"));
    auto* sizeTitle = new QLabel(QStringLiteral("用紙サイズ"), this);
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(sizeTitle);
    sizeRow->addWidget(m_sizeLabel, 1);
    grid->addLayout(sizeRow, 4, 0);

    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("OKBtn"));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
    m_cancel->setObjectName(QStringLiteral("CancelBtn"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    grid->addLayout(buttons, 3, 1, 2, 1, Qt::AlignBottom);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &TPaperSelectDlg::reject);

    TPrinterSetupDialogDirector& d = *m_director;
    d.PrinterSelection = std::make_shared<TComboBoxStringsSelection>(printers);
    d.PropertyTrigger = std::make_shared<TButtonTrigger>(property);
    d.PaperSelection = std::make_shared<TListBoxStringsSelection>(papers);
    d.OrientationSwitch = std::make_shared<TRadioGroupSwitch>(m_direction);
    d.OnChange = [this] {
        m_director->Apply();
        // The printer's options change no paper: margins typed before still hold where they
        // fit. Another printer, paper or orientation starts from the page's minimum margins.
        refreshPaper(m_director->LastChange() == TPrinterSetupDialogDirector::PropertiesChange);
    };
}

TPaperSelectDlg::~TPaperSelectDlg()
{
    // The editors let go of their panels while these still exist.
    for (Margin& m : m_margins)
        m.editor.reset();
}

void TPaperSelectDlg::SetCancelEnabled(bool enabled) { m_cancel->setEnabled(enabled); }

void TPaperSelectDlg::reject()
{
    // Without Cancel the form closes only through OK.
    if (m_cancel->isEnabled())
        QDialog::reject();
}

void TPaperSelectDlg::refreshPaper(bool keepMargins)
{
    TCurrentPrinter* current = m_director->WorkingRecord() ? m_control.GetCurrentPrinter() : nullptr;
    if (!current) {
        m_sizeLabel->clear();
        for (Margin& m : m_margins)
            m.editor->SetEnabled(false);
        m_previewer->SetPaperType(nullptr);
        m_ok->setEnabled(false);
        return;
    }
    const TPageMetrics page = MeasureCurrentPrinterPage();
    m_margins[0].minimum = page.offsetX;
    m_margins[1].minimum = page.paperWidth - page.printableWidth - page.offsetX;
    m_margins[2].minimum = page.offsetY;
    m_margins[3].minimum = page.paperHeight - page.printableHeight - page.offsetY;
    m_paperType->Group = current->Record().DeviceName;
    const int paper = current->GetSelectedPaper();
    m_paperType->PaperName = paper >= 0 ? current->Papers().Name(paper) : Cp932String();
    m_paperType->Size.SetPoint(page.paperWidth, page.paperHeight);
    m_paperType->PrintableRect = TCoordRect(page.offsetX, page.offsetY, page.offsetX + page.printableWidth,
                                            page.offsetY + page.printableHeight);
    m_previewer->SetPaperType(m_paperType.get());
    m_ok->setEnabled(true);
    m_sizeLabel->setText(QStringLiteral("%1 × %2 mm").arg(millimetres(page.paperWidth), millimetres(page.paperHeight)));
    for (Margin& m : m_margins) {
        if (!keepMargins)
            m.value.SetValue(m.minimum);
        m.editor->SetValue(&m.value);
        m.editor->SetEnabled(true);
    }
    // Kept margins go through the same checks as typed ones: a margin now under the page's
    // minimum comes up to it.
    if (keepMargins)
        for (int i = 0; i < 4; ++i)
            marginChanged(i);
}

// The form opens on the design's paper: its printer when this machine has one of that name
// (else the current printer stays), the paper of its name, else the paper whose size is
// closest to the design's within the tolerance, else the printer's default paper, turned the
// way the design lies.
void TPaperSelectDlg::startOnSheetPaper()
{
    const TPaperType& design = m_sheets.paperType();
    m_director->SelectPrinter(design.Group);
    const PrinterCapabilities* caps = m_director->WorkingCapabilities();
    if (!caps || caps->papers.isEmpty())
        return;
    const QList<PaperInfo>& papers = caps->papers;
    const qint32 w = design.Size.GetX().GetValue(), h = design.Size.GetY().GetValue();
    int index = -1;
    // By name as the printer and paper check finds it: exactly, else by the name's beginning.
    const QByteArray& name = design.PaperName.bytes();
    if (!name.isEmpty()) {
        for (int i = 0; i < papers.size() && index < 0; ++i)
            if (papers[i].name.bytes() == name)
                index = i;
        for (int i = 0; i < papers.size() && index < 0; ++i)
            if (papers[i].name.bytes().left(name.size()) == name)
                index = i;
    }
    if (index < 0) {
        qint64 best = std::numeric_limits<qint64>::max();
        for (int i = 0; i < papers.size(); ++i)
            for (const bool turned : {false, true}) {
                const qint32 pw = turned ? papers[i].height : papers[i].width;
                const qint32 ph = turned ? papers[i].width : papers[i].height;
                if (!SamePaperSize(w, h, pw, ph))
                    continue;
                const qint64 distance = std::llabs(qint64(w) - pw) + std::llabs(qint64(h) - ph);
                if (distance < best) {
                    best = distance;
                    index = i;
                }
            }
    }
    if (index < 0)
        index = caps->defaultPaper >= 0 && caps->defaultPaper < papers.size() ? caps->defaultPaper : 0;
    const PaperInfo& paper = papers[index];
    m_director->SelectPaper(index);
    // A design wider than high lies on a paper that is higher than wide, and the other way.
    if (w != h && paper.width != paper.height)
        m_director->SelectLandscape((w > h) != (paper.width > paper.height));
}

// The form starts from the design's margins, so that OK without a change keeps the card where
// it was. On the design's own paper (its size within the tolerance) the card's rectangle stays
// where it is from the paper's left-top corner; on another paper the design keeps its margins.
// Either way a margin under the page's minimum comes up to it, and no further.
void TPaperSelectDlg::showSheetMargins()
{
    if (!m_sheets.hasSheet() || !m_ok->isEnabled())
        return;
    const auto* own = dynamic_cast<const TOnePaperType*>(&m_sheets.paperType());
    if (!own)
        return;
    const TCoordRect& r = own->PrintableRect;
    qint64 w = own->Size.GetX().GetValue(), h = own->Size.GetY().GetValue();
    const qint32 pageW = m_paperType->Size.GetX().GetValue(), pageH = m_paperType->Size.GetY().GetValue();
    if (SamePaperSize(qint32(w), qint32(h), pageW, pageH)) {
        w = pageW;
        h = pageH;
    }
    const auto margin = [](qint64 v) { return qint32(std::clamp<qint64>(v, INT32_MIN, INT32_MAX)); };
    const qint32 values[4] = {r.GetLeft().GetValue(), margin(w - r.GetRight().GetValue()), r.GetTop().GetValue(),
                              margin(h - r.GetBottom().GetValue())};
    // Each goes through the same checks as a typed one: never below the printer's minimum,
    // never leaving less than the least printable extent.
    for (int i = 0; i < 4; ++i) {
        m_margins[i].value.SetValue(values[i]);
        marginChanged(i);
    }
}

void TPaperSelectDlg::marginChanged(int index)
{
    Margin& changed = m_margins[index];
    if (changed.value.GetValue() < changed.minimum)
        changed.value.SetValue(changed.minimum);
    // Keep at least a millimetre printable across and down: the rectangle never turns over.
    const int partner = index ^ 1;
    Margin& other = m_margins[partner];
    const qint64 extent = index < 2 ? m_paperType->Size.GetX().GetValue() : m_paperType->Size.GetY().GetValue();
    const qint64 allowed = extent - MinPrintable - other.value.GetValue();
    if (changed.value.GetValue() > allowed)
        changed.value.SetValue(qint32(std::max<qint64>(changed.minimum, allowed)));
    if (qint64(changed.value.GetValue()) + other.value.GetValue() > extent - MinPrintable)
        other.value.SetValue(qint32(std::max<qint64>(other.minimum, extent - MinPrintable - changed.value.GetValue())));
    changed.editor->SetValue(&changed.value);
    other.editor->SetValue(&other.value);
    applyMargins();
}

void TPaperSelectDlg::applyMargins()
{
    const qint32 w = m_paperType->Size.GetX().GetValue();
    const qint32 h = m_paperType->Size.GetY().GetValue();
    m_paperType->PrintableRect = TCoordRect(m_margins[0].value.GetValue(), m_margins[2].value.GetValue(),
                                            w - m_margins[1].value.GetValue(), h - m_margins[3].value.GetValue());
    m_previewer->SetPaperType(m_paperType.get());
}

qint32 TPaperSelectDlg::designFlags() const { return m_design->ItemIndex() == 1 ? DesignFlagTwoSided : 0; }

int TPaperSelectDlg::runModal()
{
    if (OnShown)
        QTimer::singleShot(0, this, [this] { runGuarded([this] { OnShown(*this); }); });
    return exec();
}

template <class Body>
bool TPaperSelectDlg::withDirectorAttached(Body body)
{
    m_director->Attach(this);
    bool result = false;
    try {
        result = body();
    } catch (...) {
        m_director->Detach(true);
        throw;
    }
    m_director->Detach(true);
    return result;
}

bool TPaperSelectDlg::RunForNewSheet()
{
    return withDirectorAttached([this] {
        refreshPaper();
        if (runModal() != QDialog::Accepted)
            return false;
        m_sheets.newSheet(m_paperType->Clone(), designFlags());
        return true;
    });
}

bool TPaperSelectDlg::RunChangePaper()
{
    return withDirectorAttached([this] {
        if (m_sheets.hasSheet()) {
            m_design->SetItemIndex(m_sheets.hasBackSide() ? 1 : 0);
            startOnSheetPaper();
        }
        m_director->Apply();
        refreshPaper();
        showSheetMargins();
        if (runModal() != QDialog::Accepted || !m_sheets.hasSheet())
            return false;
        const bool goOn = !m_sheets.hasBackSide() || m_design->ItemIndex() == 1 || [] {
            const int a = UserPrompts::instance().question(QStringLiteral("裏面のデータは削除されます\rよろしいですか？"),
                                                           UserPrompts::OkCancel);
            return a == UserPrompts::IdOk || a == UserPrompts::IdYes;
        }();
        if (!goOn)
            return false;
        m_sheets.changePaperType(m_paperType->Clone(), designFlags());
        return true;
    });
}

bool TPaperSelectDlg::RunReselect(int code)
{
    SetCancelEnabled(false);
    QString name;
    if (m_sheets.hasSheet())
        name = (code == PaperCheckNoPrinter ? m_sheets.paperType().Group : m_sheets.paperType().PaperName).toUnicode();
    const QString text = PaperCheckMessage(code, name);
    if (!text.isEmpty())
        QMetaObject::invokeMethod(
            this,
            [text] {
                runGuarded([&] {
                    UserPrompts::instance().messageBox(text, UserPrompts::caption(), UserPrompts::Ok, UserPrompts::NoIcon);
                });
            },
            Qt::QueuedConnection);
    return RunChangePaper();
}

bool SelectPaperForNewSheet(SheetAccess& sheets, TPrinterControl& control, QWidget* parent,
                            const std::function<void(TPaperSelectDlg&)>& onShown)
{
    TPaperSelectDlg form(sheets, control, parent);
    form.OnShown = onShown;
    return form.RunForNewSheet();
}

bool ChangePaper(SheetAccess& sheets, TPrinterControl& control, QWidget* parent,
                 const std::function<void(TPaperSelectDlg&)>& onShown)
{
    TPaperSelectDlg form(sheets, control, parent);
    form.OnShown = onShown;
    return form.RunChangePaper();
}

bool ReselectPaper(SheetAccess& sheets, int code, TPrinterControl& control, QWidget* parent,
                   const std::function<void(TPaperSelectDlg&)>& onShown)
{
    TPaperSelectDlg form(sheets, control, parent);
    form.OnShown = onShown;
    return form.RunReselect(code);
}
