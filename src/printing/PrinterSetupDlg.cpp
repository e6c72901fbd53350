#include "printing/PrinterSetupDlg.h"

#include "platform/Application.h"
#include "platform/PrinterDevice.h"
#include "platform/UserPrompts.h"
#include "printing/PrinterOptionsDlg.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <cmath>

namespace {

QString qs(const Cp932String& s) { return s.toUnicode(); }

// The hourglass while a printer's description is read.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Settings that select a paper of the printer.
void selectPaper(DeviceSettings& s, const PaperInfo& p)
{
    s.fields |= DeviceSettings::PaperSize | DeviceSettings::PaperLength | DeviceSettings::PaperWidth;
    s.paperSize = p.id;
    s.paperWidth = int16_t(std::min(p.width / 10, 32767));
    s.paperLength = int16_t(std::min(p.height / 10, 32767));
    s.paperKeyword = p.keyword;
}

bool isYes(int answer) { return answer == UserPrompts::IdYes || answer == UserPrompts::IdOk; }

// The orientation pictures: a sheet with a folded corner, upright or lying.
QPixmap orientationPicture(bool landscape)
{
    const QSize sheet = landscape ? QSize(36, 26) : QSize(26, 36);
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    const QRect r(QPoint((40 - sheet.width()) / 2, (40 - sheet.height()) / 2), sheet);
    const int fold = 7;
    const QPolygon outline({r.topLeft(), QPoint(r.right() - fold, r.top()), QPoint(r.right(), r.top() + fold),
                            r.bottomRight(), r.bottomLeft()});
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    p.drawPolygon(outline);
    p.drawPolyline(QPolygon({QPoint(r.right() - fold, r.top()), QPoint(r.right() - fold, r.top() + fold),
                             QPoint(r.right(), r.top() + fold)}));
    p.setFont(QFont(QStringLiteral("IPAGothic"), 10, QFont::Bold));
    p.drawText(r, Qt::AlignCenter, QStringLiteral("A"));
    return pixmap;
}

class PrinterItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        painter->fillRect(option.rect, option.palette.brush(selected ? QPalette::Highlight : QPalette::Base));
        const int mark = QFontMetrics(option.font).height();  // as high as "漢Wg"
        if (index.data(Qt::UserRole).toBool() && !TPrSetDlgComboBoxPrinterSelection::CurrentMarker().isNull())
            painter->drawPixmap(QRect(option.rect.topLeft(), QSize(mark, mark)),
                                TPrSetDlgComboBoxPrinterSelection::CurrentMarker());
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->setFont(option.font);
        const QRect text = option.rect.adjusted(option.rect.height() + 2, 0, 0, 0);
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, index.data().toString());
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(QFontMetrics(option.font).height() + 2);
        return size;
    }
};

} // namespace

// --- orientation switch ----------------------------------------------------------------------

TOrientationSwitch::TOrientationSwitch(QRadioButton* portrait, QRadioButton* landscape, QWidget* portraitImage,
                                       QWidget* landscapeImage)
    : m_portrait(portrait), m_landscape(landscape), m_portraitImage(portraitImage), m_landscapeImage(landscapeImage)
{
    for (QRadioButton* b : {portrait, landscape})
        if (b)
            hook(QObject::connect(b, &QRadioButton::clicked, b, [this] {
                showImages();
                GuardedChange();
            }));
    showImages();
}

bool TOrientationSwitch::getEnabled() const { return m_portrait && m_portrait->isEnabled(); }

void TOrientationSwitch::setEnabled(bool enabled)
{
    for (QRadioButton* b : {m_portrait.data(), m_landscape.data()})
        if (b)
            b->setEnabled(enabled);
    showImages();
}

bool TOrientationSwitch::getValue() const { return m_landscape && m_landscape->isChecked(); }

void TOrientationSwitch::setValue(bool value)
{
    if (m_landscape && m_portrait) {
        m_landscape->setChecked(value);
        m_portrait->setChecked(!value);
    }
    showImages();
}

