#include "platform/VerticalGlyphRun.h"

#include "platform/Cp932.h"

#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>

#include <fontconfig/fontconfig.h>
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>

namespace {

// Unicode's Vertical_Orientation (version 15.0) as ranges of the values other than Rotated,
// which every code point outside them has.
struct OrientationRange {
    char32_t first;
    char32_t last;
    VerticalOrientation value;
};

constexpr VerticalOrientation U = VerticalOrientation::Upright;
constexpr VerticalOrientation Tu = VerticalOrientation::TransformedUpright;
constexpr VerticalOrientation Tr = VerticalOrientation::TransformedRotated;

constexpr OrientationRange kOrientations[] = {
    {0x00A7, 0x00A7, U}, {0x00A9, 0x00A9, U}, {0x00AE, 0x00AE, U}, {0x00B1, 0x00B1, U}, {0x00BC, 0x00BE, U},
    {0x00D7, 0x00D7, U}, {0x00F7, 0x00F7, U}, {0x02EA, 0x02EB, U}, {0x1100, 0x11FF, U}, {0x1401, 0x167F, U},
    {0x18B0, 0x18FF, U}, {0x2016, 0x2016, U}, {0x2020, 0x2021, U}, {0x2030, 0x2031, U}, {0x203B, 0x203C, U},
    {0x2042, 0x2042, U}, {0x2047, 0x2049, U}, {0x2051, 0x2051, U}, {0x2065, 0x2065, U}, {0x20DD, 0x20E0, U},
    {0x20E2, 0x20E4, U}, {0x2100, 0x2101, U}, {0x2103, 0x2109, U}, {0x210F, 0x210F, U}, {0x2113, 0x2114, U},
    {0x2116, 0x2117, U}, {0x211E, 0x2123, U}, {0x2125, 0x2125, U}, {0x2127, 0x2127, U}, {0x2129, 0x2129, U},
    {0x212E, 0x212E, U}, {0x2135, 0x213F, U}, {0x2145, 0x214A, U}, {0x214C, 0x214D, U}, {0x214F, 0x2189, U},
    {0x218C, 0x218F, U}, {0x221E, 0x221E, U}, {0x2234, 0x2235, U}, {0x2300, 0x2307, U}, {0x230C, 0x231F, U},
    {0x2324, 0x2328, U}, {0x2329, 0x232A, Tr}, {0x232B, 0x232B, U}, {0x237D, 0x239A, U}, {0x23BE, 0x23CD, U},
    {0x23CF, 0x23CF, U}, {0x23D1, 0x23DB, U}, {0x23E2, 0x2422, U}, {0x2424, 0x24FF, U}, {0x25A0, 0x2619, U},
    {0x2620, 0x2767, U}, {0x2776, 0x2793, U}, {0x2B12, 0x2B2F, U}, {0x2B50, 0x2B59, U}, {0x2B97, 0x2B97, U},
    {0x2BB8, 0x2BD1, U}, {0x2BD3, 0x2BEB, U}, {0x2BF0, 0x2BFF, U}, {0x2E50, 0x2E51, U}, {0x2E80, 0x3000, U},
    {0x3001, 0x3002, Tu}, {0x3003, 0x3007, U}, {0x3008, 0x3011, Tr}, {0x3012, 0x3013, U}, {0x3014, 0x301F, Tr},
    {0x3020, 0x302F, U}, {0x3030, 0x3030, Tr}, {0x3031, 0x3040, U}, {0x3041, 0x3041, Tu}, {0x3042, 0x3042, U},
    {0x3043, 0x3043, Tu}, {0x3044, 0x3044, U}, {0x3045, 0x3045, Tu}, {0x3046, 0x3046, U}, {0x3047, 0x3047, Tu},
    {0x3048, 0x3048, U}, {0x3049, 0x3049, Tu}, {0x304A, 0x3062, U}, {0x3063, 0x3063, Tu}, {0x3064, 0x3082, U},
    {0x3083, 0x3083, Tu}, {0x3084, 0x3084, U}, {0x3085, 0x3085, Tu}, {0x3086, 0x3086, U}, {0x3087, 0x3087, Tu},
    {0x3088, 0x308D, U}, {0x308E, 0x308E, Tu}, {0x308F, 0x3094, U}, {0x3095, 0x3096, Tu}, {0x3097, 0x309A, U},
    {0x309B, 0x309C, Tu}, {0x309D, 0x309F, U}, {0x30A0, 0x30A0, Tr}, {0x30A1, 0x30A1, Tu}, {0x30A2, 0x30A2, U},
    {0x30A3, 0x30A3, Tu}, {0x30A4, 0x30A4, U}, {0x30A5, 0x30A5, Tu}, {0x30A6, 0x30A6, U}, {0x30A7, 0x30A7, Tu},
    {0x30A8, 0x30A8, U}, {0x30A9, 0x30A9, Tu}, {0x30AA, 0x30C2, U}, {0x30C3, 0x30C3, Tu}, {0x30C4, 0x30E2, U},
    {0x30E3, 0x30E3, Tu}, {0x30E4, 0x30E4, U}, {0x30E5, 0x30E5, Tu}, {0x30E6, 0x30E6, U}, {0x30E7, 0x30E7, Tu},
    {0x30E8, 0x30ED, U}, {0x30EE, 0x30EE, Tu}, {0x30EF, 0x30F4, U}, {0x30F5, 0x30F6, Tu}, {0x30F7, 0x30FB, U},
    {0x30FC, 0x30FC, Tr}, {0x30FD, 0x3126, U}, {0x3127, 0x3127, Tu}, {0x3128, 0x31EF, U}, {0x31F0, 0x31FF, Tu},
    {0x3200, 0x32FE, U}, {0x32FF, 0x3357, Tu}, {0x3358, 0x337A, U}, {0x337B, 0x337F, Tu}, {0x3380, 0xA4CF, U},
    {0xA960, 0xA97F, U}, {0xAC00, 0xD7FF, U}, {0xE000, 0xFAFF, U}, {0xFE10, 0xFE1F, U}, {0xFE30, 0xFE48, U},
    {0xFE50, 0xFE52, Tu}, {0xFE53, 0xFE57, U}, {0xFE59, 0xFE5E, Tr}, {0xFE5F, 0xFE62, U}, {0xFE67, 0xFE6F, U},
    {0xFF01, 0xFF01, Tu}, {0xFF02, 0xFF07, U}, {0xFF08, 0xFF09, Tr}, {0xFF0A, 0xFF0B, U}, {0xFF0C, 0xFF0C, Tu},
    {0xFF0E, 0xFF0E, Tu}, {0xFF0F, 0xFF19, U}, {0xFF1A, 0xFF1B, Tr}, {0xFF1F, 0xFF1F, Tu}, {0xFF20, 0xFF3A, U},
    {0xFF3B, 0xFF3B, Tr}, {0xFF3C, 0xFF3C, U}, {0xFF3D, 0xFF3D, Tr}, {0xFF3E, 0xFF3E, U}, {0xFF3F, 0xFF3F, Tr},
    {0xFF40, 0xFF5A, U}, {0xFF5B, 0xFF60, Tr}, {0xFFE0, 0xFFE2, U}, {0xFFE3, 0xFFE3, Tr}, {0xFFE4, 0xFFE7, U},
    {0xFFF0, 0xFFF8, U}, {0xFFFC, 0xFFFD, U}, {0x10980, 0x1099F, U}, {0x11580, 0x115FF, U}, {0x11A00, 0x11ABF, U},
    {0x13000, 0x1345F, U}, {0x14400, 0x1467F, U}, {0x16FE0, 0x18D7F, U}, {0x1AFF0, 0x1B2FF, U}, {0x1CF00, 0x1CFCF, U},
    {0x1D000, 0x1D1FF, U}, {0x1D2E0, 0x1D37F, U}, {0x1D800, 0x1DAAF, U}, {0x1F000, 0x1F1FF, U},
    {0x1F200, 0x1F201, Tu}, {0x1F202, 0x1F7FF, U}, {0x1F900, 0x1FAFF, U}, {0x20000, 0x2FFFD, U},
    {0x30000, 0x3FFFD, U}, {0xF0000, 0xFFFFD, U}, {0x100000, 0x10FFFD, U},
};

hb_blob_t* tableOf(hb_face_t*, hb_tag_t tag, void* data)
{
    const QRawFont* font = static_cast<const QRawFont*>(data);
    const char name[4] = {char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag)};
    // The blob keeps the table's bytes instead of a copy of them: the glyph outlines the
    // vertical origins need run to megabytes in a full Japanese font.
    auto table = std::make_unique<QByteArray>(font->fontTable(name));
    if (table->isEmpty())
        return nullptr;
    const char* bytes = table->constData();
    const auto size = unsigned(table->size());
    return hb_blob_create(bytes, size, HB_MEMORY_MODE_READONLY, table.release(),
                          [](void* owned) { delete static_cast<QByteArray*>(owned); });
}

