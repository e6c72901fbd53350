#include "platform/VerticalGlyphRun.h"

#include <QGlyphRun>
#include <QPainter>

#include <fontconfig/fontconfig.h>
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <memory>

namespace {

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

bool VerticalGlyphRun::isUpright(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF)
           || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF)
           || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F)
           || (c >= 0xFF01 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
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
        const bool upright = isUpright(codePointAt(text, start, &w));
        qsizetype end = start + w;
        while (end < text.size()) {
            int w2 = 1;
            if (isUpright(codePointAt(text, end, &w2)) != upright)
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
            painter.drawGlyphRun(QPointF(0, 0), run);
        } else {
            // Turned a quarter clockwise about the line, the glyphs' box centred on it.
            painter.save();
            painter.translate(centre - (ascent - descent) / 2, 0);
            painter.rotate(90);
            painter.drawGlyphRun(QPointF(0, 0), run);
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
