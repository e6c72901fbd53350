/*
 * Lets the user choose the background of a sheet's cards, separately for front and back, from
 * picture files or a plain colour. The choices collect in two working backgrounds, m_front and
 * m_back, which the previews show; the sheet itself changes only when OK runs ApplyToSheet. A
 * category and an orientation together select one list of files, and the visible scroll bar's
 * value is the index of the first file shown. Thumbnails are requested from m_maker and come back
 * through a callback, so each result is matched with its box again before it is used.
 */
#include "app/BackDialog.h"

#include "Hyper/Illust.h"
#include "base/FormScaling.h"
#include "controls/ColorDialogRun.h"
#include "controls/WinPaintBox.h"
#include "document/SheetObject.h"
#include "platform/Application.h"
#include "platform/Canvas.h"
#include "platform/CustomColorFile.h"
#include "platform/UserPrompts.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QToolButton>

// Red is in the lowest byte and blue in the third, the order toQColor takes apart: 0xFFFF80 is red
// 128, green 255, blue 255.
const std::array<quint32, TBackDialog::SwatchCount> TBackDialog::SwatchColors = {
    0xFF80FF, 0x80FF80, 0xC0C0C0, 0xFFFF80, 0x97FFFF, 0x8F8FC7, 0xA2FFFF, 0xFFC4FF};

// The index is category * 2, plus 1 for portrait. Frames (category 1) in portrait therefore use
// entry 3, "*.FT$".
const std::array<QString, TBackDialog::KindCount> TBackDialog::KindPatterns = {
    QStringLiteral("*.DY$"), QStringLiteral("*.DT$"), QStringLiteral("*.FY$"),
    QStringLiteral("*.FT$"), QStringLiteral("*.GY$"), QStringLiteral("*.GT$")};

namespace {

constexpr int BarThickness = 16;

QColor toQColor(quint32 colour)
{
    return QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
}

// Whether giving b to a card that has a would change nothing.
bool sameBackground(const TCardBackImage& a, const TCardBackImage& b)
{
    if (a.GetKind() != b.GetKind() || a.GetPrint() != b.GetPrint())
        return false;
    switch (a.GetKind()) {
    case TCardBackImage::KindColor:
        return a.GetColor() == b.GetColor();
    case TCardBackImage::KindPicture:
        // This compares which illustration object is held, not what it draws. The same file picked
        // again is loaded into a new object and so counts as a change.
        return a.GetIllust() == b.GetIllust();
    default:
        return true;
    }
}

// Draws the illustration over the rectangle of the painter's device.
void drawIllust(QPainter& painter, I_Illust& illust, const QRect& box)
{
    if (box.isEmpty())
        return;
    // The illustration is drawn into an image of the box's size with its own origin at 0, 0, on
    // white, and only then placed at the box. The inner block ends the canvas before the image is
    // read.
    QImage image(box.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        ImageCanvas canvas(image);
        const TRect all{0, 0, box.width(), box.height()};
        illust.Draw(canvas, all, all, 0, nullptr);
    }
    painter.drawImage(box.topLeft(), image);
}

} // namespace