QByteArray blobBytes(hb_blob_t* blob)
{
    unsigned length = 0;
    const char* data = hb_blob_get_data(blob, &length);
    return QByteArray(data, qsizetype(length));
}

// The face of the font's own file, mapped rather than read, when fontconfig names the file and
// its header and glyph count match the font's; null otherwise.
hb_face_t* mappedFaceOf(const QRawFont& font)
{
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return nullptr;
    const QByteArray family = font.familyName().toUtf8();
    const QByteArray style = font.styleName().toUtf8();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.constData()));
    if (!style.isEmpty())
        FcPatternAddString(pattern, FC_STYLE, reinterpret_cast<const FcChar8*>(style.constData()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return nullptr;
    FcChar8* file = nullptr;
    int index = 0;
    hb_face_t* face = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        hb_blob_t* blob = hb_blob_create_from_file_or_fail(reinterpret_cast<const char*>(file));
        if (blob) {
            face = hb_face_create(blob, unsigned(std::max(0, index)));
            hb_blob_destroy(blob);
        }
    }
    FcPatternDestroy(match);
    if (!face)
        return nullptr;
    // The match has to be the very file the font was loaded from, or glyph numbers differ.
    bool same = true;
    for (const char* tag : {"head", "maxp", "hhea"}) {
        hb_blob_t* table = hb_face_reference_table(face, hb_tag_from_string(tag, 4));
        const QByteArray mapped = blobBytes(table);
        hb_blob_destroy(table);
        if (mapped.isEmpty() || mapped != font.fontTable(tag)) {
            same = false;
            break;
        }
    }
    if (!same) {
        hb_face_destroy(face);
        return nullptr;
    }
    return face;
}

