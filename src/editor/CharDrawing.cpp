/*
 * Lays out lines of CP932 text inside a frame and hands the characters, with their device
 * positions, to an output. Draw first stores the call's inputs in members that the layout methods
 * share, so one object can serve one Draw at a time. Widths are measured in a scaled font and laid
 * out in millimetres along and across the lines; the turn to the frame's rotation comes last, in
 * devicePoint. Flow drawing keeps the given character size and may wrap, while fixed-frame drawing
 * first searches for the character width that fills the frame. drawChar queues characters in
 * m_run, and flushRun passes on one line at a time.
 */
#include "editor/CharDrawing.h"

#include "base/CanvasStack.h"
#include "platform/Canvas.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr float MmPerInch = 25.3999f;
constexpr double DeviceLimit = double(1 << 29);
const QString kUnitOver = QStringLiteral("Unit Over");

// Rounds to the nearest whole number, halves to even, kept within the int range.
int roundEven(double v)
{
    // With the default rounding mode 2.5 gives 2 and 3.5 gives 4. The bounds are half the int
    // range, so a sum or difference of two results still fits.
    const double r = std::nearbyint(v);
    return int(std::clamp(r, double(std::numeric_limits<int>::min() / 2), double(std::numeric_limits<int>::max() / 2)));
}

// Tenths of a degree, counterclockwise, for a number of clockwise quarter turns: one turn gives
// 2700, a line running down the page. The directions must agree with devicePoint.
int escapementOf(int rotation)
{
    static const int table[4] = {0, 2700, 1800, 900};
    return table[rotation & 3];
}

// "－" becomes "‐" in vertical writing, character by character so that a trail byte that
// happens to be 0x81 is never taken for the start of one.
QByteArray verticalDashes(const QByteArray& line)
{
    // The replacement swaps one trail byte for another, so the length and the character boundaries
    // stay as they were.
    QByteArray out = line;
    for (qsizetype pos = 0; pos < out.size();) {
        const qsizetype next = Cp932::nextChar(out, pos);
        if (next - pos == 2 && uchar(out[pos]) == 0x81 && uchar(out[pos + 1]) == 0x7C)
            out[pos + 1] = char(0x5D);
        pos = next;
    }
    return out;
}

// Restores the canvas however the drawing ends.
struct CanvasStateGuard {
    explicit CanvasStateGuard(Canvas& canvas) : canvas(canvas) { PushCanvasState(canvas); }
    ~CanvasStateGuard() { PopCanvasState(canvas); }
    Canvas& canvas;
};

} // namespace

// advances and cellHeight read the font chosen here, so a selection has to come before either of
// them.
void PlatformCharMeasurer::selectFont(const TextFontRequest& request)
{
    m_font = TextFont::cached(request);
}

void PlatformCharMeasurer::advances(const QByteArray& text, std::vector<int>& out)
{
    m_font->advances(text, out);
}

int PlatformCharMeasurer::cellHeight()
{
    return m_font->cellHeight();
}

void CanvasCharOutput::selectFont(const TextFontRequest& request, ColorRef color)
{
    m_font = TextFont::cached(request);
    m_color = color;
}

// Balances the save() still outstanding from prepared. The painter is held by plain pointer and
// must still exist at this point.
CanvasCharOutput::~CanvasCharOutput()
{
    if (m_painter)
        m_painter->restore();
}

