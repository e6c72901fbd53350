/*
 * Pins down the byte streams and the code page 932 conversion. The stream tests follow one
 * position through reads, writes and seeks: a read that cannot be satisfied in full throws and
 * leaves the position where it was. The code page tests go from bytes to text and back, including
 * input with no counterpart on the other side, and step through text by character rather than by
 * byte.
 */
#include <gtest/gtest.h>

#include "platform/ByteStream.h"
#include "platform/Cp932.h"
#include "support/TestSupport.h"

#include <QFile>

using testsupport::bytes;

TEST(MemoryStream, ExactReadsThrowAtEndAndKeepPosition)
{
    MemoryStream s(bytes({1, 2, 3}));
    char buf[4] = {};
    s.read(buf, 2);
    EXPECT_EQ(s.position(), 2);
    // One byte is left and two are asked for: the read fails as a whole instead of giving the one.
    EXPECT_THROW(s.read(buf, 2), EReadError);
    EXPECT_EQ(s.position(), 2);
    EXPECT_EQ(s.readBytes(1), bytes({3}));
    EXPECT_THROW(s.readBytes(-1), EReadError);
    EXPECT_EQ(s.remaining(), 0);
}

TEST(MemoryStream, WholeReadsAreSharedButStayIndependent)
{
    const QByteArray content = bytes({1, 2, 3, 4});
    MemoryStream s(content);
    const QByteArray all = s.readBytes(4);
    // For char pointers EXPECT_EQ compares addresses, not text, so this proves that the buffer is
    // shared.
    EXPECT_EQ(all.constData(), content.constData());  // no copy of the bytes
    EXPECT_EQ(s.position(), 4);
    EXPECT_EQ(s.remaining(), 0);
    EXPECT_THROW(s.readBytes(1), EReadError);
    // Writing to the stream afterwards leaves what was read alone.
    s.seek(0);
    // The write has to detach the stream from the shared buffer, or the array handed out above
    // would change too.
    s.write(QByteArray("x"));
    EXPECT_EQ(all, bytes({1, 2, 3, 4}));
    EXPECT_EQ(s.data(), bytes({'x', 2, 3, 4}));
    // Reads that are not the whole stream from its start are plain copies.
    s.seek(0);
    EXPECT_EQ(s.readBytes(3), bytes({'x', 2, 3}));
    s.seek(1);
    EXPECT_THROW(s.readBytes(4), EReadError);
    // The failed read of 4 from position 1 moved nothing, so the 3 remaining bytes can still be
    // read.
    EXPECT_EQ(s.readBytes(3), bytes({2, 3, 4}));
}

TEST(MemoryStream, WritePastEndFillsWithZeros)
{
    MemoryStream s;
    // Seeking past the end is allowed and adds nothing by itself; the write fills the gap, giving
    // 3 + 2 = 5 bytes.
    s.seek(3);
    s.write(QByteArray("ab"));
    EXPECT_EQ(s.data(), bytes({0, 0, 0, 'a', 'b'}));
    EXPECT_EQ(s.size(), 5);
    EXPECT_THROW(s.seek(-1), EStreamError);
}

TEST(FileStream, RoundTripAndOpenErrors)
{
    const QString dir = testsupport::freshDir(QStringLiteral("fs"));
    const QString path = dir + QStringLiteral("/a.bin");
    {
        // The block ends the writer's life, so the file is closed before it is opened for reading.
        FileStream out(path, FileStream::Mode::Create);
        out.write(QByteArray("hello"));
    }
    FileStream in(path, FileStream::Mode::Read);
    EXPECT_EQ(in.size(), 5);
    EXPECT_EQ(in.readBytes(5), QByteArray("hello"));
    EXPECT_THROW(in.readBytes(1), EReadError);
    try {
        FileStream missing(dir + QStringLiteral("/none"), FileStream::Mode::Read);
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.message(), dir + QStringLiteral("/noneがオープンできません"));
    }
    // A file that cannot be created, here for want of its folder, has an exception type of its
    // own.
    EXPECT_THROW(FileStream(dir + QStringLiteral("/no/such/x"), FileStream::Mode::Create), EFCreateError);
}

TEST(Cp932, DecodesAndEncodesJapanese)
{
    const QByteArray sjis = testsupport::hex("83 4a 81 5b 83 68 41");  // カード A
    EXPECT_EQ(Cp932::decode(sjis), QStringLiteral("カードA"));
    EXPECT_EQ(Cp932::encode(QStringLiteral("カードA")), sjis);
    EXPECT_EQ(Cp932::decode(testsupport::hex("b1")), QStringLiteral("ｱ"));
}

TEST(Cp932, RoundTripIsNotIdentityButBytesAreKept)
{
    // NEC and IBM duplicates decode to one character and encode to the preferred code.
    const struct { const char* stored; const char* reencoded; } cases[] = {
        {"87 90", "81 e0"},
        {"ed 40", "fa 5c"},
    };
    for (const auto& c : cases) {
        const QByteArray stored = testsupport::hex(c.stored);
        const QString text = Cp932::decode(stored);
        ASSERT_EQ(text.size(), 1);
        EXPECT_NE(text[0], QChar(0xFFFD));
        EXPECT_EQ(Cp932::encode(text), testsupport::hex(c.reencoded));
        // Cp932String keeps the original bytes, so stored text can be written back unchanged where
        // decoding and encoding would turn 87 90 into 81 e0.
        const Cp932String kept(stored);
        EXPECT_EQ(kept.bytes(), stored);
    }
}

TEST(Cp932, UndecodableAndUnencodable)
{
    // A lead byte at the end and an unassigned pair decode to U+FFFD without losing the rest.
    EXPECT_EQ(Cp932::decode(testsupport::hex("41 81")), QStringLiteral("A\uFFFD"));
    // The unassigned pair is consumed as two bytes and gives one U+FFFD; the B after it is intact.
    EXPECT_EQ(Cp932::decode(testsupport::hex("85 40 42")), QStringLiteral("\uFFFDB"));
    int bad = 0;
    // The last character is a surrogate pair in the QString but counts once: one '?' for it and
    // one for the accented letter, so bad is 2.
    EXPECT_EQ(Cp932::encode(QStringLiteral("a\u00e9b\U0001F600"), &bad), QByteArray("a?b?"));
    EXPECT_EQ(bad, 2);
}

TEST(Cp932, CharacterStepping)
{
    const QByteArray text = testsupport::hex("83 4a 41 81 5b 81");  // カ A ー lead-at-end
    // The steps go 0, 2, 3, 5, 6, which makes four characters; the lone lead byte at the end
    // counts as one, so stepping always moves on and stops at the size.
    EXPECT_EQ(Cp932::nextChar(text, 0), 2);
    EXPECT_EQ(Cp932::nextChar(text, 2), 3);
    EXPECT_EQ(Cp932::nextChar(text, 3), 5);
    EXPECT_EQ(Cp932::nextChar(text, 5), 6);
    EXPECT_EQ(Cp932::charCount(text), 4);
    // The values sit on the edges of the lead-byte ranges: 0x80 and 0xFD lie just outside, and
    // 0xA0 directly after 0x9F is no lead byte.
    EXPECT_FALSE(Cp932::isLeadByte(0x80));
    EXPECT_FALSE(Cp932::isLeadByte(0xFD));
    EXPECT_TRUE(Cp932::isLeadByte(0x81));
    EXPECT_TRUE(Cp932::isLeadByte(0xFC));
    EXPECT_TRUE(Cp932::isLeadByte(0x9F));
    EXPECT_FALSE(Cp932::isLeadByte(0xA0));
}
