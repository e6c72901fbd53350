/*
 * Builds the version dialog from labels at fixed pixel positions and paints its picture in code
 * instead of loading one. The constructor does all the filling: it takes one memory reading,
 * formats it through the two static text functions and never reads it again, so the figures stand
 * still while the dialog is open. Showing the window adds only the centring. ShowAboutBox runs the
 * whole thing modally and returns once the dialog is closed.
 */
#include "app/AboutBox.h"

#include "base/FormScaling.h"
#include "base/FormatSettings.h"
#include "base/ProgramIdentity.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

TAboutBox::TAboutBox(QWidget* parent, std::optional<MemoryStatus> status)
    : QDialog(parent), m_image1(new QLabel(this)), m_physMem(new QLabel(this)), m_freeRes(new QLabel(this)),
      m_okButton(new QPushButton(QStringLiteral("OK"), this))
{
    setWindowTitle(QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(ClientWidth, ClientHeight);
    ScaleFormToTextsOnShow(this);

    m_image1->setObjectName(QStringLiteral("Image1"));
    m_image1->setPixmap(ProductPicture());
    m_image1->setGeometry(8, 8, PictureWidth, PictureHeight);

    auto* physCaption = new QLabel(QStringLiteral("物理メモリ量"), this);
    physCaption->setGeometry(16, 214, 90, 16);
    m_physMem->setObjectName(QStringLiteral("PhysMem"));
    m_physMem->setGeometry(110, 214, 120, 16);
    m_physMem->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* loadCaption = new QLabel(QStringLiteral("使用メモリ量"), this);
    loadCaption->setGeometry(16, 234, 90, 16);
    m_freeRes->setObjectName(QStringLiteral("FreeRes"));
    m_freeRes->setGeometry(110, 234, 120, 16);
    m_freeRes->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* version = new QLabel(QStringLiteral("Version 2.1 Build00.01"), this);
    version->setGeometry(16, 256, 200, 16);

    m_okButton->setObjectName(QStringLiteral("OKButton"));
    m_okButton->setGeometry(264, 240, 80, 28);
    m_okButton->setDefault(true);
    m_okButton->setAutoDefault(true);
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);

    // A status handed in replaces the machine's own, which is then not queried at all. Both texts
    // come from this one reading, so they belong to the same moment.
    const MemoryStatus memory = status ? *status : SystemInfo::memoryStatus();
    m_physMem->setText(PhysMemText(memory));
    m_freeRes->setText(FreeResText(memory));
}

void TAboutBox::showEvent(QShowEvent* event)
{
    // The centring waits for the show event because the window's frame size takes part in it.
    // availableGeometry leaves out the task bar, and its left and top are added because a second
    // screen need not begin at 0. A 372 by 320 frame on a 1920 by 1040 area goes to 774, 360.
    QDialog::showEvent(event);
    if (QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        const QSize size = frameGeometry().size();
        move(area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2);
    }
}

QString TAboutBox::PhysMemText(const MemoryStatus& status)
{
    // A KB is 1024 bytes here, so 8,589,934,592 bytes come out as 8,388,608.
    return FormatNumber(double(status.totalPhys / 1024), 0) + QStringLiteral(" KB");
}

QString TAboutBox::FreeResText(const MemoryStatus& status)
{
    // Only "%1" is a place marker; the lone percent sign after it stays in the text.
    return QStringLiteral("%1 %").arg(status.memoryLoad);
}

QPixmap TAboutBox::ProductPicture()
{
    // A new QImage holds undefined pixels; the gradient below covers the full rectangle, so none
    // of them remain.
    QImage image(PictureWidth, PictureHeight, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, PictureHeight);
    sky.setColorAt(0, QColor(28, 64, 140));
    sky.setColorAt(1, QColor(150, 196, 240));
    painter.fillRect(image.rect(), sky);
    // A fan of three cards, the front one bearing the product name.
    const QColor shades[] = {QColor(250, 226, 170), QColor(200, 236, 200), QColor(255, 255, 255)};
    for (int i = 0; i < 3; ++i) {
        painter.save();
        // Moving the origin first makes each card turn about its own centre, since its rectangle
        // lies around 0, 0. The angles are -14, -4 and 6 degrees, and the last card drawn lies on
        // top.
        painter.translate(170, 118);
        painter.rotate(-14 + 10 * i);
        painter.setPen(QPen(QColor(40, 40, 60), 1.5));
        painter.setBrush(shades[i]);
        painter.drawRoundedRect(QRectF(-86, -54, 172, 108), 6, 6);
        painter.restore();
    }
    painter.save();
    painter.translate(170, 118);
    // The same 6 degrees as the front card (-14 + 10 * 2), so the text runs parallel to its edges.
    painter.rotate(6);
    QFont font = painter.font();
    font.setPixelSize(26);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(28, 64, 140));
    painter.drawText(QRectF(-86, -40, 172, 40), Qt::AlignCenter, ProductName.isEmpty() ? QStringLiteral("VistrelⅡ") : ProductName);
    font.setPixelSize(12);
    font.setBold(false);
    painter.setFont(font);
    painter.setPen(QColor(60, 60, 60));
    painter.drawText(QRectF(-86, 4, 172, 24), Qt::AlignCenter, QStringLiteral("Card & Label Designer"));
    painter.restore();
    painter.end();
    return QPixmap::fromImage(image);
}

void ShowAboutBox()
{
    TAboutBox box(nullptr);
    box.exec();
}
