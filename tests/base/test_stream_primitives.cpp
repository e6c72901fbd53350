/*
 * Checks the little-endian stream helpers on in-memory data: words, integers and length-prefixed
 * strings, along with the errors for damaged input. Stream positions are checked too, since each
 * field must end where the next begins.
 */
#include <gtest/gtest.h>

#include "base/StreamPrimitives.h"
#include "support/TestSupport.h"

using testsupport::bytes;

TEST(StreamPrimitives, ReadTable)
{
    {
        MemoryStream s(bytes({0xFF, 0xFF}));
        EXPECT_EQ(ReadWord(s), 65535);
    }
    {
        MemoryStream s(bytes({0xFF, 0xFF, 0xFF, 0xFF}));
        EXPECT_EQ(ReadInteger(s), -1);
    }
    {
        MemoryStream s(bytes({0, 0, 0, 0}));
        EXPECT_TRUE(ReadString(s).isEmpty());
        EXPECT_EQ(s.position(), 4);
    }
    {
        // The text stops at the first zero byte, but all four counted bytes are consumed: 4 + 4 =
        // 8.
        MemoryStream s(bytes({4, 0, 0, 0, 'A', 'B', 0, 'C'}));
        EXPECT_EQ(ReadString(s).bytes(), QByteArray("AB"));
        EXPECT_EQ(s.position(), 8);
    }
}

TEST(StreamPrimitives, WriteTable)
{
    MemoryStream s;
    // Only the low 16 bits are written, so 0x12345 becomes 45 23.
    WriteWord(s, 0x12345);
    WriteInteger(s, -2);
    WriteString(s, Cp932String());
    WriteString(s, Cp932String::fromAscii("xy"));
    EXPECT_EQ(s.data(), bytes({0x45, 0x23, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 2, 0, 0, 0, 'x', 'y'}));
}

TEST(StreamPrimitives, ReservedWordRefusedBeforeFurtherBytes)
{
    MemoryStream s(bytes({1, 0, 7, 7}));
    try {
        ReadReservedWord(s);
        FAIL();
    } catch (const EDataFileException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("データファイルが不正です"));
    }
    // Only the word itself was consumed.
    EXPECT_EQ(s.position(), 2);
}

TEST(StreamPrimitives, DamagedLengthsAndTruncation)
{
    const QByteArray cases[] = {
        bytes({0xFF, 0xFF, 0xFF, 0xFF}),          // negative length
        bytes({0x00, 0x00, 0x00, 0x40, 'a'}),     // far more than the bytes left
        bytes({3, 0, 0, 0, 'a', 'b'}),            // one byte short
    };
    // A bad length gives the file-structure message, whether negative, huge or one too many.
    for (const QByteArray& data : cases) {
        MemoryStream s(data);
        try {
            ReadString(s);
            FAIL();
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), QStringLiteral("ファイル構造が異常です"));
        }
    }
    // Fixed-size fields cut short raise EReadError.
    MemoryStream shortWord(bytes({1}));
    EXPECT_THROW(ReadWord(shortWord), EReadError);
    MemoryStream shortInt(bytes({1, 2, 3}));
    EXPECT_THROW(ReadInteger(shortInt), EReadError);
}