// The sheet may be null; the dialog then starts with untouched backgrounds and applies nothing.
// m_twoSided is settled once here and includes the test for a back card, which is what allows
// BackCards().front() to be used later without another check.
TBackDialog::TBackDialog(TSheetObject* sheet, const QString& designFolder, QWidget* parent)
    : QDialog(parent), m_sheet(sheet), m_designFolder(designFolder),
      m_twoSided(sheet && sheet->BackSide && !sheet->BackCards().empty())
{
    setWindowTitle(QStringLiteral("用紙柄設定"));
    setFixedSize(760, 450);
    ScaleFormToTextsOnShow(this);

    // Category buttons.
    const QString captions[4] = {QStringLiteral("ﾃﾞｻﾞｲﾝ"), QStringLiteral("ﾌﾚｰﾑ"), QStringLiteral("ｸﾞﾗﾃﾞｰｼｮﾝ"),
                                 QStringLiteral("ｶﾗｰ")};
    const char* names[4] = {"DesignBtn", "FrameBtn", "GradationBtn", "ColorBtn"};
    auto* categories = new QButtonGroup(this);
    // The button's position is its category number: 0 to 2 select picture files, 3 the colour
    // page. The group lets only one button be checked at a time.
    for (int i = 0; i < 4; ++i) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(names[i]));
        button->setText(captions[i]);
        button->setCheckable(true);
        button->setGeometry(10 + i * 86, 10, 80, 28);
        categories->addButton(button, i);
        m_categoryButtons[size_t(i)] = button;
        connect(button, &QToolButton::clicked, this, [this, i] { runGuarded([&] { categoryClicked(i); }); });
    }

    // Orientation.
    m_orientation = new QWidget(this);
    m_orientation->setObjectName(QStringLiteral("SelectOrientation"));
    m_orientation->setGeometry(370, 10, 200, 28);
    auto* orientationLayout = new QHBoxLayout(m_orientation);
    orientationLayout->setContentsMargins(0, 0, 0, 0);
    m_portraitItem = new QRadioButton(QStringLiteral("縦長の柄(&V)"), m_orientation);
    m_landscapeItem = new QRadioButton(QStringLiteral("横長の柄(&H)"), m_orientation);
    orientationLayout->addWidget(m_portraitItem);
    orientationLayout->addWidget(m_landscapeItem);
    // The handlers below listen to clicked, which setChecked does not emit, so presetting an
    // orientation starts no loading.
    m_landscapeItem->setChecked(true);
    for (QRadioButton* item : {m_portraitItem, m_landscapeItem})
        connect(item, &QRadioButton::clicked, this, [this] { runGuarded([&] { orientationClicked(); }); });

    // The base panel with the thumbnail groups, their scroll bars and the colour page.
    m_basePanel = new QFrame(this);
    m_basePanel->setObjectName(QStringLiteral("BasePanel"));
    m_basePanel->setGeometry(10, 48, 560, 360);
    m_hScroll = new QScrollBar(Qt::Horizontal, m_basePanel);
    m_hScroll->setObjectName(QStringLiteral("HScrollbar"));
    m_hScroll->setGeometry(10, m_basePanel->height() - 26, 400, BarThickness);
    m_vScroll = new QScrollBar(Qt::Vertical, m_basePanel);
    m_vScroll->setObjectName(QStringLiteral("VScrollbar"));
    m_vScroll->setGeometry(m_basePanel->width() - 26, 10, BarThickness, 300);
    // A single step equals a page, so even the arrow buttons turn over a whole set of boxes.
    m_hScroll->setSingleStep(LandscapeBoxes);
    m_hScroll->setPageStep(LandscapeBoxes);
    m_vScroll->setSingleStep(PortraitBoxes);
    m_vScroll->setPageStep(PortraitBoxes);
    for (QScrollBar* bar : {m_hScroll, m_vScroll})
        connect(bar, &QScrollBar::valueChanged, this, [this] { runGuarded([&] { requestThumbnails(); }); });

    for (int i = 0; i < LandscapeBoxes; ++i) {
        auto* box = new TWinPaintBox(m_basePanel);
        // The tag is the box's slot number. Painting, clicking and the thumbnail requests all add
        // it to the scroll position to find the file.
        box->setProperty("Tag", i);
        box->OnPaint = [this](TWinPaintBox& b, QPainter& p) { paintThumbnail(b, p, false); };
        box->OnMouseDown = [this](TWinPaintBox& b, QMouseEvent* e) { runGuarded([&] { thumbnailClicked(b, e, false); }); };
        m_landscape[size_t(i)] = box;
    }
    for (int i = 0; i < PortraitBoxes; ++i) {
        auto* box = new TWinPaintBox(m_basePanel);
        box->setProperty("Tag", i);
        box->OnPaint = [this](TWinPaintBox& b, QPainter& p) { paintThumbnail(b, p, true); };
        box->OnMouseDown = [this](TWinPaintBox& b, QMouseEvent* e) { runGuarded([&] { thumbnailClicked(b, e, true); }); };
        m_portrait[size_t(i)] = box;
    }

    m_paletteButton = new QPushButton(QStringLiteral("カラーパレット"), m_basePanel);
    connect(m_paletteButton, &QPushButton::clicked, this, [this] { runGuarded([&] { paletteClicked(); }); });
    m_sample = new TWinPaintBox(m_basePanel);
    // The whole box is filled black and the colour laid over it one pixel further in, which leaves
    // a thin frame.
    m_sample->OnPaint = [this](TWinPaintBox& b, QPainter& p) {
        p.fillRect(b.rect(), Qt::black);
        p.fillRect(b.rect().adjusted(1, 1, -1, -1), toQColor(m_color));
    };
    m_sample->OnMouseDown = [this](TWinPaintBox&, QMouseEvent* e) { runGuarded([&] { sampleClicked(e); }); };
    for (int i = 0; i < SwatchCount; ++i) {
        auto* swatch = new TWinPaintBox(m_basePanel);
        swatch->OnPaint = [i](TWinPaintBox& b, QPainter& p) { p.fillRect(b.rect(), toQColor(SwatchColors[size_t(i)])); };
        swatch->OnMouseDown = [this, i](TWinPaintBox&, QMouseEvent* e) { runGuarded([&] { swatchClicked(i, e); }); };
        m_swatches[size_t(i)] = swatch;
    }

    // Previews of the two sides.
    m_rightLabel = new QLabel(QStringLiteral("表"), this);
    m_rightLabel->setGeometry(590, 48, 150, 18);
    m_rightPanel = new QFrame(this);
    static_cast<QFrame*>(m_rightPanel)->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_rightPanel->setGeometry(590, 68, 150, 110);
    m_rightPreview = new TWinPaintBox(m_rightPanel);
    m_rightPreview->setGeometry(2, 2, 146, 106);
    m_rightPreview->OnPaint = [this](TWinPaintBox& b, QPainter& p) { paintPreview(b, p, false); };
    m_wrongLabel = new QLabel(QStringLiteral("裏"), this);
    m_wrongLabel->setGeometry(590, 186, 150, 18);
    m_wrongPanel = new QFrame(this);
    static_cast<QFrame*>(m_wrongPanel)->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_wrongPanel->setGeometry(590, 206, 150, 110);
    m_wrongPreview = new TWinPaintBox(m_wrongPanel);
    m_wrongPreview->setGeometry(2, 2, 146, 106);
    m_wrongPreview->OnPaint = [this](TWinPaintBox& b, QPainter& p) { paintPreview(b, p, true); };
    m_wrongGuide = new QLabel(QStringLiteral("右クリックで裏面の用紙柄が設定されます"), this);
    m_wrongGuide->setWordWrap(true);
    m_wrongGuide->setGeometry(590, 320, 160, 40);
    m_useBackCheck = new QCheckBox(QStringLiteral("用紙柄を使わない(&P)"), this);
    m_useBackCheck->setGeometry(590, 370, 170, 24);
    connect(m_useBackCheck, &QCheckBox::toggled, this, [this](bool on) { runGuarded([&] { useBackToggled(on); }); });

    m_okButton = new QPushButton(QStringLiteral("OK"), this);
    m_okButton->setGeometry(590, 414, 76, 28);
    m_okButton->setDefault(true);
    m_cancelButton = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
    m_cancelButton->setGeometry(674, 414, 76, 28);
    // The dialog closes only when runGuarded answers true; otherwise it stays open with the
    // choices kept.
    connect(m_okButton, &QPushButton::clicked, this, [this] {
        if (runGuarded([&] { ApplyToSheet(); }))
            accept();
    });
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // On a one-sided sheet everything that concerns the back is hidden, including the hint about
    // the right button.
    for (QWidget* w : {static_cast<QWidget*>(m_rightLabel), static_cast<QWidget*>(m_wrongLabel), m_wrongPanel,
                       static_cast<QWidget*>(m_wrongGuide)})
        w->setVisible(m_twoSided);

    // The working backgrounds start as the first cards' own.
    if (m_sheet && !m_sheet->FrontCards().empty())
        m_front.Assign(m_sheet->FrontCards().front()->GetBackImage());
    if (m_twoSided)
        m_back.Assign(m_sheet->BackCards().front()->GetBackImage());

    // The lists are read once, sorted by name without regard to case, so files added while the
    // dialog is open do not appear. A folder that does not exist gives six empty lists.
    const QDir folder(m_designFolder);
    for (int kind = 0; kind < KindCount; ++kind) {
        const QStringList names = folder.entryList({KindPatterns[size_t(kind)]}, QDir::Files | QDir::Readable,
                                                   QDir::Name | QDir::IgnoreCase);
        m_files[size_t(kind)].assign(names.begin(), names.end());
    }

    m_maker.SetOnReady([this](int slot, const QString& path, const QImage& image) { thumbnailReady(slot, path, image); });
    // The order matters: the callback is set before the first request can answer, and the boxes
    // are placed before categoryClicked, because each request carries its box's size.
    layoutBoxes();
    m_categoryButtons[0]->setChecked(true);
    categoryClicked(0);
}

