#include "platform/TextLayer.h"

#include "platform/Canvas.h"
#include "platform/Cp932.h"
#include "platform/FaceNames.h"
#include "platform/VerticalGlyphRun.h"

#include <QFont>
#include <QGlyphRun>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// The metrics of a family that the size rules need, read once from its tables.
struct FamilyMetrics {
    QRawFont raw;           // at an arbitrary size; resized copies draw
    qreal unitsPerEm = 1000;
    qreal winAscent = 880;  // design units
    qreal winDescent = 120;
    qreal avgCharWidth = 500;
    bool coversCp932 = false;
};

quint16 be16(const QByteArray& t, int at)
{
    return quint16((uchar(t.at(at)) << 8) | uchar(t.at(at + 1)));
}

const FamilyMetrics& metricsOf(const QString& family)
{
    // One cache a thread: a raw font belongs to the font engines of the thread that made it,
    // and pictures are drawn on worker threads as well as on the GUI thread.
    thread_local QHash<QString, std::shared_ptr<FamilyMetrics>> cache;
    auto it = cache.find(family);
    if (it != cache.end())
        return **it;
    auto m = std::make_shared<FamilyMetrics>();
    QFont font(family);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setPixelSize(100);
    m->raw = QRawFont::fromFont(font);
    if (m->raw.isValid()) {
        m->unitsPerEm = std::max<qreal>(1, m->raw.unitsPerEm());
        const QByteArray os2 = m->raw.fontTable("OS/2");
        if (os2.size() >= 78) {
            m->avgCharWidth = qint16(be16(os2, 2));
            m->winAscent = be16(os2, 74);
            m->winDescent = be16(os2, 76);
        } else {
            const qreal k = m->unitsPerEm / m->raw.pixelSize();
            m->winAscent = m->raw.ascent() * k;
            m->winDescent = m->raw.descent() * k;
            m->avgCharWidth = m->raw.averageCharWidth() * k;
        }
        if (m->winAscent + m->winDescent <= 0) {
            m->winAscent = m->unitsPerEm;
            m->winDescent = 0;
        }
        if (m->avgCharWidth <= 0)
            m->avgCharWidth = m->unitsPerEm / 2;
    }
    m->coversCp932 = FaceHasVertical(family);
    return **cache.insert(family, std::move(m));
}

int saturate(qint64 v)
{
    return int(std::clamp<qint64>(v, -TextExtentLimit, TextExtentLimit));
}

quint16 codeOf(const char* bytes, int length)
{
    return length == 2 ? quint16((uchar(bytes[0]) << 8) | uchar(bytes[1])) : uchar(bytes[0]);
}

} // namespace

TextFont::TextFont(const TextFontRequest& request) : m_request(request)
{
    m_vertical = request.face.startsWith(QLatin1Char('@'));
    m_family = FamilyForFace(request.face);
    m_bold = request.weight >= 600;
    const FamilyMetrics& fm = metricsOf(m_family);
    const qreal cellUnits = fm.winAscent + fm.winDescent;
    if (request.height < 0)
        m_em = -qreal(request.height);
    else if (request.height > 0)
        m_em = request.height * fm.unitsPerEm / cellUnits;
    m_em = std::clamp<qreal>(m_em, 0.01, 1e6);
    if (request.width > 0) {
        const qreal natural = fm.coversCp932 ? m_em / 2 : fm.avgCharWidth * m_em / fm.unitsPerEm;
        m_scaleX = natural > 0 ? request.width / natural : 1;
    }
    m_cell = int(std::lround(std::min<qreal>(cellUnits * m_em / fm.unitsPerEm, TextExtentLimit)));
    m_ascent = int(std::lround(std::min<qreal>(fm.winAscent * m_em / fm.unitsPerEm, TextExtentLimit)));
    m_raw = fm.raw;
    if (m_raw.isValid())
        m_raw.setPixelSize(m_em);
}

TextFont::~TextFont() = default;

std::shared_ptr<const TextFont> TextFont::cached(const TextFontRequest& request)
{
    // Most recent first; a drawing uses a few fonts, a fixed-frame fit a few dozen. Kept a
    // thread, as the metrics are: a font caches its glyphs as it is used.
    thread_local std::vector<std::shared_ptr<const TextFont>> recent;
    constexpr size_t Capacity = 48;
    for (size_t i = 0; i < recent.size(); ++i) {
        if (recent[i]->request() == request) {
            std::rotate(recent.begin(), recent.begin() + qsizetype(i), recent.begin() + qsizetype(i) + 1);
            return recent.front();
        }
    }
    auto font = std::make_shared<const TextFont>(request);
    recent.insert(recent.begin(), font);
    if (recent.size() > Capacity)
        recent.pop_back();
    return font;
}

