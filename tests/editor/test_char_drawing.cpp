// Text layout on fixed advances: where each character lands (device x, y and escapement) for
// the alignments, wrapping, fixed-frame fitting, rotations and vertical writing, and what is
// left undrawn. At 25.3999 dots per inch one device unit is one millimetre.

#include "editor/CharDrawing.h"
#include "platform/Canvas.h"

#include <QImage>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace {

constexpr float Dpi = 25.3999f;

// Fixed advances: a one-byte character is half the font height wide (or the requested width),
// a two-byte one twice that; 0x7F has no width.
int fixedAdvance(const TextFontRequest& r, const QByteArray& c)
{
    if (c == "\x7F")
        return 0;
    const int half = r.width != 0 ? r.width : std::abs(r.height) / 2;
    return c.size() == 2 ? 2 * half : half;
}

struct FixedMeasurer : I_CharMeasurer {
    void selectFont(const TextFontRequest& r) override
    {
        font = r;
        requests.push_back(r);
    }
    void advances(const QByteArray& text, std::vector<int>& out) override
    {
        out.clear();
        for (qsizetype p = 0; p < text.size();) {
            const qsizetype n = Cp932::nextChar(text, p);
            out.push_back(fixedAdvance(font, text.mid(p, n - p)));
            p = n;
        }
    }
    int cellHeight() override { return std::abs(font.height); }
    TextFontRequest font;
    std::vector<TextFontRequest> requests;
};

struct Placement {
    std::string text;
    int x, y, escapement;
    friend bool operator==(const Placement&, const Placement&) = default;
};

std::ostream& operator<<(std::ostream& os, const Placement& p)
{
    return os << "{\"" << p.text << "\", " << p.x << ", " << p.y << ", " << p.escapement << "}";
}

// An underline rule: where its cell starts, its length and its direction.
struct Rule {
    int x, y, length, escapement;
    friend bool operator==(const Rule&, const Rule&) = default;
};

std::ostream& operator<<(std::ostream& os, const Rule& r)
{
    return os << "{" << r.x << ", " << r.y << ", " << r.length << ", " << r.escapement << "}";
}

struct RecordingOutput : I_CharOutput {
    void selectFont(const TextFontRequest& r, ColorRef) override
    {
        font = r;
        faces.push_back(r.face);
    }
    void textRun(const std::vector<PlacedCharacter>& run, const TRect&) override
    {
        for (const PlacedCharacter& c : run)
            placed.push_back({c.bytes.toStdString(), c.at.x(), c.at.y(), font.escapement});
        runs.push_back(int(run.size()));
    }
    void underline(int x, int y, int length, const TRect&) override { rules.push_back({x, y, length, font.escapement}); }
    TextFontRequest font;
    std::vector<QString> faces;
    std::vector<Placement> placed;
    std::vector<Rule> rules;
    std::vector<int> runs;  // the characters of each run drawn
};

struct Case {
    const char* name;
    TRect frame;
    std::vector<QByteArray> lines;
    std::function<void(TCharDrawing&)> setup;
    std::vector<Placement> expected;
    std::optional<TRect> clip = std::nullopt;  // the frame when not given
};

std::vector<Placement> run(const Case& c, RecordingOutput* out = nullptr, FixedMeasurer* m = nullptr)
{
    TCharDrawing d;
    d.FontName = QStringLiteral("X");
    d.CharHeight = 10;
    for (const QByteArray& l : c.lines)
        d.Lines.emplace_back(l);
    if (c.setup)
        c.setup(d);
    QImage image(8, 8, QImage::Format_RGB32);
    ImageCanvas canvas(image);
    FixedMeasurer localMeasurer;
    RecordingOutput localOutput;
    if (!out)
        out = &localOutput;
    if (!m)
        m = &localMeasurer;
    d.Draw(Dpi, Dpi, canvas, c.clip.value_or(c.frame), c.frame, *m, *out);
    return out->placed;
}

const std::string Ten = "\x81\x41";  // 、