TBackDialog::~TBackDialog() = default;

void TBackDialog::layoutBoxes()
{
    const int W = m_basePanel->width();
    const int H = m_basePanel->height();
    const QRect client = m_basePanel->contentsRect();
    // Landscape: 3 columns of 3, above the horizontal bar.
    const int lw = W / 3 - 13;
    // With the panel at 560 by 360 and the bar at y 334, a box is 173 wide and 98 high. Rows then
    // start at 10, 118 and 226 and end at 324, ten pixels above the bar.
    const int lh = H / 3 - (client.bottom() + 1 - m_hScroll->y() + 40) / 3;
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row) {
            TWinPaintBox* box = m_landscape[size_t(column * 3 + row)];
            // Slots run down each column before moving right, so the files read from top to
            // bottom, then sideways.
            box->setProperty("Tag", column * 3 + row);
            box->setGeometry(10 + column * (W / 3 - 3), 10 + row * (lh + 10), lw, lh);
            box->hide();
        }
    // The bar spans the three columns and the two gaps between them: 3 * 173 + 20 = 539. This has
    // to follow the placing of the first box, whose x it takes over.
    m_hScroll->setGeometry(m_landscape[0]->x(), m_hScroll->y(), 3 * lw + 20, m_hScroll->height());
    // Portrait: 4 columns of 2, left of the vertical bar.
    const int pw = W / 4 - (client.right() + 1 - m_vScroll->x() + 60) / 4;
    // At a panel height of 360 this is 165, so two rows and their gap fill 340 pixels from y 10,
    // the height the vertical bar gets below.
    const int ph = H / 2 - 15;
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 2; ++row) {
            TWinPaintBox* box = m_portrait[size_t(column * 2 + row)];
            box->setProperty("Tag", column * 2 + row);
            box->setGeometry(10 + column * (pw + 10), 10 + row * (ph + 10), pw, ph);
            box->hide();
        }
    m_vScroll->setGeometry(m_vScroll->x(), m_portrait[0]->y(), m_vScroll->width(), 2 * ph + 10);
    m_hScroll->hide();
    m_vScroll->hide();

    // Colour page.
    const int buttonLeft = (client.width() - 400) / 2;
    m_paletteButton->setGeometry(buttonLeft, client.height() - 10 - 30, 400, 30);
    m_sample->setGeometry((client.width() - 250) / 2, (client.height() - 200) / 2, 250, 150);
    // Eight swatches share the button's width of 400, 50 pixels each, and stand directly side by
    // side above it.
    const int swatchWidth = 400 / SwatchCount;
    for (int i = 0; i < SwatchCount; ++i)
        m_swatches[size_t(i)]->setGeometry(buttonLeft + i * swatchWidth, client.height() - 55 - 40, swatchWidth, 40);
    m_paletteButton->hide();
    m_sample->hide();
    for (TWinPaintBox* swatch : m_swatches)
        swatch->hide();
}

