#include "platform/TextLayer.h"

#include "platform/Canvas.h"
#include "platform/Cp932.h"
#include "platform/FaceNames.h"
#include "platform/SymbolFaces.h"
#include "platform/VerticalGlyphRun.h"

#include <QFont>
#include <QGlyphRun>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The metrics of a family's style that the size rules need, read once from its tables.
struct FamilyMetrics {
    QRawFont raw;           // at an arbitrary size; resized copies draw
    qreal unitsPerEm = 1000;
    qreal winAscent = 880;  // design units
    qreal winDescent = 120;
    qreal avgCharWidth = 500;
    bool coversCp932 = false;
    bool bold = false;      // the face itself is bold (else bold is synthesised)
    bool italic = false;    // the face itself is italic or oblique
};

quint16 be16(const QByteArray& t, int at)
{
    return quint16((uchar(t.at(at)) << 8) | uchar(t.at(at + 1)));
}

const FamilyMetrics& metricsOf(const QString& family, bool bold = false, bool italic = false)
{
    // One cache a thread: a raw font belongs to the font engines of the thread that made it,
    // and pictures are drawn on worker threads as well as on the GUI thread.
    thread_local QHash<QString, std::shared_ptr<FamilyMetrics>> cache;
    const QString key = family + QLatin1Char(bold ? 'B' : '-') + QLatin1Char(italic ? 'I' : '-');
    auto it = cache.find(key);
    if (it != cache.end())
        return **it;
    auto m = std::make_shared<FamilyMetrics>();
    QFont font(family);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setPixelSize(100);
    // The family's own bold and italic faces where it has them: their advances are those of
    // the styles they stand for (Arial Bold is wider than Arial).
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setItalic(italic);
    font.setStyleStrategy(QFont::NoFontMerging);
    m->raw = QRawFont::fromFont(font);
    if (m->raw.isValid() && m->raw.familyName() != family) {
        // Not the family asked for (a style it lacks may bring another): its regular face.
        font.setWeight(QFont::Normal);
        font.setItalic(false);
        m->raw = QRawFont::fromFont(font);
    }
    if (m->raw.isValid()) {
        m->bold = m->raw.weight() >= QFont::DemiBold;
        m->italic = m->raw.style() != QFont::StyleNormal;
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
    return **cache.insert(key, std::move(m));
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
    m_symbols = IsSymbolFace(request.face);
    m_family = FamilyForFace(request.face);
    const bool bold = request.weight >= 600;
    const FamilyMetrics& fm = metricsOf(m_family, bold, request.italic);
    // Styles the family has no face for are synthesised.
    m_bold[0] = bold && !fm.bold;
    m_italic[0] = request.italic && !fm.italic;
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
    m_raw[0] = fm.raw;
    if (m_raw[0].isValid())
        m_raw[0].setPixelSize(m_em);
    // A face without Japanese takes the characters it lacks from the Japanese face of its style.
    if (!fm.coversCp932) {
        const FamilyMetrics& japanese = metricsOf(JapaneseFallbackFamily(request.face), bold, request.italic);
        m_bold[1] = bold && !japanese.bold;
        m_italic[1] = request.italic && !japanese.italic;
        m_raw[1] = japanese.raw;
        if (m_raw[1].isValid())
            m_raw[1].setPixelSize(m_em);
    }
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
    if (m_symbols && length == 1) {
        // A picture of a symbol face: the character it stands for; one without stays in the
        // private-use range, where no face has a glyph, and is drawn as the face's empty box.
        const char32_t mapped = SymbolFaceCharacter(m_request.face, uchar(bytes[0]));
        g.code = mapped ? mapped : 0xF000 + uchar(bytes[0]);
    } else {
        const QString ch = Cp932::decode(bytes, length);
        if (!ch.isEmpty())
            g.code = ch.at(0).isHighSurrogate() && ch.size() > 1 ? QChar::surrogateToUcs4(ch.at(0), ch.at(1)) : ch.at(0).unicode();
    }
    if (m_raw[0].isValid()) {
        const QString ch = QString::fromUcs4(&g.code, 1);
        QList<quint32> indexes = m_raw[0].glyphIndexesForString(ch);
        if ((indexes.isEmpty() || indexes.first() == 0) && m_raw[1].isValid() && g.code > 0x7F) {
            const QList<quint32> fallback = m_raw[1].glyphIndexesForString(ch);
            if (!fallback.isEmpty() && fallback.first() != 0) {
                indexes = fallback;
                g.face = 1;
            }
        }
        if (!indexes.isEmpty()) {
            g.index = indexes.first();
            const QList<QPointF> adv = m_raw[g.face].advancesForGlyphIndexes(indexes, QRawFont::UseDesignMetrics);
            qreal sum = 0;
            for (const QPointF& a : adv)
                sum += a.x();
            g.advance = saturate(std::llround(sum * m_scaleX));
        }
    }
    return *m_glyphs.insert(code, g);
}

const VerticalShaper& TextFont::shaperOf(const Glyph& glyph) const
{
    std::unique_ptr<VerticalShaper>& shaper = m_shapers[glyph.face];
    if (!shaper)
        shaper = std::make_unique<VerticalShaper>(m_raw[glyph.face]);
    return *shaper;
}

bool TextFont::standsUpright(const Glyph& glyph) const
{
    return shaperOf(glyph).standsUpright(glyph.code);
}

const VerticalGlyphRun& TextFont::verticalRunOf(quint16 key, const Glyph& glyph) const
{
    auto it = m_vertical_runs.find(key);
    if (it != m_vertical_runs.end())
        return **it;
    auto run = std::make_shared<VerticalGlyphRun>(shaperOf(glyph), QString::fromUcs4(&glyph.code, 1));
    return **m_vertical_runs.insert(key, std::move(run));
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

void TextFont::draw(QPainter& painter, QPointF origin, const QByteArray& text, const std::vector<int>* along) const
{
    if (!m_raw[0].isValid() || text.isEmpty())
        return;
    // Turned and vertical text is drawn in a frame of its own, x along the line and y down
    // across it from the cell's top-left; other text in the painter's frame from the origin,
    // leaving its transform alone (a printer's page then needs no change of state for it).
    const bool framed = m_request.escapement != 0 || m_vertical;
    const QPointF at = framed ? QPointF(0, 0) : origin;
    if (framed) {
        painter.save();
        painter.translate(origin);
        if (m_request.escapement != 0)
            painter.rotate(-m_request.escapement / 10.0);
    }
    // Each face is slanted and emboldened where it has no italic or bold face of its own.
    const auto slant = [&](quint8 face) {
        if (m_italic[face]) {
            painter.translate(0, m_ascent);
            painter.shear(-0.2, 0);
            painter.translate(0, -m_ascent);
        }
    };
    const qreal boldOffset = std::max<qreal>(1, m_em / 30);

    QList<quint32> indexes;
    QList<QPointF> points;
    quint8 face = 0;  // the font of the glyphs gathered
    const auto flush = [&] {
        if (indexes.isEmpty())
            return;
        QGlyphRun run;
        run.setRawFont(m_raw[face]);
        run.setGlyphIndexes(indexes);
        run.setPositions(points);
        if (m_italic[face] || m_scaleX != 1) {
            painter.save();
            painter.translate(at);
            slant(face);
            painter.scale(m_scaleX, 1);
            DrawGlyphRun(painter, QPointF(0, 0), run);
            if (m_bold[face])
                DrawGlyphRun(painter, QPointF(boldOffset / m_scaleX, 0), run);
            painter.restore();
        } else {
            DrawGlyphRun(painter, at, run);
            if (m_bold[face])
                DrawGlyphRun(painter, at + QPointF(boldOffset, 0), run);
        }
        indexes.clear();
        points.clear();
    };

    // Where each character starts along the line: its own offset when given, else after the
    // one before it. The underline runs from the first start to the last end.
    qint64 pen = 0;
    qint64 first = std::numeric_limits<qint64>::max(), last = std::numeric_limits<qint64>::min();
    size_t index = 0;
    for (qsizetype pos = 0; pos < text.size(); ++index) {
        const qsizetype next = Cp932::nextChar(text, pos);
        const int length = int(next - pos);
        const char* bytes = text.constData() + pos;
        const Glyph& g = glyphOf(bytes, length);
        const qint64 x = along && index < along->size() ? (*along)[index] : pen;
        first = std::min(first, x);
        last = std::max(last, x + g.advance);
        if (m_vertical && standsUpright(g)) {
            flush();
            const VerticalGlyphRun& run = verticalRunOf(codeOf(bytes, length), g);
            painter.save();
            slant(g.face);
            painter.translate(x + g.advance / 2.0, m_cell / 2.0);
            painter.rotate(-90);
            painter.scale(1, m_scaleX);
            run.draw(painter, 0, -run.length() / 2);
            if (m_bold[g.face])
                run.draw(painter, boldOffset, -run.length() / 2);
            painter.restore();
        } else {
            if (g.face != face) {
                flush();
                face = g.face;
            }
            indexes << g.index;
            points << QPointF(x / m_scaleX, m_ascent);
        }
        pen = x + g.advance;
        pos = next;
    }
    flush();

    if (m_request.underline && last > first)
        fillUnderline(painter, at + QPointF(qreal(first), 0), qreal(std::min<qint64>(last - first, TextExtentLimit)));
    if (framed)
        painter.restore();
}

void TextFont::fillUnderline(QPainter& painter, QPointF cell, qreal length) const
{
    const qreal thickness = std::max<qreal>(1, m_raw[0].lineThickness());
    const qreal y = m_ascent + std::max<qreal>(1, m_raw[0].underlinePosition());
    painter.fillRect(QRectF(cell.x(), cell.y() + y, length, thickness), painter.pen().color());
}

void TextFont::drawUnderline(QPainter& painter, QPointF origin, qreal length) const
{
    if (!m_raw[0].isValid() || !(length > 0))
        return;
    if (m_request.escapement == 0) {
        fillUnderline(painter, origin, length);
        return;
    }
    painter.save();
    painter.translate(origin);
    painter.rotate(-m_request.escapement / 10.0);
    fillUnderline(painter, QPointF(0, 0), length);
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
