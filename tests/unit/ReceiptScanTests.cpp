#include "notarization/ReceiptScan.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

using namespace vantorel;

TEST (ReceiptScan, HighestNumberOnRealFiles)
{
    struct Case
    {
        const char* name;
        const char* sessionFile;
        std::vector<const char*> receipts; // relative to the session's folder
        int expected;
    };

    const std::vector<Case> cases{
        { "highest of several",
          "Song.als",
          { "Vantorel/Drevo/Song_zint1_drevo.json", "Vantorel/Drevo/Song_zint4_drevo.json",
            "Vantorel/Drevo/Song_zint2_drevo.json" },
          4 },
        { "no digits count as zero", "Song.als", { "Vantorel/Drevo/Song_zintX_drevo.json" }, 0 },
        { "another session's receipts are not listed", "Song.als", { "Vantorel/Drevo/Other_zint9_drevo.json" }, 0 },
        { "sub-folders are not searched",
          "Song.als",
          { "Vantorel/Drevo/Song_zint3_drevo.json", "Vantorel/Drevo/old/Song_zint7_drevo.json" },
          3 },
        { "session name containing _zint", "My_zint_mix.als", { "Vantorel/Drevo/My_zint_mix_zint3_drevo.json" }, 3 },
        { "missing Drevo folder", "Song.als", { "Vantorel/Song_zint3_drevo.json" }, 0 },
        { "missing Vantorel folder", "Song.als", {}, 0 },
        { "leading digits only", "Song.als", { "Vantorel/Drevo/Song_zint12abc_drevo.json" }, 12 },
        { "wrong extension", "Song.als", { "Vantorel/Drevo/Song_zint5_drevo.txt" }, 0 },
        { "wildcard in the session name does not match other sessions",
          "Mix*.als",
          { "Vantorel/Drevo/MixDown_zint8_drevo.json", "Vantorel/Drevo/Mix*_zint2_drevo.json" },
          2 },
        { "question mark in the session name",
          "Take?.als",
          { "Vantorel/Drevo/Take1_zint6_drevo.json", "Vantorel/Drevo/Take?_zint1_drevo.json" },
          1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::TempDir temp;
        const auto session = temp.write (c.sessionFile, "x");
        for (auto* r : c.receipts)
            temp.write (r, "{}");
        EXPECT_EQ (highestReceiptNumber (session), c.expected);
    }
}

TEST (ReceiptScan, NumberFromName)
{
    EXPECT_EQ (zintNumberFromReceiptName ("Song_zint3_drevo"), 3);
    EXPECT_EQ (zintNumberFromReceiptName ("My_zint_mix_zint14_drevo"), 14);
    EXPECT_EQ (zintNumberFromReceiptName ("Song_drevo_zint3"), 0);
    EXPECT_EQ (zintNumberFromReceiptName ("Song"), 0);
}