bool TBackDialog::portraitShown() const
{
    return m_portraitItem->isChecked();
}

QScrollBar* TBackDialog::visibleBar() const
{
    // Its value is the index of the first file on view, so the two orientations must not be mixed
    // up when an index is worked out.
    return portraitShown() ? m_vScroll : m_hScroll;
}

QString TBackDialog::filePath(int index) const
{
    // The index must lie within the current kind's list, as nothing is checked here; the callers
    // compare it with the list's size first.
    return QDir(m_designFolder).filePath(m_files[size_t(m_kind)][size_t(index)]);
}

void TBackDialog::categoryClicked(int category)
{
    // The page is cleared completely first and then only the part that belongs to the category is
    // shown again. On the colour page m_kind keeps its last value, so code that uses it has to ask
    // for the colour button first.
    const bool colourPage = category == 3;
    m_paletteButton->setVisible(colourPage);
    m_sample->setVisible(colourPage);
    for (TWinPaintBox* swatch : m_swatches)
        swatch->setVisible(colourPage);
    // Every thumbnail goes.
    m_maker.Cancel();
    m_orientation->setEnabled(false);
    for (TWinPaintBox* box : m_landscape)
        box->hide();
    for (TWinPaintBox* box : m_portrait)
        box->hide();
    for (QScrollBar* bar : {m_hScroll, m_vScroll}) {
        // Without the blocker, resetting a bar that was scrolled would emit valueChanged and
        // request thumbnails in the middle of the switch.
        const QSignalBlocker block(bar);
        bar->setRange(0, 0);
        bar->setValue(0);
        bar->hide();
    }
    if (colourPage)
        return;

    const bool portrait = portraitShown();
    // Gradations (category 2) in landscape give kind 4, in portrait kind 5.
    m_kind = category * 2 + (portrait ? 1 : 0);
    const int count = int(m_files[size_t(m_kind)].size());
    QScrollBar* bar = visibleBar();
    const int page = portrait ? PortraitBoxes : LandscapeBoxes;
    {
        const QSignalBlocker block(bar);
        // The last position still fills the page: 20 files in 9 boxes give a maximum of 11, so
        // paging stops at 0, 9 and 11. With fewer files than boxes the range is 0 to 0.
        bar->setRange(0, std::max(0, count - page));
        bar->setValue(0);
    }
    for (TWinPaintBox* box : portrait ? std::vector<TWinPaintBox*>(m_portrait.begin(), m_portrait.end())
                                      : std::vector<TWinPaintBox*>(m_landscape.begin(), m_landscape.end()))
        box->show();
    bar->show();
    m_orientation->setEnabled(true);
    // The bar's signals were blocked above, so the first set has to be requested explicitly.
    requestThumbnails();
}

