/*
 * Shows a frameless picture window whose six strips slide into place on a timer. The constructor
 * lays out empty strips and ties the timer to the step method; starting resets the shared counter,
 * starts the timer and then cuts the title picture into the strips, once per window. Each step
 * places the strips from the counter, advances it and finally stops the timer. Waiting just runs
 * the event loop while the timer is active, so it returns at once when no slide-in is running.
 */
#include "app/SplashForm.h"

#include "base/ProgramIdentity.h"
#include "platform/TickSource.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>

TSplashForm::TSplashForm() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("SplashForm"));
    setFixedSize(ClientWidth, ClientHeight);
    // The window paints every pixel itself: no background is erased under the strips.
    setAttribute(Qt::WA_OpaquePaintEvent);
    for (int i = 0; i < StripCount; ++i) {
        auto* strip = new QLabel(this);
        strip->setObjectName(QStringLiteral("Title%1").arg(i + 1));
        strip->setGeometry(0, i * StripHeight, StripWidth, StripHeight);
        m_strips[size_t(i)] = strip;
    }
    // Without a screen the window keeps its default place. The area's own origin is added because
    // a screen need not start at 0; one 1920 wide at 0 gives x = (1920 - 339) / 2 = 790.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.left() + (area.width() - ClientWidth) / 2, area.top() + (area.height() - ClientHeight) / 2);
    }
    m_aniTimer = TickSource::instance().createTimer();
    m_aniTimer->setHandler([this] { AniTimerTimer(); });
}

TSplashForm::~TSplashForm()
{
    // The handler holds a bare this, so no step may follow once destruction has begun.
    m_aniTimer->stop();
}

bool TSplashForm::IsAnimating() const
{
    return m_aniTimer->isActive();
}

void TSplashForm::StartAnimation()
{
    m_counter = 0;
    m_aniTimer->start(StepInterval);
    // The window shows from the first step on: its picture is drawn while that step is awaited.
    if (!m_pictured) {
        const QImage picture = TitlePicture();
        for (int i = 0; i < StripCount; ++i)
            m_strips[size_t(i)]->setPixmap(
                QPixmap::fromImage(picture.copy(0, i * StripHeight, StripWidth, StripHeight)));
        m_pictured = true;
    }
}

void TSplashForm::PlayAnimation()
{
    StartAnimation();
    WaitForAnimation();
}

void TSplashForm::WaitForAnimation()
{
    // Sleeps until an event arrives instead of spinning; the loop ends after the step that stops
    // the timer.
    while (m_aniTimer->isActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TSplashForm::AniTimerTimer()
{
    // With w = 339 the counter runs 0, 20, ... 340. At 0 the strips stand at 339 and -339, just
    // outside; at 320 they stand at 19 and -19; at 340 the first branch is skipped and the second
    // puts them at 0.
    const int w = width();
    // Odd strips come in from the right, even strips from the left.
    if (w >= m_counter) {
        for (int i = 0; i < StripCount; ++i) {
            QLabel* strip = m_strips[size_t(i)];
            // The index counts from 0, so the strip named Title1 has an even index and comes from
            // the right.
            strip->move(i % 2 == 0 ? w - m_counter : m_counter - w, strip->y());
        }
    }
    if (m_counter > w) {
        for (QLabel* strip : m_strips)
            strip->move(0, strip->y());
    }
    // Shown only after the strips were moved outside, so they are not seen in their final place
    // first.
    if (m_counter == 0) {
        show();
        raise();
    }
    m_counter += StepDistance;
    // The step at 340 raises the counter to 360, above 339 + 20, so the eighteenth step is the
    // last.
    if (w + StepDistance < m_counter)
        m_aniTimer->stop();
}

void TSplashForm::paintEvent(QPaintEvent*)
{
    // What the strips do not cover yet.
    QPainter painter(this);
    painter.fillRect(rect(), QColor(8, 16, 48));
}

void TSplashForm::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    update();
}

QImage TSplashForm::TitlePicture()
{
    QImage image(StripWidth, StripHeight * StripCount, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient sky(0, 0, 0, image.height());
    sky.setColorAt(0, QColor(10, 24, 72));
    sky.setColorAt(0.6, QColor(30, 80, 170));
    sky.setColorAt(1, QColor(120, 180, 235));
    p.fillRect(image.rect(), sky);
    // Cards fanned out behind the title.
    const QColor cards[] = {QColor(255, 255, 255, 70), QColor(255, 230, 150, 90), QColor(255, 255, 255, 120)};
    for (int i = 0; i < 3; ++i) {
        p.save();
        p.translate(272 + i * 12, 80 - i * 6);
        p.rotate(-18 + i * 14);
        p.setPen(QPen(QColor(255, 255, 255, 160), 1));
        p.setBrush(cards[i]);
        p.drawRoundedRect(QRectF(-40, -25, 80, 50), 4, 4);
        p.restore();
    }
    // A rule between the strips' title and subtitle.
    p.fillRect(QRect(20, 128, 300, 2), QColor(255, 210, 90));
    QFont title(QStringLiteral("IPAPGothic"));
    title.setPixelSize(52);
    title.setBold(true);
    title.setItalic(true);
    p.setFont(title);
    p.setPen(QColor(0, 0, 0, 110));
    const QString name = ProductTitle.isEmpty() ? QStringLiteral("VistrelⅡ") : ProductTitle;
    // The dark copy, 4 pixels right and down, is drawn first and becomes the shadow of the white
    // title.
    p.drawText(QRect(24, 52, 300, 70), Qt::AlignLeft | Qt::AlignVCenter, name);
    p.setPen(Qt::white);
    p.drawText(QRect(20, 48, 300, 70), Qt::AlignLeft | Qt::AlignVCenter, name);
    QFont subtitle(QStringLiteral("IPAPGothic"));
    subtitle.setPixelSize(15);
    p.setFont(subtitle);
    p.setPen(QColor(255, 240, 200));
    p.drawText(QRect(20, 136, 300, 24), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("名刺・はがき・カード・ラベル デザイン"));
    return image;
}