void TOrientationSwitch::showImages()
{
    const bool enabled = getEnabled();
    if (m_portraitImage)
        m_portraitImage->setVisible(enabled && !getValue());
    if (m_landscapeImage)
        m_landscapeImage->setVisible(enabled && getValue());
}

// --- printer combo ---------------------------------------------------------------------------

TPrSetDlgComboBoxPrinterSelection::TPrSetDlgComboBoxPrinterSelection(QWidget* parent) : QComboBox(parent)
{
    setItemDelegate(new PrinterItemDelegate(this));
}

const QPixmap& TPrSetDlgComboBoxPrinterSelection::CurrentMarker()
{
    // A black check mark on a light disc.
    static const QPixmap marker = [] {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0, 0, 128), 1));
        p.setBrush(QColor(255, 255, 224));
        p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
        p.setPen(QPen(Qt::black, 2));
        p.drawPolyline(QPolygonF({QPointF(4, 8), QPointF(7, 11), QPointF(12, 4)}));
        return pixmap;
    }();
    return marker;
}

// --- director --------------------------------------------------------------------------------

struct TPrinterSetupDialogDirector::Listener : TPrinterListenerAdapter {
    explicit Listener(TPrinterSetupDialogDirector& d) : director(d) {}
    void PrinterListChanged() override { director.PrinterListChanged(); }
    TPrinterSetupDialogDirector& director;
};

TPrinterSetupDialogDirector::TPrinterSetupDialogDirector(TPrinterControl& control)
    : m_control(control), m_listener(std::make_unique<Listener>(*this)), m_hidden(std::make_unique<QObject>())
{
}

TPrinterSetupDialogDirector::~TPrinterSetupDialogDirector()
{
    if (m_attached)
        m_control.RemoveListener(m_listener.get());
}

std::vector<std::shared_ptr<I_CtrlInterf>> TPrinterSetupDialogDirector::boundControls() const
{
    return {PrinterSelection, PropertyTrigger, PaperSelection, BinSelection, StateCaption, DriverCaption,
            PortCaption,      CommentCaption,  OrientationSwitch, OkTrigger,  CancelTrigger};
}

int TPrinterSetupDialogDirector::selectedPrinter() const
{
    return PrinterSelection ? PrinterSelection->getIndex() : m_control.SelectedIndex();
}

void TPrinterSetupDialogDirector::Attach(QWidget* owner)
{
    if (!m_attached)
        m_control.AddListener(m_listener.get());
    m_attached = true;
    m_owner = owner;
    for (const auto& slot : boundControls())
        if (slot)
            slot->setOnChange([this](I_CtrlInterf& sender) { controlChanged(sender); });
    m_control.GetCurrentPrinter();
    fillPrinterList();
    if (PrinterSelection)
        PrinterSelection->setIndex(m_control.SelectedIndex());
    loadRecord(false);
    if (!m_record)
        QMetaObject::invokeMethod(
            m_hidden.get(),
            [] { runGuarded([] { UserPrompts::instance().warning(QStringLiteral("プリンタがありません")); }); },
            Qt::QueuedConnection);
}

void TPrinterSetupDialogDirector::Detach(bool apply)
{
    if (m_attached)
        m_control.RemoveListener(m_listener.get());
    m_attached = false;
    if (apply && m_record)
        Apply();
}

void TPrinterSetupDialogDirector::Apply()
{
    if (m_record)
        m_control.SelectPrinterRecord(*m_record);
}

void TPrinterSetupDialogDirector::fillPrinterList()
{
    if (!PrinterSelection)
        return;
    TPrinterList& list = m_control.Printers();
    PrinterSelection->clear();
    for (int i = 0; i < list.Count(); ++i)
        PrinterSelection->addObject(list.At(i).name, list.At(i).isDefault);
    PrinterSelection->setEnabled(list.Count() > 0);
}