void TBackDialog::orientationClicked()
{
    // Choosing an orientation replays the checked category, which switches boxes and bar and
    // begins again at the first file. The colour button is left out, as colours have no
    // orientation.
    for (int i = 0; i < 3; ++i)
        if (m_categoryButtons[size_t(i)]->isChecked()) {
            categoryClicked(i);
            return;
        }
}

void TBackDialog::requestThumbnails()
{
    if (ColorBtn()->isChecked())
        return;
    const bool portrait = portraitShown();
    const int first = visibleBar()->value();
    const int boxes = portrait ? PortraitBoxes : LandscapeBoxes;
    const int count = int(m_files[size_t(m_kind)].size());
    // The old images are dropped at once, so a box is white until its new one arrives rather than
    // showing a picture from the former position.
    m_thumbnails.assign(size_t(boxes), QImage());
    m_thumbnailPaths.assign(size_t(boxes), QString());
    std::vector<TThumbnailMaker::Task> tasks;
    // Ends at the last box or the last file, whichever comes first. Slots without a file keep an
    // empty path.
    for (int tag = 0; tag < boxes && first + tag < count; ++tag) {
        TWinPaintBox* box = portrait ? m_portrait[size_t(tag)] : m_landscape[size_t(tag)];
        m_thumbnailPaths[size_t(tag)] = filePath(first + tag);
        // The slot number and path travel with the task and come back in thumbnailReady, which
        // needs both to place the result.
        tasks.push_back({tag, m_thumbnailPaths[size_t(tag)], box->size()});
    }
    m_maker.Request(tasks);
    // Boxes past the last file are updated as well; paintThumbnail leaves them without a picture.
    for (int tag = 0; tag < boxes; ++tag)
        (portrait ? static_cast<QWidget*>(m_portrait[size_t(tag)]) : m_landscape[size_t(tag)])->update();
}