char32_t codePointAt(const QString& text, qsizetype i, int* width)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        *width = 2;
        return QChar::surrogateToUcs4(c, text.at(i + 1));
    }
    *width = 1;
    return c.unicode();
}

} // namespace

VerticalOrientation VerticalOrientationOf(char32_t c)
{
    const auto it = std::upper_bound(std::begin(kOrientations), std::end(kOrientations), c,
                                     [](char32_t v, const OrientationRange& r) { return v < r.first; });
    if (it == std::begin(kOrientations))
        return VerticalOrientation::Rotated;
    const OrientationRange& r = *(it - 1);
    return c <= r.last ? r.value : VerticalOrientation::Rotated;
}

VerticalShaper::VerticalShaper(const QRawFont& font) : m_font(std::make_unique<QRawFont>(font))
{
    m_face = mappedFaceOf(*m_font);
    if (!m_face)
        m_face = hb_face_create_for_tables(tableOf, m_font.get(), nullptr);
    m_hb = hb_font_create(m_face);
    const int scale = int(font.pixelSize() * 64);
    hb_font_set_scale(m_hb, scale, scale);
    hb_ot_font_set_funcs(m_hb);
}

VerticalShaper::~VerticalShaper()
{
    hb_font_destroy(m_hb);
    hb_face_destroy(m_face);
}