const TextFont::Glyph& TextFont::glyphOf(const char* bytes, int length) const
{
    const quint16 code = codeOf(bytes, length);
    auto it = m_glyphs.find(code);
    if (it != m_glyphs.end())
        return *it;
    Glyph g;
    if (m_raw.isValid()) {
        const QString ch = Cp932::decode(bytes, length);
        g.upright = length == 2 && !ch.isEmpty() && VerticalGlyphRun::isUpright(ch.at(0).unicode());
        const QList<quint32> indexes = m_raw.glyphIndexesForString(ch);
        if (!indexes.isEmpty()) {
            g.index = indexes.first();
            const QList<QPointF> adv = m_raw.advancesForGlyphIndexes(indexes, QRawFont::UseDesignMetrics);
            qreal sum = 0;
            for (const QPointF& a : adv)
                sum += a.x();
            g.advance = saturate(std::llround(sum * m_scaleX));
        }
    }
    return *m_glyphs.insert(code, g);
}

const VerticalGlyphRun& TextFont::verticalRunOf(const char* bytes, int length) const
{
    const quint16 code = codeOf(bytes, length);
    auto it = m_vertical_runs.find(code);
    if (it != m_vertical_runs.end())
        return **it;
    if (!m_shaper)
        m_shaper = std::make_unique<VerticalShaper>(m_raw);
    auto run = std::make_shared<VerticalGlyphRun>(*m_shaper, Cp932::decode(bytes, length));
    return **m_vertical_runs.insert(code, std::move(run));
}

void TextFont::advances(const QByteArray& text, std::vector<int>& out) const
{
    out.clear();
    for (qsizetype pos = 0; pos < text.size();) {
        const qsizetype next = Cp932::nextChar(text, pos);
        out.push_back(glyphOf(text.constData() + pos, int(next - pos)).advance);
        pos = next;
    }
}

QSize TextFont::extent(const QByteArray& text) const
{
    qint64 sum = 0;
    for (qsizetype pos = 0; pos < text.size();) {
        const qsizetype next = Cp932::nextChar(text, pos);
        sum += glyphOf(text.constData() + pos, int(next - pos)).advance;
        pos = next;
    }
    return QSize(saturate(sum), m_cell);
}

void TextFont::draw(QPainter& painter, QPointF origin, const QByteArray& text) const
{
    if (!m_raw.isValid() || text.isEmpty())
        return;
    painter.save();
    painter.translate(origin);
    if (m_request.escapement != 0)
        painter.rotate(-m_request.escapement / 10.0);
    // From here x runs along the line and y down across it, from the cell's top-left.
    if (m_request.italic) {
        painter.translate(0, m_ascent);
        painter.shear(-0.2, 0);
        painter.translate(0, -m_ascent);
    }
    const qreal boldOffset = m_bold ? std::max<qreal>(1, m_em / 30) : 0;

    QList<quint32> indexes;
    QList<QPointF> points;
    const auto flush = [&] {
        if (indexes.isEmpty())
            return;
        QGlyphRun run;
        run.setRawFont(m_raw);
        run.setGlyphIndexes(indexes);
        run.setPositions(points);
        painter.save();
        painter.scale(m_scaleX, 1);
        painter.drawGlyphRun(QPointF(0, 0), run);
        if (m_bold)
            painter.drawGlyphRun(QPointF(boldOffset / m_scaleX, 0), run);
        painter.restore();
        indexes.clear();
        points.clear();
    };

    qint64 pen = 0;
    for (qsizetype pos = 0; pos < text.size();) {
        const qsizetype next = Cp932::nextChar(text, pos);
        const int length = int(next - pos);
        const char* bytes = text.constData() + pos;
        const Glyph& g = glyphOf(bytes, length);
        if (m_vertical && g.upright) {
            flush();
            const VerticalGlyphRun& run = verticalRunOf(bytes, length);
            painter.save();
            painter.translate(pen + g.advance / 2.0, m_cell / 2.0);
            painter.rotate(-90);
            painter.scale(1, m_scaleX);
            run.draw(painter, 0, -run.length() / 2);
            if (m_bold)
                run.draw(painter, boldOffset, -run.length() / 2);
            painter.restore();
        } else {
            indexes << g.index;
            points << QPointF(pen / m_scaleX, m_ascent);
        }
        pen += g.advance;
        pos = next;
    }
    flush();

    if (m_request.underline && pen > 0) {
        const qreal thickness = std::max<qreal>(1, m_raw.lineThickness());
        const qreal y = m_ascent + std::max<qreal>(1, m_raw.underlinePosition());
        painter.fillRect(QRectF(0, y, qreal(std::min<qint64>(pen, TextExtentLimit)), thickness), painter.pen().color());
    }
    painter.restore();
}

void DrawText(Canvas& canvas, const TextFont& font, int x, int y, const QByteArray& text, const DeviceRect* clip,
              ColorRef color)
{
    QPainter* painter = canvas.painter();
    if (!painter || text.isEmpty())
        return;
    painter->save();
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (clip)
        painter->setClipRect(clip->toQRect(), painter->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    painter->setPen(colorRefToQColor(color));
    painter->setRenderHint(QPainter::Antialiasing, true);
    font.draw(*painter, QPointF(x, y), text);
    painter->restore();
}