void TBackDialog::thumbnailReady(int slot, const QString& path, const QImage& image)
{
    // A result may arrive after the user has scrolled or changed category. The path test drops it
    // if the slot now stands for another file, and the size test covers slot 8 of the nine
    // landscape boxes when only eight portrait ones are in use.
    if (slot < 0 || size_t(slot) >= m_thumbnails.size() || m_thumbnailPaths[size_t(slot)] != path)
        return;
    m_thumbnails[size_t(slot)] = image;
    (portraitShown() ? static_cast<QWidget*>(m_portrait[size_t(slot)]) : m_landscape[size_t(slot)])->update();
}

void TBackDialog::paintThumbnail(TWinPaintBox& box, QPainter& painter, bool portrait)
{
    if (portrait != portraitShown())
        return;
    const int tag = box.property("Tag").toInt();
    const int index = visibleBar()->value() + tag;
    if (index >= int(m_files[size_t(m_kind)].size()))
        return;
    painter.fillRect(box.rect(), Qt::white);
    // The thumbnail maker drew it at the box's size; until it is ready the box stays white.
    if (size_t(tag) < m_thumbnails.size() && !m_thumbnails[size_t(tag)].isNull())
        painter.drawImage(0, 0, m_thumbnails[size_t(tag)]);
    // The pen is 3 pixels wide and centred on the line, so the rectangle is drawn in by one pixel
    // to keep the full width of the mark inside the box.
    if (tag == m_selected) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 3));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box.rect().adjusted(1, 1, -2, -2));
    }
}

void TBackDialog::thumbnailClicked(TWinPaintBox& box, QMouseEvent* event, bool portrait)
{
    // The left button sets the front, the right button the back. Other buttons are ignored, and so
    // is the right one on a one-sided sheet.
    const bool back = event->button() == Qt::RightButton;
    if (event->button() != Qt::LeftButton && !back)
        return;
    if (back && !m_twoSided)
        return;
    const int tag = box.property("Tag").toInt();
    const int index = visibleBar()->value() + tag;
    if (index >= int(m_files[size_t(m_kind)].size()))
        return;
    // The file is loaded into a new object before the background is touched, so a load that throws
    // leaves the previous choice in place.
    std::shared_ptr<I_Illust> picture = NewIllust();
    picture->LoadFromFile(filePath(index));
    (back ? m_back : m_front).SetIllust(std::move(picture));
    (back ? m_backPortrait : m_frontPortrait) = portrait;
    (back ? m_wrongPreview : m_rightPreview)->update();
    // Every box is repainted, since the mark has to disappear from the old box as well as appear
    // on the new one.
    m_selected = tag;
    for (TWinPaintBox* b : m_landscape)
        b->update();
    for (TWinPaintBox* b : m_portrait)
        b->update();
}

QRect TBackDialog::PreviewBox(bool back) const
{
    const QWidget* preview = back ? m_wrongPreview : m_rightPreview;
    const bool portrait = back ? m_backPortrait : m_frontPortrait;
    // The card is shown in a fixed 90 to 54 proportion, turned for portrait pictures. In a preview
    // of 146 by 106 the landscape card begins at 28, 26 and the portrait one at 46, 8.
    const QSize size = portrait ? QSize(54, 90) : QSize(90, 54);
    return QRect(QPoint((preview->width() - size.width()) / 2, (preview->height() - size.height()) / 2), size);
}