bool VerticalShaper::hasVerticalForm(char32_t c) const
{
    const auto known = m_verticalForms.constFind(c);
    if (known != m_verticalForms.constEnd())
        return *known;
    bool vertical = false;
    hb_codepoint_t nominal = 0;
    if (hb_font_get_nominal_glyph(m_hb, c, &nominal)) {
        hb_buffer_t* buffer = hb_buffer_create();
        const uint32_t text[1] = {uint32_t(c)};
        hb_buffer_add_utf32(buffer, text, 1, 0, 1);
        hb_buffer_set_direction(buffer, HB_DIRECTION_TTB);
        hb_buffer_set_script(buffer, HB_SCRIPT_HAN);
        hb_buffer_set_language(buffer, hb_language_from_string("ja", -1));
        hb_shape(m_hb, buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        vertical = count == 1 && info[0].codepoint != nominal;
        hb_buffer_destroy(buffer);
    }
    m_verticalForms.insert(c, vertical);
    return vertical;
}

namespace {

// Whether the character is one of the code page's two-byte characters: the full-width ones,
// which a vertical face sets upright whatever their orientation in other scripts.
bool fullWidthInCodePage(char32_t c)
{
    if (c < 0x80 || c > 0xFFFF || (c >= 0xFF61 && c <= 0xFF9F))
        return false;
    int unencodable = 0;
    const QByteArray bytes = Cp932::encode(QString(QChar(char16_t(c))), &unencodable);
    return unencodable == 0 && bytes.size() == 2;
}

// Dashes, dots and rules that run along the line: a vertical face draws them in their
// vertical forms; where the font has none they are turned, so they still run down the line.
bool runsAlongTheLine(char32_t c)
{
    return (c >= 0x2010 && c <= 0x2015) || c == 0x2025 || c == 0x2026 || c == 0x2225 || c == 0xFF0D
        || c == 0xFF5C || c == 0xFFE3 || (c >= 0x2500 && c <= 0x257F);
}

} // namespace

bool VerticalShaper::standsUpright(char32_t c) const
{
    switch (VerticalOrientationOf(c)) {
    case VerticalOrientation::Upright:
    case VerticalOrientation::TransformedUpright: return true;
    case VerticalOrientation::TransformedRotated: return hasVerticalForm(c);
    case VerticalOrientation::Rotated: {
        // Greek, Cyrillic, arrows and the mathematical signs of the code page are full-width
        // characters there, and stand upright in a vertical line as the system's vertical faces
        // set them; the half-width ones (Latin letters, digits, half-width katakana) are turned.
        // Asked for every character drawn, so the answer is kept.
        const auto known = m_uprightTurned.constFind(c);
        if (known != m_uprightTurned.constEnd())
            return *known;
        const bool upright = fullWidthInCodePage(c) && (!runsAlongTheLine(c) || hasVerticalForm(c));
        m_uprightTurned.insert(c, upright);
        return upright;
    }
    }
    return false;
}

VerticalGlyphRun::VerticalGlyphRun(const QRawFont& font, const QString& text)
{
    m_positions.assign(size_t(text.size()) + 1, 0);
    m_font = font;
    if (!font.isValid() || text.isEmpty())
        return;
    const VerticalShaper shaper(font);
    shape(shaper, text);
}

VerticalGlyphRun::VerticalGlyphRun(const VerticalShaper& shaper, const QString& text)
{
    m_positions.assign(size_t(text.size()) + 1, 0);
    m_font = shaper.font();
    if (!m_font.isValid() || text.isEmpty())
        return;
    shape(shaper, text);
}

void VerticalGlyphRun::shape(const VerticalShaper& shaper, const QString& text)
{
    hb_font_t* hbFont = shaper.handle();
    hb_buffer_t* buffer = hb_buffer_create();
    const std::unique_ptr<hb_buffer_t, void (*)(hb_buffer_t*)> guard(buffer, hb_buffer_destroy);
    qreal pen = 0;

    // Runs of upright and of turned characters are shaped apart: upright ones top to bottom,
    // turned ones left to right (then drawn rotated).
    qsizetype start = 0;
    while (start < text.size()) {
        int w = 1;
        const bool upright = shaper.standsUpright(codePointAt(text, start, &w));
        qsizetype end = start + w;
        while (end < text.size()) {
            int w2 = 1;
            if (shaper.standsUpright(codePointAt(text, end, &w2)) != upright)
                break;
            end += w2;
        }
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.utf16()), int(text.size()), unsigned(start),
                            int(end - start));
        hb_buffer_set_direction(buffer, upright ? HB_DIRECTION_TTB : HB_DIRECTION_LTR);
        hb_buffer_set_script(buffer, upright ? HB_SCRIPT_HAN : HB_SCRIPT_LATIN);
        hb_buffer_set_language(buffer, hb_language_from_string("ja", -1));
        hb_shape(hbFont, buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
        for (unsigned g = 0; g < count; ++g) {
            Glyph glyph;
            glyph.index = info[g].codepoint;
            glyph.cluster = int(info[g].cluster);
            glyph.upright = upright;
            glyph.top = pen;
            if (upright) {
                // The shaper's offsets already lead from the line's point to the glyph's
                // horizontal origin, the one the painter draws from (y turned downward).
                glyph.advance = -pos[g].y_advance / 64.0;
                glyph.offset = QPointF(pos[g].x_offset / 64.0, -pos[g].y_offset / 64.0);
            } else {
                glyph.advance = pos[g].x_advance / 64.0;
                glyph.offset = QPointF(pos[g].x_offset / 64.0, -pos[g].y_offset / 64.0);
            }
            pen += glyph.advance;
            m_glyphs.push_back(glyph);
        }
        start = end;
    }
    m_length = pen;

    // Text positions along the line: each position begins where the first glyph of its
    // cluster begins; positions inside a cluster share it.
    std::vector<qreal> clusterTop(size_t(text.size()) + 1, -1);
    for (const Glyph& g : m_glyphs)
        if (g.cluster >= 0 && g.cluster < text.size() && clusterTop[size_t(g.cluster)] < 0)
            clusterTop[size_t(g.cluster)] = g.top;
    qreal last = 0;
    for (size_t i = 0; i < size_t(text.size()); ++i) {
        if (clusterTop[i] >= 0)
            last = clusterTop[i];
        m_positions[i] = last;
    }
    m_positions[size_t(text.size())] = m_length;
    // A later cluster can start before an earlier one ends (reordering is not expected here),
    // so keep the table monotonic.
    for (size_t i = 1; i < m_positions.size(); ++i)
        m_positions[i] = std::max(m_positions[i], m_positions[i - 1]);
}

