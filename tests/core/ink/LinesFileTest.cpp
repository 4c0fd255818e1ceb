/*
 * Exercises the parser that turns ink file bytes into strokes, for the old layouts 3 and 5 and the
 * block layout 6, and the writer that produces layout 6. Small helpers build files field by field,
 * so expected error offsets can be worked out from the field sizes. Failure cases mostly go
 * through parseError, which turns the thrown error into a value to compare. The last group runs
 * the parser over sample files and checks stroke and point counts.
 */
#include "core/ink/LinesFile.h"
#include "core/ink/LinesWriter.h"
#include "core/util/AtomicFile.h"
#include "core/util/ProcessRunner.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace tavrin {
namespace {

using W = LinesWriter;
using Error = LinesFile::ParseError;

}  // namespace
// GoogleTest finds PrintTo by argument-dependent lookup, which does not look into unnamed
// namespaces. That is why the unnamed namespace is closed before this function and reopened after
// it.
void PrintTo(const LinesFile::ParseError& error, std::ostream* out) {
    *out << error.what();
}
namespace {

Error parseError(std::string_view bytes) {
    try {
        LinesFile::parse(bytes);
    } catch (const Error& error) {
        return error;
    }
    // ADD_FAILURE records the failure without leaving the function, so a caller that expects
    // notALinesFile still fails even though the value returned below matches.
    ADD_FAILURE() << "parsed without an error";
    return Error::notALinesFile();
}

// ---- header and version ----

TEST(LinesFileHeader, VersionIsTheDigitRunAfterThePrefix) {
    struct Case {
        std::string bytes;
        std::optional<int64_t> version;
    };
    const std::string prefix(LinesFile::headerPrefix);
    // The prefix is 32 bytes long and 11 more complete the 43-byte header: "5x" plus nine spaces
    // gives 5, and eleven digits may fill the rest. The number is not checked against the
    // supported versions here; parse does that.
    const Case cases[] = {
        {W::header(3), 3},
        {W::header(6), 6},
        {prefix + "5x" + std::string(9, ' '), 5},
        {prefix + "00000000042", 42},
        {prefix + "99999999999", 99999999999},
        {prefix + " 5" + std::string(9, ' '), std::nullopt},  // no digit right after the prefix
        {W::header(3).substr(0, 42), std::nullopt},
        {"reMarkable .lines file, versiom=5" + std::string(10, ' '), std::nullopt},
        {prefix + "5" + std::string(9, ' ') + "\xC3", std::nullopt},  // a byte above 127 in the header
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(LinesFile::version(c.bytes), c.version) << c.bytes;
}

TEST(LinesFileHeader, ParseErrorsOfTheHeader) {
    const std::string prefix(LinesFile::headerPrefix);
    EXPECT_EQ(parseError(W::header(3)), Error::truncated(43));
    EXPECT_EQ(parseError(W::header(5)), Error::truncated(43));
    EXPECT_EQ(parseError(W::header(4)), Error::unsupportedVersion(4));
    EXPECT_EQ(parseError(prefix + "99999999999"), Error::unsupportedVersion(99999999999));
    EXPECT_EQ(parseError(W::header(3).substr(0, 42)), Error::notALinesFile());
    EXPECT_EQ(parseError(prefix + "x" + std::string(10, ' ')), Error::notALinesFile());
    EXPECT_EQ(parseError(prefix + "3" + std::string(9, ' ') + "\x80"), Error::notALinesFile());
}

TEST(LinesFileHeader, ErrorsDescribeTheirCaseAndValues) {
    EXPECT_STREQ(Error::truncated(43).what(), "truncated(at: 43)");
    EXPECT_STREQ(Error::unsupportedVersion(4).what(), "unsupportedVersion(4)");
    EXPECT_STREQ(Error::malformed("varuint overflow").what(), "malformed(\"varuint overflow\")");
    EXPECT_STREQ(Error::notALinesFile().what(), "notALinesFile");
    EXPECT_NE(Error::malformed("a"), Error::malformed("b"));
}

TEST(Tool, PenNumbersMapByTheTable) {
    // The position in the array is the pen number: 0 is brush, 21 is calligraphy. Several numbers
    // share a tool (pencil is 1, 7, 13 and 14), so penNumber has to settle on one of them, and the
    // last loop checks that it maps back to the same tool.
    const Tool expected[] = {Tool::brush,       Tool::pencil,     Tool::ballpoint, Tool::marker,      Tool::fineliner,
                             Tool::highlighter, Tool::eraser,     Tool::pencil,    Tool::eraseArea,   Tool::other,
                             Tool::other,       Tool::other,      Tool::brush,     Tool::pencil,      Tool::pencil,
                             Tool::ballpoint,   Tool::marker,     Tool::fineliner, Tool::highlighter, Tool::other,
                             Tool::other,       Tool::calligraphy};
    for (uint32_t id = 0; id < 22; ++id) EXPECT_EQ(toolFromId(id), expected[id]) << id;
    for (uint32_t id : {22u, 23u, 1000u, 0xFFFFFFFFu}) EXPECT_EQ(toolFromId(id), Tool::other) << id;
    for (Tool tool : {Tool::fineliner, Tool::ballpoint, Tool::pencil, Tool::marker, Tool::brush, Tool::calligraphy,
                      Tool::highlighter, Tool::eraser, Tool::eraseArea, Tool::other}) {
        EXPECT_EQ(toolFromId(LinesWriter::penNumber(tool)), tool) << toolName(tool);
    }
}

// ---- versions 3 and 5 ----

std::string point24(float x, float y, float width) {
    // Of the six floats, x, y and the fifth, the width, reach the stroke. The others get the
    // distinct values 11, 12 and 13, so a read from the wrong offset shows up.
    return W::f32(x) + W::f32(y) + W::f32(11) + W::f32(12) + W::f32(width) + W::f32(13);
}

// One layer, one line of the given pen and colour, and `points` 24-byte points.
std::string oldFile(int version, uint32_t pen, uint32_t colour, const std::string& points, uint32_t count) {
    // A version 5 line has one more 4-byte field than version 3, giving 24 bytes before the points
    // instead of 20. The fields filled with 7, 8 and 9 do not reach the stroke.
    std::string file =
        W::header(version) + W::u32(1) + W::u32(1) + W::u32(pen) + W::u32(colour) + W::u32(7) + W::u32(8);
    if (version == 5) file += W::u32(9);
    return file + W::u32(count) + points;
}

TEST(LinesFileV3V5, ReadsLinesOfPoints) {
    const std::string points = point24(10.5f, 20.25f, 3) + point24(-4, 1e6f, 0.5f);
    const Stroke expected{Tool::ballpoint, 0, {{10.5f, 20.25f, 3}, {-4, 1e6f, 0.5f}}};
    for (int version : {3, 5}) {
        const PageInk ink = LinesFile::parse(oldFile(version, 2, 0, points, 2));
        ASSERT_EQ(ink.strokes.size(), 1u) << version;
        EXPECT_EQ(ink.strokes[0], expected) << version;
    }
    // Bytes after the last layer change nothing.
    EXPECT_EQ(LinesFile::parse(oldFile(5, 2, 0, points, 2) + "trailing bytes"),
              LinesFile::parse(oldFile(5, 2, 0, points, 2)));
}

TEST(LinesFileV3V5, LayersAreFlattenedInFileOrder) {
    std::string file = W::header(3) + W::u32(2);
    // Lines without points stay in the result as empty strokes, and a pen number beyond the table
    // gives Tool::other while the colour 7 is kept.
    file += W::u32(1) + W::u32(22) + W::u32(7) + W::u32(0) + W::u32(0) + W::u32(0);  // layer 1: an empty line of pen 22
    file += W::u32(2);                                                               // layer 2: two lines
    file += W::u32(5) + W::u32(3) + W::u32(0) + W::u32(0) + W::u32(1) + point24(1, 2, 3);
    file += W::u32(6) + W::u32(0) + W::u32(0) + W::u32(0) + W::u32(0);
    const PageInk ink = LinesFile::parse(file);
    ASSERT_EQ(ink.strokes.size(), 3u);
    EXPECT_EQ(ink.strokes[0], (Stroke{Tool::other, 7, {}}));
    EXPECT_EQ(ink.strokes[1], (Stroke{Tool::highlighter, 3, {{1, 2, 3}}}));
    EXPECT_EQ(ink.strokes[2], (Stroke{Tool::eraser, 0, {}}));
}

TEST(LinesFileV3V5, TruncationsReportWhereTheReadBegan) {
    const std::string full = oldFile(5, 2, 0, point24(1, 2, 3), 1);
    const int64_t pointsAt = 43 + 4 + 4 + 24;
    struct Case {
        size_t keep;
        int64_t at;
    };
    // A truncation names the start of the read that failed, not the end of the file. With 50
    // bytes, the line count starting at 47 is one byte short, so the error says 47. The points are
    // checked as one run: with 23 of their 24 bytes present, the error names 75, where they begin.
    const Case cases[] = {
        {45, 43}, {47, 47}, {50, 47}, {52, 51}, {pointsAt - 2, pointsAt - 4}, {pointsAt + 23, pointsAt}};
    for (const auto& c : cases) EXPECT_EQ(parseError(full.substr(0, c.keep)), Error::truncated(c.at)) << c.keep;

    // A declared count beyond the bytes left fails before anything is reserved.
    EXPECT_EQ(parseError(oldFile(3, 2, 0, std::string(2000, '\0'), 100)), Error::truncated(43 + 4 + 4 + 20));
    EXPECT_EQ(parseError(oldFile(3, 2, 0, "", 0xFFFFFFFF)), Error::truncated(43 + 4 + 4 + 20));
    // Billions of declared layers and lines cost nothing beyond the bytes present.
    EXPECT_EQ(parseError(W::header(3) + W::u32(0xFFFFFFFF) + W::u32(0)), Error::truncated(51));
}

// ---- version 6 ----

std::string ids() {
    // The five tagged fields that precede the line item in a block body: four ids and a 4-byte
    // value. With these small values a tag takes one byte and an id two, so tag 2 starts 3 bytes
    // into the body.
    return W::tag(1, TagType::id) + W::id(0, 1) + W::tag(2, TagType::id) + W::id(1, 2) + W::tag(3, TagType::id) +
           W::id(0, 0) + W::tag(4, TagType::id) + W::id(0, 0) + W::tag(5, TagType::byte4) + W::u32(0);
}

// Item type 3 is the one that gives a stroke. The lengths of the item and of its points are
// computed from the strings built here, so a body that is cut afterwards declares more than it
// holds.
std::string lineBody(uint8_t itemType, uint32_t pen, uint32_t colour, const std::string& points) {
    std::string line = W::u8(itemType) + W::tag(1, TagType::byte4) + W::u32(pen) + W::tag(2, TagType::byte4) +
                       W::u32(colour) + W::tag(3, TagType::byte8) + W::f64(1) + W::tag(4, TagType::byte4) + W::f32(0) +
                       W::tag(5, TagType::length4) + W::u32(static_cast<uint32_t>(points.size())) + points;
    return ids() + W::tag(6, TagType::length4) + W::u32(static_cast<uint32_t>(line.size())) + line;
}

std::string point14(float x, float y, uint16_t width) {
    return W::f32(x) + W::f32(y) + W::u16(0) + W::u16(width) + W::u8(0) + W::u8(0);
}

TEST(LinesFileV6, ReadsLineBlocksOfBothPointLayouts) {
    // The 14-byte points store the width in quarters and x relative to a centre at 702: x -702
    // with width 10 becomes 0 and 2.5, x 0 with width 3 becomes 702 and 0.75. y is unchanged.
    const std::string two14 = point14(-702, 5, 10) + point14(0, 6, 3);
    const PageInk ink = LinesFile::parse(W::header(6) + W::block(5, 2, lineBody(3, 17, 6, two14)));
    ASSERT_EQ(ink.strokes.size(), 1u);
    EXPECT_EQ(ink.strokes[0], (Stroke{Tool::fineliner, 6, {{0, 5, 2.5f}, {702, 6, 0.75f}}}));

    // Block version 1 selects the 24-byte layout. Its width is a plain float, so 4 stays 4, but x
    // is shifted just the same, from -700 to 2.
    const PageInk wide = LinesFile::parse(W::header(6) + W::block(5, 1, lineBody(3, 2, 0, point24(-700, 9, 4))));
    EXPECT_EQ(wide.strokes.at(0), (Stroke{Tool::ballpoint, 0, {{2, 9, 4}}}));

    EXPECT_EQ(LinesFile::parse(W::header(6)), PageInk{});
    const PageInk empty = LinesFile::parse(W::header(6) + W::block(5, 2, lineBody(3, 17, 0, "")));
    EXPECT_EQ(empty.strokes.at(0).points.size(), 0u);
}

TEST(LinesFileV6, SkipsOtherBlocksAndUnusedBytes) {
    const std::string line = W::block(5, 2, lineBody(3, 15, 1, point14(0, 0, 4)));
    const std::string other = W::block(9, 1, "\xFF\xFF\xFF garbage that is never read");
    // The parser moves on by the block's declared length, not by where reading the line ended, so
    // this tail must not disturb the line after it.
    const std::string padded = W::block(5, 2, lineBody(3, 15, 2, point14(1, 1, 4)) + "unused tail");
    const PageInk ink = LinesFile::parse(W::header(6) + line + other + padded + line);
    ASSERT_EQ(ink.strokes.size(), 3u);
    EXPECT_EQ(ink.strokes[1].color, 2u);
    EXPECT_EQ(ink.strokes[2].color, 1u);
}

TEST(LinesFileV6, LineItemsWithoutALineGiveNoStroke) {
    // Once the five leading fields are read, an item without tag 6/length4 is passed over
    // silently. Even bytes that form no tag are no error here, while a fault within the five
    // fields is one, as the next test shows.
    const std::string cases[] = {
        ids(),                                            // the body ends after step 5
        ids() + W::tag(7, TagType::length4) + W::u32(0),  // another tag follows
        ids() + "\x6D",                                   // no known tag type
        ids() + "\xFF",                                   // no varuint can be read
    };
    for (const auto& body : cases) {
        EXPECT_EQ(LinesFile::parse(W::header(6) + W::block(5, 2, body)), PageInk{}) << body.size();
    }
}

TEST(LinesFileV6, Failures) {
    const std::string header = W::header(6);
    struct Case {
        std::string file;
        Error error;
    };
    // 28 bytes would make two 14-byte points, but block version 1 wants multiples of 24.
    const std::string sevenPoints(28, '\0');
    // 140 is a proper multiple of 14, but no byte follows the length, so this case fails on the
    // bytes left and not on the divisibility.
    const std::string overflow = ids() + W::tag(6, TagType::length4) + W::u32(0) + W::u8(3) +
                                 W::tag(1, TagType::byte4) + W::u32(0) + W::tag(2, TagType::byte4) + W::u32(0) +
                                 W::tag(3, TagType::byte8) + W::f64(0) + W::tag(4, TagType::byte4) + W::u32(0) +
                                 W::tag(5, TagType::length4) + W::u32(140);
    // Offsets count from the start of the file, and the body begins at 43 + 8 = 51. Cutting the
    // body to 3 bytes leaves tag 1 complete and the next tag missing at 54; cutting it to 2 splits
    // the id, which is a truncation at 53.
    const Case cases[] = {
        {header + W::u16(3) + W::u8(0), Error::truncated(43)},
        {header + W::block(9, 1, "1234567").substr(0, 12), Error::truncated(51)},
        {header + W::block(5, 1, lineBody(3, 2, 0, sevenPoints)), Error::malformed("point data of 28 bytes")},
        {header + W::block(5, 2, overflow), Error::malformed("point data of 140 bytes")},
        {header + W::block(5, 2, lineBody(1, 2, 0, "")), Error::malformed("line block without line item")},
        {header + W::block(5, 2, W::tag(2, TagType::id) + W::id(0, 1)), Error::malformed("expected tag 1/id at 51")},
        {header + W::block(5, 2, ids().substr(0, 3)), Error::malformed("expected tag 2/id at 54")},
        {header + W::block(5, 2, ids().substr(0, 2)), Error::truncated(53)},
    };
    for (const auto& c : cases) EXPECT_EQ(parseError(c.file), c.error) << c.error.what();
    // The block walk limits the item to its own body: a line that reaches into the next block fails.
    std::string body = lineBody(3, 2, 0, point14(0, 0, 0));
    // Five bytes cut from the single point leave 9 of the declared 14. The 13 bytes of the next
    // block would cover the gap, so a failure here shows that the end of the body counts, not the
    // end of the file.
    EXPECT_EQ(parseError(header + W::block(5, 2, body.substr(0, body.size() - 5)) + W::block(9, 1, "12345")).kind(),
              Error::Kind::malformed);
}

TEST(LinesFileV6, TwoPointsOfVersionTwoWithQuarterWidths) {
    const PageInk ink =
        LinesFile::parse(W::header(6) + W::block(5, 2, lineBody(3, 4, 0, point14(0, 1, 7) + point14(2, 3, 9))));
    ASSERT_EQ(ink.strokes.at(0).points.size(), 2u);
    EXPECT_FLOAT_EQ(ink.strokes[0].points[0].width, 1.75f);
    EXPECT_FLOAT_EQ(ink.strokes[0].points[1].width, 2.25f);
    EXPECT_FLOAT_EQ(ink.strokes[0].points[1].x, 704);
}

TEST(ByteReader, Varuints) {
    // Each byte carries 7 bits, so nine bytes cover bits 0 to 62 and the tenth supplies bit 63.
    const std::string tenBytes = std::string(9, '\x80') + "\x01";
    ByteReader top(tenBytes);
    EXPECT_EQ(top.varuint(), uint64_t{1} << 63);
    EXPECT_EQ(top.offset, 10);

    // The tenth byte still announces another one. If the data ends there, the error is a
    // truncation at 10, the place of the missing byte; if an eleventh byte exists, it is an
    // overflow.
    const std::string overflow = std::string(9, '\x80') + "\x81";
    ByteReader atEnd(overflow);
    EXPECT_EQ(Error::truncated(10), [&] {
        try {
            atEnd.varuint();
        } catch (const Error& e) {
            return e;
        }
        return Error::notALinesFile();
    }());
    // A failed read leaves the offset where the number began.
    EXPECT_EQ(atEnd.offset, 0);
    const std::string longer = overflow + std::string(1, '\0');
    ByteReader more(longer);
    EXPECT_EQ(Error::malformed("varuint overflow"), [&] {
        try {
            more.varuint();
        } catch (const Error& e) {
            return e;
        }
        return Error::notALinesFile();
    }());

    for (uint64_t value : {uint64_t{0}, uint64_t{127}, uint64_t{128}, uint64_t{300}, ~uint64_t{0}}) {
        const std::string bytes = W::varuint(value);
        ByteReader reader(bytes);
        EXPECT_EQ(reader.varuint(), value);
        EXPECT_EQ(reader.remaining(), 0);
    }
}

TEST(ByteReader, TagsAndBoundedReads) {
    const std::string bytes = W::tag(6, TagType::length4) + W::u32(0x04030201);
    ByteReader reader(bytes);
    EXPECT_EQ(reader.peekTag(), (Tag{6, TagType::length4}));
    EXPECT_EQ(reader.offset, 0);
    try {
        reader.tagged(6, TagType::byte4);
        ADD_FAILURE();
    } catch (const Error& error) {
        EXPECT_EQ(error, Error::malformed("expected tag 6/byte4 at 0"));
    }
    EXPECT_TRUE(reader.tagged(6, TagType::length4));
    EXPECT_EQ(reader.u32(), 0x04030201u);
    EXPECT_THROW(reader.u8(), Error);

    // The window covers c and d, read low byte first: 0x63 and 0x64 give 0x6463. Its end holds
    // although the text goes on.
    ByteReader window(std::string_view("abcdef"), 2, 4);
    EXPECT_EQ(window.u16(), 0x6463);
    EXPECT_THROW(window.u8(), Error);
    EXPECT_EQ(window.offset, 4);
    ByteReader clamped(std::string_view("ab"), 5, 99);
    EXPECT_EQ(clamped.remaining(), 0);
}

// ---- the writer ----

TEST(LinesWriter, PagesReadBackAsWritten) {
    // The widths are multiples of a quarter, and 16383.75 is 65535 / 4, the largest value the
    // 16-bit field can hold, so the page comes back exactly.
    PageInk ink;
    ink.strokes.push_back({Tool::fineliner, 0, {{0, 0, 2}, {1404, 1872, 4.25f}, {-30.5f, 12000, 0}}});
    ink.strokes.push_back({Tool::highlighter, 3, {}});
    ink.strokes.push_back({Tool::eraseArea, 0, {{702, 936, 16383.75f}}});
    EXPECT_EQ(LinesFile::parse(LinesWriter::page(ink)), ink);
    EXPECT_EQ(LinesFile::version(LinesWriter::page(ink)), 6);

    PageInk odd;
    // Widths the field cannot hold are clamped: a negative one and NaN become 0, and 1e9 becomes
    // 16383.75.
    odd.strokes.push_back({Tool::pencil, 0, {{1, 1, -3}, {2, 2, NAN}, {3, 3, 1e9f}}});
    const PageInk back = LinesFile::parse(LinesWriter::page(odd));
    EXPECT_EQ(back.strokes.at(0).points[0].width, 0);
    EXPECT_EQ(back.strokes[0].points[1].width, 0);
    EXPECT_EQ(back.strokes[0].points[2].width, 16383.75f);
}

// ---- the shared samples ----

std::string sample(const std::string& relative) {
    return AtomicFile::readPlain(test::inkSample(relative));
}

TEST(LinesFileSamples, EveryInkFileParses) {
    size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(test::testdataDir() / "ink")) {
        if (!entry.is_regular_file() || entry.path().extension() != ".rm") continue;
        const std::string bytes = AtomicFile::readPlain(entry.path());
        EXPECT_NO_THROW(LinesFile::parse(bytes)) << entry.path();
        ++files;
    }
    EXPECT_GE(files, 40u);
    EXPECT_EQ(parseError(sample("SOURCES.md")), Error::notALinesFile());
    EXPECT_EQ(parseError(sample("lines-are-rusty/test_rm_notebook.zip")), Error::notALinesFile());
}

struct Counts {
    std::string file;
    size_t strokes;
    size_t points;
};

size_t pointCount(const PageInk& ink) {
    size_t points = 0;
    for (const auto& stroke : ink.strokes) points += stroke.points.size();
    return points;
}

TEST(LinesFileSamples, CountsMatchTheFileLayout) {
    // Version 5: 43 + 4 + 4 per layer + 24 per line + 24 per point = 446331 bytes for one layer.
    const Counts counts[] = {
        {"remarkable-lines/tests/fixtures/test_v5_math.rm", 562, 18033},
        {"remarkable-lines/tests/fixtures/test_v5_advent_of_code.rm", 139, 6240},
        {"remarkable-lines/tests/fixtures/test_v6_single_page_line.rm", 1, 46},
        {"rmscene/tests/data/Normal_A_stroke_2_layers.rm", 2, 14},
        {"rmscene/tests/data/Color_and_tool_v3.14.4.rm", 25, 1370},
        {"rmscene/tests/data/Normal_AB.rm", 0, 0},
        {"rmc/tests/rm/dot.stroke.rm", 1, 11},
    };
    for (const auto& c : counts) {
        const PageInk ink = LinesFile::parse(sample(c.file));
        EXPECT_EQ(ink.strokes.size(), c.strokes) << c.file;
        EXPECT_EQ(pointCount(ink), c.points) << c.file;
    }
    const std::string math = sample("remarkable-lines/tests/fixtures/test_v5_math.rm");
    EXPECT_EQ(math.size(), 43 + 4 + 4 + 562 * 24 + 18033 * 24 + 1u);
}

TEST(LinesFileSamples, TruncatedPages) {
    // The shared "truncated" page lacks only the byte after its last layer, which is never read.
    const std::string full = sample("remarkable-lines/tests/fixtures/test_v5_math.rm");
    EXPECT_EQ(LinesFile::parse(sample("remarkable-lines/tests/test_page.rm.902792d")), LinesFile::parse(full));
    // Cut inside the last line's points, the page fails at that line's first point.
    const size_t lastPoints = LinesFile::parse(full).strokes.back().points.size();
    // The cut takes the final byte and 10 bytes of the last point. The last run of points is then
    // too short, and the error names its start, counted back from the end of the full file.
    EXPECT_EQ(parseError(full.substr(0, full.size() - 11)),
              Error::truncated(static_cast<int64_t>(full.size() - 1 - 24 * lastPoints)));
    const std::string v6 = sample("rmscene/tests/data/Color_and_tool_v3.14.4.rm");
    // Starting at 44 keeps the 43-byte header whole, so a cut page may parse or fail but must not
    // be taken for a foreign file. An exception of another type would escape and fail the test.
    for (size_t keep = 44; keep < v6.size(); keep += 97) {
        try {
            LinesFile::parse(v6.substr(0, keep));
        } catch (const Error& error) {
            EXPECT_NE(error.kind(), Error::Kind::notALinesFile);
        }
    }
}

TEST(LinesFileSamples, ThePageInsideANotebookArchive) {
    test::TempDir dir;
    const auto result = ProcessRunner::run(
        "/usr/bin/unzip",
        {"-q", "-o", test::inkSample("lines-are-rusty/test_rm_notebook.zip").string(), "-d", dir.path().string()});
    ASSERT_EQ(result.status, 0) << result.output;
    const PageInk ink = LinesFile::parse(AtomicFile::readPlain(dir / "b46bbfdd-aeb0-42d7-9c5d-7443132bdfe3/0.rm"));
    EXPECT_GT(ink.strokes.size(), 0u);
    EXPECT_GT(pointCount(ink), ink.strokes.size());
}

}  // namespace
}  // namespace tavrin