void TBackDialog::paintPreview(TWinPaintBox&, QPainter& painter, bool back)
{
    const TCardBackImage& background = back ? m_back : m_front;
    const QRect box = PreviewBox(back);
    // A colour gets a one-pixel black outline so that a white card stays visible. A background
    // that is neither a colour nor a loaded picture draws nothing.
    if (background.GetKind() == TCardBackImage::KindColor) {
        painter.fillRect(box, Qt::black);
        painter.fillRect(box.adjusted(1, 1, -1, -1), toQColor(background.GetColor()));
    } else if (background.GetKind() == TCardBackImage::KindPicture && background.GetIllust()) {
        drawIllust(painter, *background.GetIllust(), box);
    }
}

void TBackDialog::repaintPreviews()
{
    m_rightPreview->update();
    m_wrongPreview->update();
}

void TBackDialog::useBackToggled(bool checked)
{
    // Ticking the box clears both sides at once; unticking brings nothing back.
    if (!checked)
        return;
    m_front.Clear();
    m_back.Clear();
    repaintPreviews();
}

// Gives one side the current colour m_color, so callers must set that first. The side returns to
// the landscape shape because a plain colour has no orientation of its own.
void TBackDialog::applyColor(bool back)
{
    (back ? m_back : m_front).SetColor(m_color);
    (back ? m_backPortrait : m_frontPortrait) = false;
    repaintPreviews();
    m_basePanel->update();
}

void TBackDialog::sampleClicked(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        applyColor(false);
    else if (event->button() == Qt::RightButton && m_twoSided)
        applyColor(true);
}

void TBackDialog::swatchClicked(int index, QMouseEvent* event)
{
    const bool back = event->button() == Qt::RightButton;
    // Refused clicks leave before m_color changes, so a right click on a one-sided sheet does not
    // alter the sample either.
    if ((event->button() != Qt::LeftButton && !back) || (back && !m_twoSided))
        return;
    m_color = SwatchColors[size_t(index)];
    applyColor(back);
    m_sample->update();
}

void TBackDialog::paletteClicked()
{
    // The custom colours are written back only when the dialog is left with OK.
    const QString path = CustomColorFilePath();
    // The saved custom colours are read afresh each time and handed to the colour dialog together
    // with the current colour. Cancelling returns before anything is stored.
    UserPrompts::CustomColors colors = CustomColorFile::load(path);
    const std::optional<quint32> chosen = UserPrompts::instance().colorDialog(m_color, colors);
    if (!chosen)
        return;
    // The chosen colour goes to the sample only; a card side receives it when the sample is
    // clicked.
    m_color = *chosen;
    m_sample->update();
    CustomColorFile::save(path, colors);
    m_rightPreview->update();
}

void TBackDialog::ApplyToSheet()
{
    // Only the first card of each side is compared and addressed here. A side that sameBackground
    // finds unchanged is skipped, so ChangeBackImage is not called for it.
    if (!m_sheet)
        return;
    if (!m_sheet->FrontCards().empty()) {
        TCardObject& card = *m_sheet->FrontCards().front();
        if (!sameBackground(card.GetBackImage(), m_front))
            card.ChangeBackImage(&m_front);
    }
    if (m_twoSided) {
        // m_twoSided dates from the constructor, so the sheet must keep its back cards for as long
        // as the dialog is open.
        TCardObject& card = *m_sheet->BackCards().front();
        if (!sameBackground(card.GetBackImage(), m_back))
            card.ChangeBackImage(&m_back);
    }
}

bool ShowBackDialog(TSheetObject* sheet, const QString& designFolder)
{
    TBackDialog dialog(sheet, designFolder, QApplication::activeWindow());
    // True means that OK was pressed and ApplyToSheet ran through; cancelling or closing the
    // window gives false and leaves the sheet as it was.
    return dialog.exec() == QDialog::Accepted;
}