TEST(CharDrawing, Placements)
{
    const TRect f40{0, 0, 40, 50};
    const std::vector<Case> cases = {
        // "、" may not start a line: the letter before it goes along when two letters fit.
        {"line start moves the last letter", {0, 0, 20, 50}, {"ABC\x81\x41"}, [](TCharDrawing& d) { d.WrapMode = true; },
         {{"A", 0, 0, 0}, {"B", 15, 0, 0}, {"C", 0, 10, 0}, {Ten, 5, 10, 0}}},
        {"line start keeps an overflowing comma", {0, 0, 8, 50}, {"A\x81\x41"}, [](TCharDrawing& d) { d.WrapMode = true; },
         {{"A", 0, 0, 0}, {Ten, 5, 0, 0}}},
        {"three pieces, two justified", {0, 0, 15, 50}, {"ABCDEFG"}, [](TCharDrawing& d) { d.WrapMode = true; },
         {{"A", 0, 0, 0}, {"B", 5, 0, 0}, {"C", 10, 0, 0}, {"D", 0, 10, 0}, {"E", 5, 10, 0}, {"F", 10, 10, 0},
          {"G", 0, 20, 0}}},
        {"a character that alone overflows is a piece", {0, 0, 3, 50}, {"AB"}, [](TCharDrawing& d) { d.WrapMode = true; },
         {{"A", 0, 0, 0}, {"B", 0, 10, 0}}},
        {"single character spread is centred", {0, 0, 100, 50}, {"A"}, [](TCharDrawing& d) { d.CharShift = csInterval; },
         {{"A", 48, 0, 0}}},
        {"right with a pitch", f40, {"AB", "AB"},
         [](TCharDrawing& d) {
             d.CharShift = csRight;
             d.CharInterval = 2;
         },
         {{"A", 28, 0, 0}, {"B", 35, 0, 0}, {"A", 28, 10, 0}, {"B", 35, 10, 0}}},
        {"middle start", {0, 0, 40, 50}, {"A", "B"},
         [](TCharDrawing& d) {
             d.CharVShift = csMiddle;
             d.LineInterval = 5;
         },
         {{"A", 0, 13, 0}, {"B", 0, 28, 0}}},
        {"bottom start", {0, 0, 40, 50}, {"A", "B"},
         [](TCharDrawing& d) {
             d.CharVShift = csBottom;
             d.LineInterval = 5;
         },
         {{"A", 0, 25, 0}, {"B", 0, 40, 0}}},
        {"an unknown start is the top", {0, 0, 40, 50}, {"A"}, [](TCharDrawing& d) { d.CharVShift = 3; }, {{"A", 0, 0, 0}}},
        // Fixed frame of "AB" and "ABCD" keeping the ratio: "ABCD" fills the width, "AB" is
        // spread in proportion but never wider apart than "ABCD".
        {"ratio fit", {0, 0, 40, 20}, {"AB", "ABCD"},
         [](TCharDrawing& d) {
             d.FixedFrame = true;
             d.ForceRatio = true;
         },
         {{"A", 0, 0, 0}, {"B", 12, 0, 0}, {"A", 0, 10, 0}, {"B", 12, 10, 0}, {"C", 23, 10, 0}, {"D", 35, 10, 0}}},
        // The widest line has one character: the others are spread without a limit.
        {"ratio fit under a single wide character", {0, 0, 40, 20}, {"\x82\xA0", "AB"},
         [](TCharDrawing& d) {
             d.FixedFrame = true;
             d.ForceRatio = true;
         },
         {{"\x82\xA0", 15, 0, 0}, {"A", 0, 10, 0}, {"B", 35, 10, 0}}},
        {"fixed frame stretches one line over the width", {0, 0, 40, 20}, {"AB"},
         [](TCharDrawing& d) { d.FixedFrame = true; }, {{"A", 0, 0, 0}, {"B", 20, 0, 0}}},
        {"fonts under two units draw nothing", f40, {"AB"}, [](TCharDrawing& d) { d.CharHeight = 1; }, {}},
        {"widths under two units draw nothing", f40, {"AB"}, [](TCharDrawing& d) { d.CharWidth = 1; }, {}},
        {"an empty frame draws nothing", {0, 0, 0, 20}, {"AB"}, nullptr, {}},
        {"lines that measure nothing in a fixed frame draw nothing", f40, {"\x7F", ""},
         [](TCharDrawing& d) { d.FixedFrame = true; }, {}},
        {"a lead byte at the end ends the line", f40, {"A\x82"}, nullptr, {{"A", 0, 0, 0}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c), c.expected) << c.name;
}

TEST(CharDrawing, RotationsAndVerticalWriting)
{
    // "AB" from the frame's corner: the second letter 5 mm along the line.
    const TRect frame{10, 20, 110, 70};
    struct Row {
        int rotation;
        bool vertical;
        Placement a, b;
        QString face;
    };
    const std::vector<Row> rows = {
        {0, false, {"A", 10, 20, 0}, {"B", 15, 20, 0}, "X"},
        {1, false, {"A", 110, 20, 2700}, {"B", 110, 25, 2700}, "X"},
        {2, false, {"A", 110, 70, 1800}, {"B", 105, 70, 1800}, "X"},
        {3, false, {"A", 10, 70, 900}, {"B", 10, 65, 900}, "X"},
        {0, true, {"A", 110, 20, 2700}, {"B", 110, 25, 2700}, "@X"},
        {3, true, {"A", 10, 20, 0}, {"B", 15, 20, 0}, "@X"},
    };
    for (const Row& r : rows) {
        RecordingOutput out;
        run({"", frame, {"AB"},
             [&](TCharDrawing& d) {
                 d.Rotation = r.rotation;
                 d.Vertical = r.vertical;
             },
             {}},
            &out);
        EXPECT_EQ(out.placed, (std::vector<Placement>{r.a, r.b})) << r.rotation << " " << r.vertical;
        ASSERT_FALSE(out.faces.empty());
        EXPECT_EQ(out.faces.back(), r.face);
    }
    // A face already named for vertical writing is drawn under its plain name, still turned.
    RecordingOutput out;
    run({"", frame, {"A"},
         [](TCharDrawing& d) {
             d.FontName = QStringLiteral("@X");
             d.Vertical = true;
         },
         {}},
        &out);
    EXPECT_EQ(out.faces.back(), QStringLiteral("X"));
    EXPECT_EQ(out.placed, (std::vector<Placement>{{"A", 110, 20, 2700}}));
}

// Each line drawn is one run of its characters (those that can show), in every layout.
TEST(CharDrawing, EachLineIsOneRun)
{
    const struct {
        const char* name;
        TRect frame;
        std::vector<QByteArray> lines;
        std::function<void(TCharDrawing&)> setup;
        std::vector<int> runs;
    } rows[] = {
        {"lines", {0, 0, 40, 50}, {"ABC", "", "DE"}, nullptr, {3, 2}},
        {"wrapped", {0, 0, 15, 50}, {"ABCDEFG"}, [](TCharDrawing& d) { d.WrapMode = true; }, {3, 3, 1}},
        {"justified", {0, 0, 40, 50}, {"ABC", "D"}, [](TCharDrawing& d) { d.CharShift = csInterval; }, {3, 1}},
        {"fixed frame", {0, 0, 40, 20}, {"AB", "ABCD"}, [](TCharDrawing& d) { d.FixedFrame = true; }, {2, 4}},
        {"ratio", {0, 0, 40, 20}, {"AB", "ABCD"},
         [](TCharDrawing& d) {
             d.FixedFrame = true;
             d.ForceRatio = true;
         },
         {2, 4}},
        {"vertical", {0, 0, 50, 40}, {"AB", "CDE"}, [](TCharDrawing& d) { d.Vertical = true; }, {2, 3}},
        {"far apart", {0, 0, 40, 50}, {"ABCDEF"}, [](TCharDrawing& d) { d.CharInterval = 1000; }, {1}},
    };
    for (const auto& r : rows) {
        RecordingOutput out;
        run({r.name, r.frame, r.lines, r.setup, {}}, &out);
        EXPECT_EQ(out.runs, r.runs) << r.name;
    }
}

TEST(CharDrawing, VerticalDashIsReplacedCharacterByCharacter)
{
    // "＝|－": the "81 7C" made by the trail byte of "＝" and "|" is no "－".
    TCharDrawing d;
    d.FontName = QStringLiteral("X");
    d.CharHeight = 10;
    d.Vertical = true;
    d.Lines.emplace_back(QByteArray("\x81\x81\x7C\x81\x7C"));
    QImage image(8, 8, QImage::Format_RGB32);
    ImageCanvas canvas(image);
    FixedMeasurer m;
    RecordingOutput out;
    d.Draw(Dpi, Dpi, canvas, {0, 0, 50, 100}, {0, 0, 50, 100}, m, out);
    ASSERT_EQ(out.placed.size(), 3u);
    EXPECT_EQ(out.placed[0].text, "\x81\x81");
    EXPECT_EQ(out.placed[1].text, "|");
    EXPECT_EQ(out.placed[2].text, "\x81\x5D");
    EXPECT_EQ(d.Lines[0].bytes(), QByteArray("\x81\x81\x7C\x81\x7C"));  // the object's text is kept
}

TEST(CharDrawing, Underlines)
{
    // "AB" of two 5 mm letters in a 40 x 50 frame: one rule under the run, spacing included,
    // cut to what the clip can show (characters reach at most 22 units from their cells here).
    struct Row {
        const char* name;
        std::function<void(TCharDrawing&)> setup;
        std::vector<Rule> expected;
        std::optional<TRect> clip = std::nullopt;
    };
    const std::vector<Row> rows = {
        {"aligned: under the text", [](TCharDrawing& d) { d.CharShift = csCenter; }, {{15, 0, 10, 0}}},
        {"justified: the whole width", [](TCharDrawing& d) { d.CharShift = csInterval; }, {{0, 0, 40, 0}}},
        {"spacing is underlined", [](TCharDrawing& d) { d.CharInterval = 3; }, {{0, 0, 13, 0}}},
        {"one rule a line", [](TCharDrawing& d) { d.Lines.emplace_back(QByteArray("A")); },
         {{0, 0, 10, 0}, {0, 10, 5, 0}}},
        {"turned with the text", [](TCharDrawing& d) { d.Rotation = 2; }, {{40, 50, 10, 1800}}},
        {"vertical", [](TCharDrawing& d) { d.Vertical = true; }, {{40, 0, 10, 2700}}},
        // 10,000 km between the letters: the rule runs from the first letter to just past
        // the clip, not across the spacing.
        {"wide spacing is cut at the clip", [](TCharDrawing& d) { d.CharInterval = 1e7f; }, {{0, 0, 62, 0}}},
        {"cut at both ends", [](TCharDrawing& d) { d.CharInterval = 1e7f; }, {{8, 0, 74, 0}}, TRect{30, 0, 60, 50}},
        {"a rule starting past the clip", [](TCharDrawing& d) { d.CharShift = csRight; }, {}, TRect{0, 0, 5, 50}},
        {"a line across past the clip", [](TCharDrawing& d) { d.LineInterval = 100; }, {}, TRect{0, 40, 40, 50}},
    };
    for (const Row& r : rows) {
        RecordingOutput out;
        run({"", {0, 0, 40, 50}, {"AB"},
             [&](TCharDrawing& d) {
                 d.Underline = true;
                 r.setup(d);
             },
             {}, r.clip},
            &out);
        EXPECT_EQ(out.rules, r.expected) << r.name;
        EXPECT_TRUE(out.font.underline) << r.name;
    }
}

TEST(CharDrawing, FarPlacementsStayInRangeAndOffClipCharactersAreSkipped)
{
    // Intervals up to the largest a stored length holds (2^31 hundredths of a millimetre) and
    // thousands of characters or lines: every position past the int range before. Only what
    // can show in the clip is drawn, each at the place it had before.
    const QByteArray longLine(5000, 'A');
    const TRect frame{0, 0, 40, 50};
    const auto interval = [](float ci, float li) {
        return [=](TCharDrawing& d) {
            d.CharInterval = ci;
            d.LineInterval = li;
        };
    };
    const std::vector<Case> cases = {
        {"far apart to the right", frame, {longLine}, interval(1e6f, 0), {{"A", 0, 0, 0}}},
        {"far apart to the left", frame, {longLine}, interval(-1e6f, 0), {{"A", 0, 0, 0}}},
        {"the largest stored interval", frame, {longLine}, interval(2.147e7f, 0), {{"A", 0, 0, 0}}},
        {"right aligned keeps the last letter", frame, {"ABC"},
         [](TCharDrawing& d) {
             d.CharInterval = 1e6f;
             d.CharShift = csRight;
         },
         {{"C", 35, 0, 0}}},
        {"letters near the clip are kept", frame, {"ABCDEF"}, interval(30, 0),
         {{"A", 0, 0, 0}, {"B", 35, 0, 0}, {"C", 70, 0, 0}}, TRect{0, 0, 50, 50}},
        {"a frame wider than an int", {-2000000000, 0, 2000000000, 50}, {"AB"}, nullptr, {}, frame},
        {"lines far apart", frame, std::vector<QByteArray>(3000, "A"), interval(0, 1e6f), {{"A", 0, 0, 0}}},
        {"lines far apart upwards", frame, std::vector<QByteArray>(3, "A"),
         [](TCharDrawing& d) {
             d.LineInterval = 1e6f;
             d.CharVShift = csBottom;
         },
         {{"A", 0, 40, 0}}},
        {"turned and far apart", frame, {longLine},
         [](TCharDrawing& d) {
             d.CharInterval = -1e6f;
             d.Rotation = 3;
         },
         {{"A", 0, 50, 900}}},
        {"wrapped, one letter a line", frame, {longLine},
         [](TCharDrawing& d) {
             d.CharInterval = 1e6f;
             d.LineInterval = 1e6f;
             d.WrapMode = true;
         },
         {{"A", 18, 0, 0}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c), c.expected) << c.name;

    // At a printer's resolution as well.
    for (const bool vertical : {false, true}) {
        TCharDrawing d;
        d.FontName = QStringLiteral("X");
        d.CharHeight = 10;
        d.CharInterval = -1e6f;
        d.LineInterval = 1e6f;
        d.Vertical = vertical;
        d.Lines = {Cp932String(longLine), Cp932String(longLine)};
        QImage image(8, 8, QImage::Format_RGB32);
        ImageCanvas canvas(image);
        FixedMeasurer m;
        RecordingOutput out;
        d.Draw(600, 600, canvas, {0, 0, 1000, 1000}, {0, 0, 1000, 1000}, m, out);
        const Placement first = vertical ? Placement{"A", 1000, 0, 2700} : Placement{"A", 0, 0, 0};
        EXPECT_EQ(out.placed, std::vector<Placement>{first}) << vertical;
    }
}

TEST(CharDrawing, ScaleSearchHalvesOnUnitOver)
{
    // 10 characters of a 100 mm font measure 50000 units at 100 per mm: too wide; at 50 they fit.
    FixedMeasurer m;
    RecordingOutput out;
    run({"", {0, 0, 1000, 200}, {QByteArray(10, 'A')}, [](TCharDrawing& d) { d.CharHeight = 100; }, {}}, &out, &m);
    ASSERT_EQ(m.requests.size(), 2u);
    EXPECT_EQ(m.requests[0].height, 10000);
    EXPECT_EQ(m.requests[1].height, 5000);
    ASSERT_EQ(out.placed.size(), 10u);
    EXPECT_EQ(out.placed[1].x, 50);

    // Too wide even at one unit per millimetre: the scales 100 down to 1 are tried, nothing drawn.
    FixedMeasurer m2;
    RecordingOutput out2;
    run({"", {0, 0, 1000, 200}, {QByteArray(20000, 'A')}, nullptr, {}}, &out2, &m2);
    std::vector<int> heights;
    for (const TextFontRequest& r : m2.requests)
        heights.push_back(r.height);
    EXPECT_EQ(heights, (std::vector<int>{1000, 500, 250, 120, 60, 30, 10}));
    EXPECT_TRUE(out2.placed.empty());
}

TEST(CharDrawing, FontRequests)
{
    FixedMeasurer m;
    RecordingOutput out;
    run({"", {0, 0, 100, 50}, {"A"},
         [](TCharDrawing& d) {
             d.CharHeight = -4.125f;
             d.CharWidth = 2.375f;
             d.Bold = true;
             d.Italic = true;
             d.FontName = QStringLiteral("ＭＳ 明朝");
         },
         {}},
        &out, &m);
    ASSERT_FALSE(m.requests.empty());
    // Measuring: at 100 units per mm, halves rounded to even (-412.5 and 237.5).
    EXPECT_EQ(m.requests[0].height, -412);
    EXPECT_EQ(m.requests[0].width, 238);
    EXPECT_EQ(m.requests[0].weight, 700);
    EXPECT_TRUE(m.requests[0].italic);
    EXPECT_EQ(m.requests[0].face, QStringLiteral("ＭＳ 明朝"));
    // Drawing at one unit per mm: trunc(mm + 0.5).
    EXPECT_EQ(out.font.height, -3);
    EXPECT_EQ(out.font.width, 2);
    EXPECT_EQ(out.placed.size(), 1u);
}

} // namespace