void TPrinterSetupDialogDirector::loadRecord(bool byUser)
{
    {
        WaitCursor wait;
        m_record.reset();
        m_papers.reset();
        m_bins.reset();
        m_caps.reset();
        m_hasOptions = false;
        TPrinterList& list = m_control.Printers();
        const int index = selectedPrinter();
        if (index >= 0 && index < list.Count()) {
            std::unique_ptr<TPrinterRecord> record;
            TCurrentPrinter* current = m_control.GetCurrentPrinter();
            if (index == m_control.SelectedIndex() && current) {
                record = current->Record().Clone();
            } else {
                record = std::make_unique<TPrinterRecord>(list.Name(index), list.DriverName(index), list.PortName(index));
                record->LoadDriverSettings();
            }
            PrinterCapabilities caps = PrintSystem::instance().capabilities(list.At(index).name);
            if (!caps.papers.isEmpty() && record->Settings()) {
                m_papers = std::make_unique<TPrinterPapers>(caps);
                m_bins = std::make_unique<TPrinterBins>(caps);
                m_caps = std::move(caps);
                m_record = std::move(record);
                // A printer whose options cannot be read simply offers none.
                try {
                    m_hasOptions = HasPrinterProperties(*m_record);
                } catch (const Exception&) {
                    m_hasOptions = false;
                }
            }
        }
    }
    refreshControls();
    if (byUser && OnChange)
        OnChange();
}

void TPrinterSetupDialogDirector::refreshControls()
{
    const bool have = m_record != nullptr;
    if (PropertyTrigger)
        PropertyTrigger->setEnabled(have && m_hasOptions);
    if (OkTrigger)
        OkTrigger->setEnabled(have);

    TPrinterList& list = m_control.Printers();
    const int index = selectedPrinter();
    const bool listed = index >= 0 && index < list.Count();
    if (StateCaption)
        StateCaption->setCaption(listed && list.At(index).isDefault ? QStringLiteral("通常使うﾌﾟﾘﾝﾀ") : QString());
    if (DriverCaption)
        DriverCaption->setCaption(have ? qs(m_record->DriverName) : QString());
    if (PortCaption)
        PortCaption->setCaption(have ? qs(m_record->PortName) : QString());
    if (CommentCaption)
        CommentCaption->setCaption(listed ? list.At(index).comment : QString());

    const uint32_t fields = have ? m_record->GetFields() : 0;
    const bool binsSupported = fields & (1u << 6);
    const bool orientationSupported = (fields & 1u) && m_caps && m_caps->orientation;
    const std::optional<DeviceSettings> settings = have ? m_record->Settings() : std::nullopt;

    if (PaperSelection) {
        PaperSelection->clear();
        PaperSelection->setEnabled(false);
        if (m_papers && m_papers->Count() > 0) {
            for (int i = 0; i < m_papers->Count(); ++i)
                PaperSelection->addObject(qs(m_papers->Name(i)), int(m_papers->Id(i)));
            PaperSelection->setEnabled(true);
        }
    }
    if (BinSelection) {
        BinSelection->clear();
        BinSelection->setEnabled(false);
        if (m_bins && m_bins->Count() > 0 && binsSupported) {
            for (int i = 0; i < m_bins->Count(); ++i)
                BinSelection->addObject(qs(m_bins->Name(i)), int(m_bins->Id(i)));
            BinSelection->setEnabled(true);
        }
    }
    if (OrientationSwitch)
        OrientationSwitch->setEnabled(orientationSupported);

    if (settings) {
        if (PaperSelection && m_papers)
            PaperSelection->setIndex(m_papers->IndexOfId(settings->paperSize));
        if (BinSelection && m_bins && binsSupported)
            BinSelection->setIndex(m_bins->IndexOfId(settings->defaultSource));
        if (OrientationSwitch && orientationSupported)
            OrientationSwitch->setValue(settings->landscape());
    }
}