void VerticalGlyphRun::draw(QPainter& painter, qreal centre, qreal top, size_t first, size_t last) const
{
    last = std::min(last, m_glyphs.size());
    if (first >= last)
        return;
    const qreal ascent = m_font.ascent();
    const qreal descent = m_font.descent();
    QList<quint32> indexes;
    QList<QPointF> points;
    const auto flush = [&](bool upright) {
        if (indexes.isEmpty())
            return;
        QGlyphRun run;
        run.setRawFont(m_font);
        run.setGlyphIndexes(indexes);
        run.setPositions(points);
        if (upright) {
            DrawGlyphRun(painter, QPointF(0, 0), run);
        } else {
            // Turned a quarter clockwise about the line, the glyphs' box centred on it.
            painter.save();
            painter.translate(centre - (ascent - descent) / 2, 0);
            painter.rotate(90);
            DrawGlyphRun(painter, QPointF(0, 0), run);
            painter.restore();
        }
        indexes.clear();
        points.clear();
    };
    bool upright = m_glyphs[first].upright;
    for (size_t i = first; i < last; ++i) {
        const Glyph& g = m_glyphs[i];
        if (g.upright != upright) {
            flush(upright);
            upright = g.upright;
        }
        indexes << g.index;
        if (g.upright)
            points << QPointF(centre + g.offset.x(), top + g.top + g.offset.y());
        else
            // In the turned frame x runs down the line and y runs left.
            points << QPointF(top + g.top + g.offset.x(), g.offset.y());
    }
    flush(upright);
}

void DrawGlyphRun(QPainter& painter, const QPointF& position, const QGlyphRun& run)
{
    const QRawFont font = run.rawFont();
    const QTransform t = painter.combinedTransform();
    const qreal alongX = std::hypot(t.m11(), t.m12()), alongY = std::hypot(t.m21(), t.m22());
    const qreal larger = std::max(alongX, alongY), smaller = std::min(alongX, alongY);
    // Glyph images up to a large heading's size, and not drawn out into slivers.
    constexpr qreal largestImage = 2048, longestStretch = 64;
    const qreal em = font.pixelSize();
    if (em * larger <= largestImage && larger <= longestStretch * smaller && std::isfinite(larger)) {
        painter.drawGlyphRun(position, run);
        return;
    }
    if (!std::isfinite(larger) || smaller <= 0)
        return;
    const QList<quint32> indexes = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    QPainterPath outlines;
    for (qsizetype i = 0; i < indexes.size() && i < positions.size(); ++i)
        outlines.addPath(font.pathForGlyph(indexes[i]).translated(position + positions[i]));
    painter.fillPath(outlines, painter.pen().brush());
}
