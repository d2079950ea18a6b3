// Saves the editor has not seen yet, and when a closing editor Zints them.
#include "core/FileTimes.h"
#include "editor/UnseenSave.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

using namespace vantorel;

namespace
{
// Keeping the milliseconds means a time stored or read back at whole-second precision would make
// the equality checks below fail.
constexpr juce::int64 savedAt = 1741172820123; // sub-second part included on purpose
}

TEST (UnseenSave, OnlyAnExistingFileSavedLaterCounts)
{
    const test::TempDir temp;
    const auto song = temp.write ("Song.als", "x");
    // Every expectation below compares against savedAt, so the test stops if the time can't be
    // set.
    ASSERT_TRUE (setModificationTimeMs (song, savedAt));
    const auto folder = temp.file ("Folder.als");
    folder.createDirectory();
    ASSERT_TRUE (setModificationTimeMs (folder, savedAt));

    const auto path = song.getFullPathName();
    // The modification time is returned only when it is later than the known time: a known time of
    // savedAt - 1 or 0 gives savedAt, and savedAt or savedAt + 1 gives 0. A folder, a missing
    // file, an empty path and a bare relative name all give 0.
    EXPECT_EQ (unseenSaveTimeMs (path, savedAt - 1), savedAt);
    EXPECT_EQ (unseenSaveTimeMs (path, 0), savedAt);
    EXPECT_EQ (unseenSaveTimeMs (path, savedAt), 0);
    EXPECT_EQ (unseenSaveTimeMs (path, savedAt + 1), 0);
    EXPECT_EQ (unseenSaveTimeMs (folder.getFullPathName(), 0), 0);
    EXPECT_EQ (unseenSaveTimeMs (temp.file ("Gone.als").getFullPathName(), 0), 0);
    EXPECT_EQ (unseenSaveTimeMs ({}, 0), 0);
    EXPECT_EQ (unseenSaveTimeMs ("Song.als", 0), 0);
}

TEST (UnseenSave, ClosingZintNeedsSwitchFileNoRunningZintAndANewerSave)
{
    const test::TempDir temp;
    const auto song = temp.write ("Song.als", "x");
    ASSERT_TRUE (setModificationTimeMs (song, savedAt));
    const auto path = song.getFullPathName();
    const auto older = savedAt - 1;

    struct Case
    {
        bool autoOn, attached, notarizing;
        juce::String path;
        juce::int64 known;
        bool due;
    };
    // The first case is due: autoOn and attached are true, notarizing is false, and the path names
    // an existing file saved after the known time. Each later case turns off one of these
    // conditions, and the last passes a directory's path.
    const Case cases[] = {
        { true, true, false, path, older, true },
        { false, true, false, path, older, false },
        { true, false, false, path, older, false },
        { true, true, true, path, older, false },
        { true, true, false, path, savedAt, false },
        { true, true, false, {}, older, false },
        { true, true, false, temp.file ("Gone.als").getFullPathName(), older, false },
        { true, true, false, temp.dir().getFullPathName(), 0, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (closingZintDue (c.autoOn, c.attached, c.notarizing, c.path, c.known), c.due)
            << c.autoOn << c.attached << c.notarizing << " " << c.path << " " << c.known;
}