void TPrinterSetupDialogDirector::controlChanged(I_CtrlInterf& sender)
{
    auto is = [&sender](const std::shared_ptr<I_CtrlInterf>& slot) { return slot && slot->isSame(sender); };
    if (is(PrinterSelection)) {
        m_lastChange = PrinterChange;
        loadRecord(true);
        return;
    }
    if (!m_record || !m_caps)
        return;
    if (is(PropertyTrigger)) {
        if (!m_hasOptions || !EditPrinterProperties(*m_record, m_owner, OnPropertiesShown))
            return;
        m_lastChange = PropertiesChange;
        refreshControls();
        if (OnChange)
            OnChange();
        return;
    }
    std::optional<DeviceSettings> s = m_record->Settings();
    if (!s)
        return;
    if (is(PaperSelection)) {
        const int i = PaperSelection->getIndex();
        if (i < 0 || i >= m_caps->papers.size())
            return;
        selectPaper(*s, m_caps->papers[i]);
        m_lastChange = PaperChange;
    } else if (is(BinSelection)) {
        const int i = BinSelection->getIndex();
        if (i < 0 || i >= m_caps->bins.size())
            return;
        s->fields |= DeviceSettings::DefaultSource;
        s->defaultSource = m_caps->bins[i].id;
        s->sourceKeyword = m_caps->bins[i].keyword;
        m_lastChange = BinChange;
    } else if (is(OrientationSwitch)) {
        if (!s->has(DeviceSettings::Orientation))
            return;
        s->orientation = OrientationSwitch->getValue() ? DeviceSettings::Landscape : DeviceSettings::Portrait;
        m_lastChange = OrientationChange;
    } else {
        return;
    }
    m_record->SetSettings(*s);
    if (OnChange)
        OnChange();
}

bool TPrinterSetupDialogDirector::SelectPrinterAndPaper(const Cp932String& device, const Cp932String& paper)
{
    if (!SelectPrinter(device) || !m_papers || !m_record)
        return false;
    for (int i = 0; i < m_papers->Count(); ++i)
        if (m_papers->Name(i) == paper) {
            SelectPaper(i);
            return true;
        }
    return false;
}

bool TPrinterSetupDialogDirector::SelectPrinter(const Cp932String& device)
{
    TPrinterList& list = m_control.Printers();
    int index = -1;
    for (int i = 0; i < list.Count() && index < 0; ++i)
        if (list.Name(i) == device)
            index = i;
    if (index < 0)
        return false;
    if (PrinterSelection)
        PrinterSelection->setIndex(index);
    loadRecord(false);
    return true;
}

void TPrinterSetupDialogDirector::SelectPaper(int index)
{
    if (!m_record || !m_caps || index < 0 || index >= m_caps->papers.size())
        return;
    std::optional<DeviceSettings> s = m_record->Settings();
    if (!s)
        return;
    selectPaper(*s, m_caps->papers[index]);
    m_record->SetSettings(*s);
    refreshControls();
}

void TPrinterSetupDialogDirector::SelectLandscape(bool landscape)
{
    if (!m_record || !m_caps || !m_caps->orientation)
        return;
    std::optional<DeviceSettings> s = m_record->Settings();
    if (!s || !s->has(DeviceSettings::Orientation))
        return;
    s->orientation = landscape ? DeviceSettings::Landscape : DeviceSettings::Portrait;
    m_record->SetSettings(*s);
    refreshControls();
}

void TPrinterSetupDialogDirector::PrinterListChanged()
{
    TPrinterList& list = m_control.Printers();
    int index = -1;
    if (m_record) {
        const int same = list.IndexOf(m_record->DeviceName, m_record->DriverName, m_record->PortName);
        const int any = list.IndexOf(m_record->DeviceName, Cp932String(), m_record->PortName);
        if (same >= 0) {
            fillPrinterList();
            if (PrinterSelection)
                PrinterSelection->setIndex(same);
            refreshControls();
            return;
        }
        if (any < 0) {
            UserPrompts::instance().warning(QStringLiteral("設定中のプリンタ(%1 %2)が削除されました")
                                                .arg(qs(m_record->DeviceName), qs(m_record->PortName)));
        } else {
            UserPrompts::instance().warning(QStringLiteral("設定中のプリンタ(%1 %2)のドライバが変更されました")
                                                .arg(qs(m_record->DeviceName), qs(m_record->PortName)));
            index = any;
        }
    }
    if (index < 0) {
        m_control.GetCurrentPrinter();
        index = m_control.SelectedIndex();
    }
    fillPrinterList();
    if (PrinterSelection)
        PrinterSelection->setIndex(index);
    loadRecord(false);
}

// --- the form --------------------------------------------------------------------------------

