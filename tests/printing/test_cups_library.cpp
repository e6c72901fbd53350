// The table itself, without the redirection of the calls through it.
#define VREL_CUPS_TABLE_ONLY
#include "platform/CupsLibrary.h"

#include <gtest/gtest.h>

// The print server's client library is opened at run time: every function the print system
// calls must come from it, and a library that is missing or lacks any of them is not used.
TEST(CupsLibrary, OpensOnlyALibraryWithEveryFunction)
{
    CupsFunctions functions;
    ASSERT_TRUE(LoadCupsFunctions("libcups.so.2", functions));
#define VREL_CUPS_EXPECT_RESOLVED(name) EXPECT_NE(functions.name, nullptr) << #name;
    VREL_CUPS_FUNCTIONS(VREL_CUPS_EXPECT_RESOLVED)
#undef VREL_CUPS_EXPECT_RESOLVED
    EXPECT_NE(CupsLibrary(), nullptr);

    CupsFunctions missing;
    EXPECT_FALSE(LoadCupsFunctions("libvrel-no-such-library.so.0", missing));
    // A library that opens but has none of the functions.
    CupsFunctions unrelated;
    EXPECT_FALSE(LoadCupsFunctions("libm.so.6", unrelated));
}