// Gives the canvas's painter with clip, rendering mode and pen set for text, or nullptr when the
// canvas has none. The setup is kept between calls and redone when the painter or the clip
// changes.
QPainter* CanvasCharOutput::prepared(const TRect& clip)
{
    QPainter* painter = m_canvas.painter();
    if (!painter)
        return nullptr;
    // The earlier state goes back before the new one is saved. Otherwise a second clip would be
    // intersected with the first, and the saves would pile up without matching restores.
    if (painter != m_painter || clip != m_clip) {
        if (m_painter)
            m_painter->restore();
        painter->save();
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
        // A clip already on the painter stays in force, and the text clip can just narrow it.
        painter->setClipRect(clip.toQRect(), painter->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
        painter->setRenderHint(QPainter::Antialiasing, true);
        m_painter = painter;
        m_clip = clip;
    }
    // Checked on each call, outside the block above, because selectFont can change the colour
    // while painter and clip stay the same.
    const QColor color = colorRefToQColor(m_color);
    if (painter->pen().color() != color || painter->pen().style() != Qt::SolidLine)
        painter->setPen(color);
    return painter;
}

void CanvasCharOutput::textRun(const std::vector<PlacedCharacter>& run, const TRect& clip)
{
    QPainter* painter = run.empty() ? nullptr : prepared(clip);
    if (!painter)
        return;
    // Each character's place as an offset along the line from the first one's.
    const double angle = m_font->request().escapement / 10.0 * std::numbers::pi / 180;
    // The unit vector of the line direction in device coordinates, where y grows downwards; hence
    // the minus. Escapement 2700 gives (0, 1), so a character 40 units below the first gets offset
    // 40. Rounding the offset removes the tiny error of the sine and cosine.
    const double along[2] = {std::cos(angle), -std::sin(angle)};
    const QPoint origin = run.front().at;
    QByteArray text;
    std::vector<int> offsets;
    offsets.reserve(run.size());
    for (const PlacedCharacter& c : run) {
        const double offset = double(qint64(c.at.x()) - origin.x()) * along[0] + double(qint64(c.at.y()) - origin.y()) * along[1];
        offsets.push_back(int(std::clamp(std::round(offset), -DeviceLimit, DeviceLimit)));
        text += c.bytes;
    }
    m_font->draw(*painter, QPointF(origin), text, &offsets);
}

void CanvasCharOutput::underline(int x, int y, int length, const TRect& clip)
{
    if (QPainter* painter = prepared(clip))
        m_font->drawUnderline(*painter, QPointF(x, y), length);
}

void TCharDrawing::Draw(float resX, float resY, Canvas& canvas, const TRect& clip, const TRect& frame)
{
    // Both helpers live just for this call; the overload below drops its pointers to them before
    // it returns.
    PlatformCharMeasurer measurer;
    CanvasCharOutput output(canvas);
    Draw(resX, resY, canvas, clip, frame, measurer, output);
}

void TCharDrawing::Draw(float resX, float resY, Canvas& canvas, const TRect& clip, const TRect& frame,
                        I_CharMeasurer& measurer, I_CharOutput& output)
{
    // Sizes in 64 bits: a frame may span more than an int holds at a printer's resolution.
    const qint64 frameWidth = qint64(frame.right) - frame.left, frameHeight = qint64(frame.bottom) - frame.top;
    // The negated comparisons also turn away a NaN resolution, which would pass a plain "<= 0"
    // test.
    if (frameWidth <= 0 || frameHeight <= 0 || !(resX > 0) || !(resY > 0))
        return;
    // Also true for an empty list. Past this point there is at least one line, which the divisions
    // by the line count rely on.
    if (std::all_of(Lines.begin(), Lines.end(), [](const Cp932String& l) { return l.isEmpty(); }))
        return;
    const CanvasStateGuard guard(canvas);
    m_resX = resX;
    m_resY = resY;
    m_clip = clip;
    m_frame = frame;
    m_measurer = &measurer;
    m_output = &output;
    m_rotation = Rotation & 3;
    m_text.clear();
    m_measured.clear();
    m_run.clear();
    if (Vertical) {
        // Vertical writing toggles the "@" prefix: a plain face gains it, a face that has it loses
        // it. The extra quarter turn makes lines run downwards and follow one another from right
        // to left when Rotation is 0.
        m_face = FontName.startsWith(QLatin1Char('@')) ? FontName.mid(1) : QLatin1Char('@') + FontName;
        m_rotation = (m_rotation + 1) % 4;
        for (const Cp932String& line : Lines)
            m_text.push_back(verticalDashes(line.bytes()));
    } else {
        m_face = FontName;
        for (const Cp932String& line : Lines)
            m_text.push_back(line.bytes());
    }
    // The clip in the lines' own directions, from the frame's starting corner.
    const qint64 left = qint64(clip.left) - frame.left, right = qint64(clip.right) - frame.left;
    // Distances from the right edge swap the two ends, so that the smaller still comes first. With
    // the frame's right at 500 and a clip from 100 to 450 this gives 50 and 400.
    const qint64 fromRight[2] = {qint64(frame.right) - clip.right, qint64(frame.right) - clip.left};
    const qint64 top = qint64(clip.top) - frame.top, bottom = qint64(clip.bottom) - frame.top;
    const qint64 fromBottom[2] = {qint64(frame.bottom) - clip.bottom, qint64(frame.bottom) - clip.top};
    const qint64 xs[2] = {left, right}, ys[2] = {top, bottom};
    const auto set = [](qint64* to, const qint64* from) { std::copy(from, from + 2, to); };
    // The inverse of devicePoint, case by case. If the two disagree, meetsClip compares positions
    // in one direction with limits of another and visible text disappears.
    switch (m_rotation) {
    case 0: set(m_clipAlong, xs); set(m_clipAcross, ys); break;
    case 1: set(m_clipAlong, ys); set(m_clipAcross, fromRight); break;
    case 2: set(m_clipAlong, fromRight); set(m_clipAcross, fromBottom); break;
    default: set(m_clipAlong, fromBottom); set(m_clipAcross, xs); break;
    }
    const float spanX = float(frameWidth) * MmPerInch / resX;
    const float spanY = float(frameHeight) * MmPerInch / resY;
    // After a quarter turn a line runs along the frame's height, so m_W is the length available to
    // a line and m_H the room for stacking lines, whatever the rotation.
    if (m_rotation == 1 || m_rotation == 3) {
        m_W = spanY;
        m_H = spanX;
    } else {
        m_W = spanX;
        m_H = spanY;
    }
    try {
        if (FixedFrame)
            fixedFrameDrawing();
        else
            flowDrawing();
        flushRun();
    } catch (...) {
        // The measurer and the output belong to the caller and may be gone after this call, so the
        // pointers are cleared on the failing path as well.
        m_measurer = nullptr;
        m_output = nullptr;
        throw;
    }
    m_measurer = nullptr;
    m_output = nullptr;
}

// --- fonts and measuring ---------------------------------------------------------------------

TextFontRequest TCharDrawing::request(int height, int width) const
{
    TextFontRequest r;
    r.face = m_face;
    r.height = height;
    r.width = width;
    r.weight = Bold ? 700 : 400;
    r.italic = Italic;
    r.underline = Underline;
    r.escapement = escapementOf(m_rotation);
    return r;
}

// Measuring uses m_scale font units per millimetre instead of the device's resolution, so line
// breaks and fits do not depend on the output device. At scale 100 a height of 3.5 mm asks for a
// font of 350.
void TCharDrawing::selectMeasuringFont(float h, float w)
{
    m_measurer->selectFont(request(roundEven(double(h) * m_scale), w != 0 ? roundEven(double(w) * m_scale) : 0));
}

// Selects the font that is drawn with, sized in device units, and answers false when it would be
// too small to draw. At 300 units per inch 0.1 mm comes to 1 and is refused. A width of 0 means
// that none was given and is exempt from the test.
bool TCharDrawing::makeDrawingFont(float h, float w)
{
    const int height = acrossDevice(h);
    const int width = w != 0 ? alongDevice(w) : 0;
    if (std::abs(height) < 2 || (w != 0 && width < 2))
        return false;
    // A generous bound on how far a character's ink may lie from its anchor point, used to decide
    // what can show in the clip. Height 40 and width 20 give 162. If it were too small, characters
    // at the clip's edge would vanish.
    m_reach = 2 * (qint64(std::abs(height)) + 2 * qint64(width)) + 2;
    m_output->selectFont(request(height, width), FontColor);
    return true;
}

// Splits the text into characters and stores running sums from the end: advances 10, 20, 30 give
// suffixes 60, 50, 30, 0. The extra entry in starts and suffix lets the last character be handled
// like the others. The piece keeps a pointer to the bytes, so they must stay in place while it is
// used.
void TCharDrawing::measure(const QByteArray& bytes, Piece& piece)
{
    std::vector<int> advances;
    m_measurer->advances(bytes, advances);
    piece.bytes = &bytes;
    piece.starts.clear();
    for (qsizetype pos = 0; pos < bytes.size(); pos = Cp932::nextChar(bytes, pos))
        piece.starts.push_back(pos);
    piece.starts.push_back(bytes.size());
    const size_t n = piece.starts.size() - 1;
    // Should the measurer give fewer advances than there are characters, the rest count as zero
    // width.
    advances.resize(n, 0);
    piece.suffix.assign(n + 1, 0);
    for (size_t i = n; i-- > 0;)
        piece.suffix[i] = piece.suffix[i + 1] + advances[i];
    // Callers catch this, halve m_scale and measure again, as a smaller measuring font brings the
    // same text within the limit.
    if (piece.suffix[0] >= TextExtentLimit || m_measurer->cellHeight() >= TextExtentLimit)
        throw ECharDrawingError(kUnitOver);
}

void TCharDrawing::measureLines()
{
    m_measured.assign(m_text.size(), Piece());
    for (size_t i = 0; i < m_text.size(); ++i)
        measure(m_text[i], m_measured[i]);
}

// The characters from "from" up to but not including "to". Subtracting the suffix at "to" makes
// the sums end in zero again: of advances 10, 20, 30 the first two give 30, 20, 0. The starts
// remain offsets into the whole line's bytes.
TCharDrawing::Piece TCharDrawing::sub(const Piece& p, int from, int to) const
{
    Piece s;
    s.bytes = p.bytes;
    s.starts.assign(p.starts.begin() + from, p.starts.begin() + to + 1);
    s.suffix.reserve(size_t(to - from) + 1);
    for (int i = from; i <= to; ++i)
        s.suffix.push_back(p.suffix[size_t(i)] - p.suffix[size_t(to)]);
    return s;
}

// --- device placement ------------------------------------------------------------------------

// Device distances are held within 2^29 units before they become whole numbers: far past any
// page, and sums of a few of them still fit an int. A NaN counts as nothing.
int TCharDrawing::alongDevice(float mm) const
{
    // The half turns truncation into rounding for positive distances: 10 mm at 300 units per inch
    // is 118.1, plus 0.5, cut to 118.
    const double v = double(mm) * m_resX / MmPerInch + 0.5;
    return v == v ? int(std::trunc(std::clamp(v, -DeviceLimit, DeviceLimit))) : 0;
}

int TCharDrawing::acrossDevice(float mm) const
{
    const double v = double(mm) * m_resY / MmPerInch + 0.5;
    return v == v ? int(std::trunc(std::clamp(v, -DeviceLimit, DeviceLimit))) : 0;
}

// Takes the across distance first, then the along distance. Both count from the corner where the
// first line starts: top left, top right, bottom right, bottom left for rotations 0 to 3.
QPoint TCharDrawing::devicePoint(qint64 dy, qint64 dx) const
{
    const TRect& f = m_frame;
    qint64 x = 0, y = 0;
    switch (m_rotation) {
    case 0: x = f.left + dx; y = f.top + dy; break;
    case 1: x = f.right - dy; y = f.top + dx; break;
    case 2: x = f.right - dx; y = f.bottom - dy; break;
    default: x = f.left + dy; y = f.bottom - dx; break;
    }
    // The bound is 2^30, which still fits an int even where a far-off distance is added to a frame
    // edge.
    const auto held = [](qint64 v) { return int(std::clamp<qint64>(v, -2 * qint64(DeviceLimit), 2 * qint64(DeviceLimit))); };
    return QPoint(held(x), held(y));
}

// Queues the character; nothing is drawn before flushRun.
void TCharDrawing::drawAtDevice(const QByteArray& text, int dy, int dx)
{
    m_run.push_back({text, devicePoint(dy, dx)});
}

// Has to run between two lines. textRun keeps just the distance along the line from the run's
// first character, so characters of a second line in the same run would land on the first.
void TCharDrawing::flushRun()
{
    if (m_run.empty())
        return;
    m_output->textRun(m_run, m_clip);
    m_run.clear();
}

// y and x are millimetres across and along the lines, from the starting corner.
void TCharDrawing::drawChar(const Piece& p, int i, float y, float x)
{
    const qsizetype start = p.starts[size_t(i)];
    const qsizetype end = p.starts[size_t(i) + 1];
    // A lead byte without its trail byte ends the line.
    if (end - start == 1 && Cp932::isLeadByte(uchar(p.bytes->at(start))))
        return;
    const int dy = acrossDevice(y);
    const int dx = alongDevice(x);
    // A character wholly outside the clip is not drawn: with wide spacing most of a long line
    // may lie far off the page.
    if (!meetsClip(qint64(dx) - m_reach, qint64(dx) + m_reach, qint64(dy) - m_reach, qint64(dy) + m_reach))
        return;
    drawAtDevice(p.bytes->mid(start, end - start), dy, dx);
}

void TCharDrawing::underlineRun(float y, float x, float length)
{
    // One rule under the whole run, spacing included, of which only the part that can show
    // in the clip is drawn.
    const qint64 dy = acrossDevice(y);
    const qint64 dx = alongDevice(x);
    const qint64 device = alongDevice(length);
    if (device <= 0 || !meetsClip(dx, dx + device, dy - m_reach, dy + m_reach))
        return;
    // Cut to the clip plus a margin of m_reach on both sides. A rule from 0 to 5000 with a clip
    // from 1000 to 2000 and a reach of 162 is drawn from 838 to 2162.
    const qint64 from = std::max(dx, m_clipAlong[0] - m_reach);
    const qint64 to = std::min(dx + device, m_clipAlong[1] + m_reach);
    if (to <= from)
        return;
    const QPoint at = devicePoint(dy, from);
    m_output->underline(at.x(), at.y(), int(std::min<qint64>(to - from, qint64(DeviceLimit))), m_clip);
}

// n lines have n - 1 intervals between them. Three lines of 10 mm with interval 5 take 40; in a
// height of 50 they start at 5 for the middle and at 10 for the bottom. Text taller than the frame
// gives a negative start and sticks out before it.
float TCharDrawing::startY(int n, float lineHeight) const
{
    const float total = float(n) * lineHeight + float(n - 1) * LineInterval;
    switch (CharVShift) {
    case csMiddle: return (m_H - total) / 2;
    case csBottom: return m_H - total;
    default: return 0;  // csTop, and any value outside the known ones
    }
}

// --- flow drawing ----------------------------------------------------------------------------

void TCharDrawing::flowDrawing()
{
    // The drawing font does not depend on m_scale, so it is chosen once, before the search for a
    // workable measuring scale.
    if (!makeDrawingFont(CharHeight, CharWidth))
        return;
    m_scale = 100;
    for (;;) {
        try {
            selectMeasuringFont(CharHeight, CharWidth);
            measureLines();
            break;
        } catch (const ECharDrawingError&) {
            // Tries 100, 50, 25 and so on. The measuring font must be selected again each time,
            // because its size contains the scale. At zero there is no size left to measure with
            // and nothing is drawn.
            m_scale /= 2;
            if (m_scale == 0)
                return;
        }
    }
    if (WrapMode)
        wrappedLayout();
    else
        lineLayout();
}

void TCharDrawing::lineLayout()
{
    // The height may be negative, as font requests allow; the line spacing needs its magnitude.
    const float hc = std::fabs(CharHeight);
    float y = startY(int(m_measured.size()), hc);
    for (const Piece& p : m_measured) {
        if (CharShift == csInterval)
            justifiedDrawing(p, y);
        else
            alignedDrawing(p, y);
        flushRun();
        y += hc + LineInterval;
    }
}

// Draws a line at its natural width plus CharInterval, placed by CharShift. A centred line wider
// than m_W gets a negative x and overhangs both ends equally.
void TCharDrawing::alignedDrawing(const Piece& p, float y)
{
    const int n = p.count();
    if (n == 0)
        return;
    const float total = width(p, 0) + float(n - 1) * CharInterval;
    float x = 0;
    if (CharShift == csCenter)
        x = (m_W - total) / 2;
    else if (CharShift == csRight)
        x = m_W - total;
    if (Underline)
        underlineRun(y, x, total);
    // Later characters are placed back from the end, using the suffix sums. Widths 10, 20, 30 with
    // interval 2 make a total of 64; the second character goes to 64 - 50 - 2 = 12, which is the
    // first one's width plus one interval.
    const float end = x + total;
    drawChar(p, 0, y, x);
    for (int i = 1; i < n; ++i)
        drawChar(p, i, y, end - width(p, i) - float(n - i - 1) * CharInterval);
}

void TCharDrawing::justifiedDrawing(const Piece& p, float y)
{
    const int n = p.count();
    if (n == 0)
        return;
    // A single character has no gap to widen, and the division below would be by zero, so it is
    // centred.
    if (n == 1) {
        drawChar(p, 0, y, (m_W - width(p, 0)) / 2);
        return;
    }
    if (Underline)
        underlineRun(y, 0, m_W);
    // Fills the whole line: widths 10, 20, 30 in 100 leave 40 for two gaps of 20. A line wider
    // than m_W gets a negative gap and its characters move together.
    const float gap = (m_W - width(p, 0)) / float(n - 1);
    drawChar(p, 0, y, 0);
    for (int i = 1; i < n; ++i)
        drawChar(p, i, y, m_W - width(p, i) - float(n - i - 1) * gap);
}

// Commas and full stops, single-byte or double-byte, may not begin a wrapped line. i must be a
// character of the piece, not its end.
bool TCharDrawing::lineStartForbidden(const Piece& p, int i) const
{
    const QByteArray c = p.bytes->mid(p.starts[size_t(i)], p.starts[size_t(i) + 1] - p.starts[size_t(i)]);
    return c == "," || c == "." || c == "\x81\x42" || c == "\x81\x41" || c == "\x81\x43";
}

void TCharDrawing::wrappedLayout()
{
    struct Cut {
        Piece piece;
        bool last = false;
    };
    std::vector<Cut> cuts;
    for (const Piece& para : m_measured) {
        const int n = para.count();
        if (n == 0) {
            // An empty paragraph stays as an empty line, so it still takes up height and counts in
            // startY.
            cuts.push_back({para, true});
            continue;
        }
        int a = 0;
        while (a < n) {
            // k: how many characters from a fit.
            int k = 0;
            // Taking one more character makes k + 1 of them with k intervals between, hence the k
            // in the sum.
            while (a + k < n && width(para, a, a + k + 1) + float(k) * CharInterval <= m_W)
                ++k;
            int end;
            if (a + k == n) {
                end = n;
            } else if (lineStartForbidden(para, a + k)) {
                // With two or more fitting, the last of them moves down so that it precedes the
                // mark: k = 5 ends the line after four. With fewer there is none to spare, so the
                // line takes one character beyond the fit and may exceed m_W.
                end = k >= 2 ? a + k - 1 : a + k + 1;
            } else {
                // At least one character per line, even if it is wider than the frame; otherwise
                // the loop would not advance.
                end = a + std::max(k, 1);
            }
            cuts.push_back({sub(para, a, end), end == n});
            a = end;
        }
    }
    const float hc = std::fabs(CharHeight);
    float y = startY(int(cuts.size()), hc);
    for (const Cut& c : cuts) {
        // A line that was broken off is spread over the full width whatever CharShift says; the
        // paragraph's last line follows CharShift.
        if (CharShift == csInterval || !c.last)
            justifiedDrawing(c.piece, y);
        else
            alignedDrawing(c.piece, y);
        flushRun();
        y += hc + LineInterval;
    }
}

// --- fixed-frame drawing ---------------------------------------------------------------------

void TCharDrawing::fixedFrameDrawing()
{
    // The character height follows from the frame, shared out after the line intervals; the width
    // wf is then searched until the longest line just fills m_W. Three lines in a height of 50
    // with interval 5 get 40 / 3, about 13.3 each.
    const int n = int(m_text.size());
    const float LI = LineInterval;
    const float CI = CharInterval;
    const float ch = (m_H - float(n - 1) * LI) / float(n);
    float wf = 2.5f;
    // Growth doubles the width until some line reaches the frame; lines that measure nothing
    // never do, so the doubling is capped.
    constexpr int MaxPasses = 64;

    // One pass of the line test, each line measured in the font of the moment; false when
    // the fit fails. allZero tells whether every line measured nothing.
    const auto pass = [&](bool& overflow, bool& allZero) {
        overflow = false;
        allZero = true;
        for (size_t i = 0; i < m_text.size(); ++i) {
            Piece& p = m_measured[i];
            measure(m_text[i], p);
            // The number of intervals in the line; an empty line would otherwise count as -1.
            const int k = std::max(0, p.count() - 1);
            const float tw = width(p, 0);
            if (tw > 0)
                allZero = false;
            if (float(k) * CI + tw <= m_W)
                continue;
            // The intervals alone exceed the frame, so no character width can make the line fit.
            if (float(k) * CI > m_W)
                return false;
            // Shrinks in proportion to the room left for characters. With m_W 100, four intervals
            // of 5, a measured 160 and wf 10, the new wf is 10 * 80 / 160 = 5. The narrower font
            // stays selected for the lines that follow in this pass.
            wf = wf * (m_W - float(k) * CI) / tw;
            if (!(wf > 0))
                return false;
            selectMeasuringFont(ch, wf);
            measure(m_text[i], p);
            const float tw2 = width(p, 0);
            if (!(tw2 > 0))
                return false;
            // Whole-number font sizes seldom hit the wanted width exactly; m_Q is the remaining
            // correction, applied when characters are placed. Wanted 80 but measured 82 gives
            // about 0.976.
            m_Q = (m_W - float(k) * CI) / tw2;
            overflow = true;
        }
        return true;
    };

    const auto fit = [&]() {
        // Starts over on each call, since a failed attempt at another scale leaves wf and m_Q half
        // adjusted. The first width measured is 5, as the loop doubles before it measures.
        wf = 2.5f;
        m_Q = 1;
        m_measured.assign(m_text.size(), Piece());
        bool overflow = false;
        bool allZero = false;
        int passes = 0;
        do {
            if (++passes > MaxPasses)
                return false;
            wf *= 2;
            selectMeasuringFont(ch, wf);
            if (!pass(overflow, allZero) || (!overflow && allZero))
                return false;
        } while (!overflow);
        // Shrinking for one line says nothing about lines measured before it, so passes repeat
        // until one goes through without a change. That last pass leaves m_Q as the latest shrink
        // set it.
        passes = 0;
        do {
            if (++passes > MaxPasses)
                return false;
            selectMeasuringFont(ch, wf);
            if (!pass(overflow, allZero))
                return false;
        } while (overflow);
        return true;
    };

    // The line intervals may use up the whole height, leaving none for characters.
    if (!(ch > 0))
        return;
    m_scale = 100;
    for (;;) {
        try {
            if (!fit())
                return;
            break;
        } catch (const ECharDrawingError&) {
            m_scale /= 2;
            if (m_scale == 0)
                return;
        }
    }
    try {
        // Limits the width to half the height: height 10 with a fitted width of 8 becomes 5. The
        // lines then no longer fill the frame by themselves, and ratioLayout spreads them by
        // spacing.
        if (ForceRatio && ch < 2 * wf) {
            wf = ch / 2;
            if (!makeDrawingFont(ch, wf))
                return;
            // The widths found by the fit belong to the wider font, so the lines are measured
            // again before they are laid out.
            selectMeasuringFont(ch, wf);
            measureLines();
            ratioLayout();
        } else {
            if (!makeDrawingFont(ch, wf))
                return;
            selectMeasuringFont(ch, wf);
            measureLines();
            fixedLayout();
        }
    } catch (const ECharDrawingError&) {
        // The fitted font measured within range a moment ago; nothing is drawn if not now.
    }
}

void TCharDrawing::fixedLayout()
{
    const int n = int(m_measured.size());
    const float ch = (m_H - float(n - 1) * LineInterval) / float(n);
    float y = 0, step = 0;
    if (n == 1) {
        y = (m_H - ch) / 2;
    } else {
        // Divides the height left over among the gaps, so that the last line ends at m_H. With m_H
        // 50 and three lines of 13.3 the step is about 18.3. A single line has no gap and takes
        // the branch above.
        step = ch + (m_H - float(n) * ch) / float(n - 1);
    }
    for (const Piece& p : m_measured) {
        if (CharShift == csInterval)
            fixedJustifiedDrawing(p, y);
        else
            fixedAlignedDrawing(p, y, CharInterval);
        flushRun();
        y += step;
    }
}

// Like alignedDrawing, but with widths corrected by m_Q and the interval g given by the caller,
// since ratioLayout works out one per line.
void TCharDrawing::fixedAlignedDrawing(const Piece& p, float y, float g)
{
    const int n = p.count();
    if (n == 0)
        return;
    const float c = float(n - 1) * g + width(p, 0) * m_Q;
    // end is where the line stops. With m_W 100 and a length of 60, centring gives end 80 and
    // start 20.
    float end = c;
    if (CharShift == csCenter)
        end = m_W - (m_W - c) / 2;
    else if (CharShift == csRight)
        end = m_W;
    const float x = end - c;
    if (Underline)
        underlineRun(y, x, c);
    drawChar(p, 0, y, x);
    for (int i = 1; i < n; ++i)
        drawChar(p, i, y, end - g * float(n - i - 1) - width(p, i) * m_Q);
}

// The fixed-frame form of justifiedDrawing, with m_Q applied to the widths before the gap is
// worked out.
void TCharDrawing::fixedJustifiedDrawing(const Piece& p, float y)
{
    const int n = p.count();
    if (n == 0)
        return;
    const float b = width(p, 0) * m_Q;
    if (n == 1) {
        drawChar(p, 0, y, (m_W - b) / 2);
        return;
    }
    if (Underline)
        underlineRun(y, 0, m_W);
    const float gap = (m_W - b) / float(n - 1);
    drawChar(p, 0, y, 0);
    for (int i = 1; i < n; ++i)
        drawChar(p, i, y, m_W - float(n - i - 1) * gap - width(p, i) * m_Q);
}

void TCharDrawing::ratioLayout()
{
    const int n = int(m_measured.size());
    const float ch = (m_H - float(n - 1) * LineInterval) / float(n);
    // Handled apart, because the line step below divides by n - 1.
    if (n == 1) {
        fixedJustifiedDrawing(m_measured[0], (m_H - ch) / 2);
        flushRun();
        return;
    }
    size_t widest = 0;
    for (size_t i = 1; i < m_measured.size(); ++i)
        if (width(m_measured[i], 0) > width(m_measured[widest], 0))
            widest = i;
    const float Wm = width(m_measured[widest], 0);
    const int m = m_measured[widest].count();
    // A widest line of one character has no spacing of its own to limit the others by.
    const float G = m > 1 ? (m_W - Wm) / float(m - 1) : std::numeric_limits<float>::infinity();
    const float step = ch + (m_H - float(n) * ch) / float(n - 1);
    float y = 0;
    for (size_t i = 0; i < m_measured.size(); ++i) {
        const Piece& p = m_measured[i];
        if (i == widest || CharShift == csInterval) {
            fixedJustifiedDrawing(p, y);
        } else {
            const int l = p.count();
            const float wl = width(p, 0);
            float g = 0;
            // Stretches a line by the same factor as the widest one. With m_W 100 and a widest
            // line of 80, a line of 40 aims at 50; with three characters that makes gaps of 5.
            if (l > 1 && Wm > 0)
                g = (wl * m_W / Wm - wl) / float(l - 1);
            // No gap may exceed that of the widest line, so short lines with few characters are
            // not pulled apart. If the widest has nine characters over 80 of 100, G is 2.5 and a
            // gap of 5 is cut to that.
            g = std::clamp(g, 0.0f, G);
            fixedAlignedDrawing(p, y, g);
        }
        flushRun();
        y += step;
    }
}

// --- element ---------------------------------------------------------------------------------

void TDrawCharElement::drawOn(I_GraphicsContext& context)
{
    // Frame decides where the text is laid out, while box just limits what shows; changing box
    // does not move or rewrap the text.
    const TRect frame = context.toDeviceRect(Frame);
    const TRect clip = context.toDeviceRect(box);
    const TFloatPoint res = context.getResolution();
    m_drawing->Draw(res.x, res.y, context.getCanvas(), clip, frame);
}
