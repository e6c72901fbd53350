// The memory status read from meminfo texts: total, available memory and the load rounded to
// whole percent; an unreadable file falls back to the kernel's own figures.

#include "platform/SystemInfo.h"
#include "support/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// Sizes are in kB as in the text. They need 64 bits, because the test multiplies them by 1024:
// 67108864 kB is already 68719476736 bytes.
struct MeminfoCase {
    const char* name;
    const char* text;
    quint64 totalKb;
    quint64 availableKb;
    int load;
};

const MeminfoCase meminfoCases[] = {
    {"available line", "MemTotal:       16318204 kB\nMemFree:          812345 kB\nMemAvailable:   10280468 kB\n"
                       "Buffers:          100000 kB\nCached:          3000000 kB\n",
     16318204, 10280468, 37},
    {"64 GiB", "MemTotal:       67108864 kB\nMemAvailable:   33554432 kB\n", 67108864, 33554432, 50},
    {"no available line: free + buffers + cached",
     "MemTotal: 1000000 kB\nMemFree: 100000 kB\nBuffers: 50000 kB\nCached: 200000 kB\nSwapCached: 999 kB\n",
     1000000, 350000, 65},
    {"lines in any order, half rounds up", "MemAvailable: 995 kB\nMemTotal: 1000 kB\n", 1000, 995, 1},
    {"available above total is capped", "MemTotal: 1000 kB\nMemAvailable: 5000 kB\n", 1000, 1000, 0},
    {"nothing available", "MemTotal: 1000 kB\nMemAvailable: 0 kB\n", 1000, 0, 100},
    {"a damaged value line is skipped", "MemTotal: 2000 kB\nMemAvailable: x12 kB\nMemFree: 500 kB\n", 2000, 500, 75},
};

TEST(SystemInfoTest, ParsesMeminfoTexts)
{
    for (const MeminfoCase& c : meminfoCases) {
        // Names the row in a failure message, since the assertions are the same for all rows.
        SCOPED_TRACE(c.name);
        const auto status = SystemInfo::parseMeminfo(QByteArray(c.text));
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->totalPhys, c.totalKb * 1024);
        EXPECT_EQ(status->availablePhys, c.availableKb * 1024);
        EXPECT_EQ(status->memoryLoad, c.load);
    }
}

TEST(SystemInfoTest, TextsWithoutATotalAreRefused)
{
    // A total has to be present, positive and within 64 bits; the twenty-digit one exceeds the
    // largest value, about 1.8 * 10^19. A total of zero is refused too, as a load in percent of it
    // would have no meaning.
    for (const char* text : {"", "MemFree: 100 kB\n", "MemTotal: 0 kB\nMemFree: 0 kB\n", "MemTotal: -5 kB\n",
                             "MemTotal: 99999999999999999999 kB\n", "garbage\n\n:::\n"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(SystemInfo::parseMeminfo(QByteArray(text)).has_value());
    }
}

TEST(SystemInfoTest, FileIsReadAndAnUnreadableOneFallsBackToTheKernel)
{
    const QString dir = testsupport::freshDir(QStringLiteral("meminfo"));
    const QString path = dir + QStringLiteral("/meminfo");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("MemTotal:       16318204 kB\nMemAvailable:   10280468 kB\n");
    // Closing flushes the buffered text; before that the reader could find the file empty.
    file.close();
    const MemoryStatus fromFile = SystemInfo::memoryStatus(path);
    EXPECT_EQ(fromFile.totalPhys, quint64(16318204) * 1024);
    EXPECT_EQ(fromFile.memoryLoad, 37);

    // Missing and unparsable files both give the machine's real figures.
    QFile damaged(dir + QStringLiteral("/damaged"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("nothing here");
    damaged.close();
    // The machine's figures are not known in advance, so only their limits are checked: some
    // memory, no more available than there is, and a load from 0 to 100.
    for (const QString& p : {dir + QStringLiteral("/missing"), dir + QStringLiteral("/damaged")}) {
        const MemoryStatus status = SystemInfo::memoryStatus(p);
        EXPECT_GT(status.totalPhys, quint64(0));
        EXPECT_LE(status.availablePhys, status.totalPhys);
        EXPECT_GE(status.memoryLoad, 0);
        EXPECT_LE(status.memoryLoad, 100);
    }
    // The kernel reports the same total through both ways.
    EXPECT_EQ(SystemInfo::memoryStatus(dir + QStringLiteral("/missing")).totalPhys, SystemInfo::memoryStatus().totalPhys);
}

} // namespace