TPrinterSetupDialog::TPrinterSetupDialog(TPrinterControl& control, QWidget* parent)
    : QDialog(parent), m_director(std::make_unique<TPrinterSetupDialogDirector>(control))
{
    setObjectName(QStringLiteral("PrinterSetupDialog"));
    setWindowTitle(QStringLiteral("ﾌﾟﾘﾝﾀの設定"));
    auto* layout = new QVBoxLayout(this);

    auto* printerGroup = new QGroupBox(QStringLiteral("ﾌﾟﾘﾝﾀ"), this);
    auto* pg = new QGridLayout(printerGroup);
    auto* selector = new TPrSetDlgComboBoxPrinterSelection(printerGroup);
    selector->setObjectName(QStringLiteral("PrinterSelector"));
    selector->setMinimumWidth(260);
    auto* nameLabel = new QLabel(QStringLiteral("名前(&N)："), printerGroup);
    nameLabel->setBuddy(selector);
    auto caption = [&](const QString& name) {
        auto* l = new QLabel(printerGroup);
        l->setObjectName(name);
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    QLabel* state = caption(QStringLiteral("StateLabel"));
    QLabel* driver = caption(QStringLiteral("DriverLabel"));
    QLabel* port = caption(QStringLiteral("PortLabel"));
    QLabel* comment = caption(QStringLiteral("commentLabel"));
    auto* property = new QPushButton(QStringLiteral("ﾌﾟﾛﾊﾟﾃｨ(&P)..."), printerGroup);
    property->setObjectName(QStringLiteral("PropertyBtn"));
    property->setAutoDefault(false);
    pg->addWidget(nameLabel, 0, 0);
    pg->addWidget(selector, 0, 1);
    pg->addWidget(property, 0, 2);
    const QStringList titles = {QStringLiteral("状態："), QStringLiteral("種類："), QStringLiteral("場所："),
                                QStringLiteral("ｺﾒﾝﾄ：")};
    const QList<QLabel*> captions = {state, driver, port, comment};
    for (int i = 0; i < 4; ++i) {
        pg->addWidget(new QLabel(titles[i], printerGroup), i + 1, 0);
        pg->addWidget(captions[i], i + 1, 1, 1, 2);
    }
    layout->addWidget(printerGroup);

    auto* lower = new QHBoxLayout;
    auto* paperGroup = new QGroupBox(QStringLiteral("用紙"), this);
    auto* papg = new QGridLayout(paperGroup);
    auto* paper = new QComboBox(paperGroup);
    paper->setObjectName(QStringLiteral("PaperSelector"));
    auto* bin = new QComboBox(paperGroup);
    bin->setObjectName(QStringLiteral("BinSelector"));
    auto* paperLabel = new QLabel(QStringLiteral("ｻｲｽﾞ(&Z)："), paperGroup);
    paperLabel->setBuddy(paper);
    auto* binLabel = new QLabel(QStringLiteral("給紙方法(&S)"), paperGroup);
    binLabel->setBuddy(bin);
    papg->addWidget(paperLabel, 0, 0);
    papg->addWidget(paper, 0, 1);
    papg->addWidget(binLabel, 1, 0);
    papg->addWidget(bin, 1, 1);
    lower->addWidget(paperGroup, 1);

    auto* orientGroup = new QGroupBox(QStringLiteral("印刷の向き"), this);
    auto* og = new QGridLayout(orientGroup);
    auto* portraitImage = new QLabel(orientGroup);
    portraitImage->setObjectName(QStringLiteral("PortraitImage"));
    portraitImage->setPixmap(orientationPicture(false));
    auto* landscapeImage = new QLabel(orientGroup);
    landscapeImage->setObjectName(QStringLiteral("landscapeImage"));
    landscapeImage->setPixmap(orientationPicture(true));
    auto* portraitBtn = new QRadioButton(QStringLiteral("縦(&O)"), orientGroup);
    portraitBtn->setObjectName(QStringLiteral("PortraitBtn"));
    auto* landscapeBtn = new QRadioButton(QStringLiteral("横(&A)"), orientGroup);
    landscapeBtn->setObjectName(QStringLiteral("LandscapeBtn"));
    og->addWidget(portraitImage, 0, 0, 2, 1);
    og->addWidget(landscapeImage, 0, 0, 2, 1);
    og->addWidget(portraitBtn, 0, 1);
    og->addWidget(landscapeBtn, 1, 1);
    lower->addWidget(orientGroup);
    layout->addLayout(lower);

    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OKBtn"));
    auto* cancel = buttons->addButton(QStringLiteral("ｷｬﾝｾﾙ"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    TPrinterSetupDialogDirector& d = *m_director;
    d.PrinterSelection = std::make_shared<TComboBoxStringsSelection>(selector);
    d.PropertyTrigger = std::make_shared<TButtonTrigger>(property);
    d.PaperSelection = std::make_shared<TComboBoxStringsSelection>(paper);
    d.BinSelection = std::make_shared<TComboBoxStringsSelection>(bin);
    d.StateCaption = std::make_shared<TCtrlCaption>(state);
    d.DriverCaption = std::make_shared<TCtrlCaption>(driver);
    d.PortCaption = std::make_shared<TCtrlCaption>(port);
    d.CommentCaption = std::make_shared<TCtrlCaption>(comment);
    d.OrientationSwitch = std::make_shared<TOrientationSwitch>(portraitBtn, landscapeBtn, portraitImage, landscapeImage);
    d.OkTrigger = std::make_shared<TButtonTrigger>(ok);
    d.CancelTrigger = std::make_shared<TButtonTrigger>(cancel);
}

TPrinterSetupDialog::~TPrinterSetupDialog() = default;

bool ExecutePrinterSetupDialog(TPrinterControl& control, QWidget* parent,
                               const std::function<void(TPrinterSetupDialog&)>& onShown)
{
    TPrinterSetupDialog form(control, parent);
    form.Director().Attach(&form);
    if (onShown)
        QTimer::singleShot(0, &form, [&form, &onShown] { runGuarded([&] { onShown(form); }); });
    const bool ok = form.exec() == QDialog::Accepted;
    form.Director().Detach(ok);
    return ok;
}

bool ConfirmPrint(TFloatPoint paperSizeMm, bool landscape, TPrinterControl& control,
                  const std::function<void(TPrinterSetupDialog&)>& onSetupShown)
{
    PrinterDevice& device = PrinterDevice::global();
    double docW = paperSizeMm.x, docH = paperSizeMm.y;
    if (landscape)
        std::swap(docW, docH);
    TCurrentPrinter* current = control.GetCurrentPrinter();
    const QPoint paper = current ? current->SelectedPaperSize() : QPoint();
    bool match = true;
    bool turned = false;
    if (!paper.isNull()) {
        double prW = paper.x() / 10.0, prH = paper.y() / 10.0;
        if (device.landscape())
            std::swap(prW, prH);
        auto near = [](double a, double b) { return std::fabs(a - b) <= 1.0; };
        match = near(docW, prW) && near(docH, prH);
        turned = !match && near(docW, prH) && near(docH, prW);
    }
    UserPrompts& prompts = UserPrompts::instance();
    if (!match && !turned) {
        const int answer = prompts.question(QStringLiteral("プリンタの用紙サイズが違います\rプリンタ設定を行いますか？\r"
                                                           "「いいえ」を押すとこのまま印刷します"),
                                            UserPrompts::YesNoCancel);
        if (answer == UserPrompts::IdYes) {
            ExecutePrinterSetupDialog(control, QApplication::activeWindow(), onSetupShown);
            return false;
        }
        return answer == UserPrompts::IdNo;
    }
    if (turned) {
        const int answer = prompts.question(QStringLiteral("プリンタ用紙の縦横が違います\rプリンタ用紙の向きを自動的に変更しますか？\r"
                                                           "「いいえ」を押すとこのまま印刷します"),
                                            UserPrompts::YesNoCancel);
        if (answer == UserPrompts::IdYes) {
            device.setLandscape(!device.landscape());
            return true;
        }
        return answer == UserPrompts::IdNo;
    }
    return isYes(prompts.question(QStringLiteral("印刷を開始します\r準備はよろしいですか？"), UserPrompts::OkCancel));
}
