/*
 * Tests the receipt scan that starts from a session file, looks in Vantorel/Drevo beside it for
 * JSON files named after that session's stem followed by "_zint", a number and "_drevo", and
 * returns the highest number found. It also tests the name parser on its own. Each table case
 * writes its files into a fresh temporary folder and checks a single result. The final test places
 * names on disk that are not UTF-8 by using the C file calls directly.
 */
#include "notarization/ReceiptScan.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdio>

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

    // The cases show several rules. Only digits at the start of the number count, so "12abc" reads
    // 12. A number too large for an int counts as none, so 2 wins over it. The session stem is
    // matched literally, so "Mix*" does not match MixDown's receipts. Only files directly in Drevo
    // with a .json extension are read.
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
        { "comma in the session name", "Song, take 2.als", { "Vantorel/Drevo/Song, take 2_zint5_drevo.json" }, 5 },
        { "semicolon and brackets in the session name",
          "Mix;[1].als",
          { "Vantorel/Drevo/Mix;[1]_zint4_drevo.json", "Vantorel/Drevo/Mix1_zint9_drevo.json" },
          4 },
        { "number too large for an int counts as none",
          "Song.als",
          { "Vantorel/Drevo/Song_zint99999999999999999999_drevo.json", "Vantorel/Drevo/Song_zint2_drevo.json" },
          2 },
        { "nothing between the marks counts as zero", "Song.als", { "Vantorel/Drevo/Song_zint_drevo.json" }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets its own temporary folder, removed at the end of the loop pass, so no case
        // sees another case's files.
        test::TempDir temp;
        // The session file gets placeholder content. The expected values depend only on its name
        // and folder.
        const auto session = temp.write (c.sessionFile, "x");
        for (auto* r : c.receipts)
            temp.write (r, "{}");
        EXPECT_EQ (highestReceiptNumber (session), c.expected);
    }
}

TEST (ReceiptScan, NumberFromName)
{
    EXPECT_EQ (zintNumberFromReceiptName ("Song_zint3_drevo"), 3);
    // The number is read after the last "_zint", so the "_zint_mix" inside the stem is passed over
    // and 14 is returned.
    EXPECT_EQ (zintNumberFromReceiptName ("My_zint_mix_zint14_drevo"), 14);
    // When "_zint" comes after "_drevo" the result is 0.
    EXPECT_EQ (zintNumberFromReceiptName ("Song_drevo_zint3"), 0);
    EXPECT_EQ (zintNumberFromReceiptName ("Song"), 0);
    EXPECT_EQ (zintNumberFromReceiptName ("Song_zint2147483647_drevo"), 2147483647);
    // 2147483647 is the largest int and still reads. One more reads as 0 instead of wrapping to a
    // negative value.
    EXPECT_EQ (zintNumberFromReceiptName ("Song_zint2147483648_drevo"), 0);
    // A space before the digits still yields 12.
    EXPECT_EQ (zintNumberFromReceiptName ("Song_zint 12_drevo"), 12);
}

// A name that is not UTF-8 is skipped without being decoded; the other receipts still count.
TEST (ReceiptScan, UndecodableNamesAreSkipped)
{
    test::TempDir temp;
    const auto session = temp.write ("Song.als", "x");
    temp.write ("Vantorel/Drevo/Song_zint2_drevo.json", "{}");
    const auto drevo = temp.file ("Vantorel/Drevo").getFullPathName().toStdString();
    // These paths are built as raw bytes and created with fopen, so the bytes reach the file
    // system unchanged. One name also carries 120 extra letters to make it long.
    const auto raw = drevo + "/Song_zint1\xe0" + std::string (120, 'B') + "_drevo.json";
    const auto rawHigh = drevo + "/Song_zint7\xff_drevo.json";
    for (const auto& path : { raw, rawHigh })
    {
        auto* f = fopen (path.c_str(), "w");
        ASSERT_NE (f, nullptr);
        fclose (f);
    }
    // The result is 2, not 7, which shows the receipt numbered 7 with an undecodable name was
    // skipped while the valid receipt still counted.
    EXPECT_EQ (highestReceiptNumber (session), 2);
    // Removed here: JUCE's own folder walk (the temporary folder's clean-up) would decode these names.
    for (const auto& path : { raw, rawHigh })
        EXPECT_EQ (remove (path.c_str()), 0);
}
