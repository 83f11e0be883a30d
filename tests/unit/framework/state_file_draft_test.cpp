#include "framework/state_file_draft.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <string>

#include "support/test_support.h"

namespace fluvor {
namespace {

namespace fs = std::filesystem;

// Writes text to the name the drafts give path.
void WriteState(const std::string& path, const std::string& text) {
    test::WriteFile(StateFileWritePath(path), text);
}

// A folder holding an earlier run's state (a storage content file and a
// grid) and an output that is no state.
class StateFileDraftTest : public ::testing::Test {
protected:
    StateFileDraftTest() {
        for (const std::string& path : {storage, grid, output}) test::WriteFile(path, "earlier");
    }
    bool Exists(const std::string& path) const { return fs::exists(path); }

    test::ScratchDir dir{"state-draft"};
    const std::string storage = dir.file("storage_content_0");
    const std::string grid = dir.file("theta.stack");
    const std::string output = dir.file("qg.sta");
};

// Only the files of the state go to drafts, the storage content file's made
// before any other; until every draft is in place the earlier state stays
// whole beside them.
TEST_F(StateFileDraftTest, TheStateTakesItsPlaceWholeOnceAllIsWritten) {
    StateFileDrafts drafts(storage, {storage});
    EXPECT_TRUE(Exists(storage + ".part"));
    WriteState(storage, "later");
    {
        const StateFileWrites state;
        WriteState(grid, "later");
    }
    WriteState(output, "later");
    EXPECT_EQ(test::ReadFile(output), "later");
    for (const std::string& path : {storage, grid}) EXPECT_EQ(test::ReadFile(path), "earlier") << path;
    std::string failed;
    ASSERT_TRUE(drafts.PutInPlace(failed)) << failed;
    for (const std::string& path : {storage, grid}) {
        EXPECT_EQ(test::ReadFile(path), "later") << path;
        EXPECT_FALSE(Exists(path + ".part")) << path;
    }
}

// A run that ends before its drafts are in place (a full disk, a failed
// model) leaves the earlier state as it was and no draft.
TEST_F(StateFileDraftTest, ARunThatFailsLeavesTheEarlierStateAndNoDraft) {
    {
        StateFileDrafts drafts(storage, {storage});
        WriteState(storage, "later");
        const StateFileWrites state;
        WriteState(grid, "later");
    }
    for (const std::string& path : {storage, grid}) {
        EXPECT_EQ(test::ReadFile(path), "earlier") << path;
        EXPECT_FALSE(Exists(path + ".part")) << path;
    }
    EXPECT_EQ(StateFileWritePath(grid), grid);
}

// What a reader finds after a kill: a draft beside a state file it read while
// the storage content file has none beside it is a file the writer did not
// get to replace.
TEST_F(StateFileDraftTest, AFileLeftBetweenTheRenamesIsFound) {
    const struct {
        const char* what;
        bool storageDraft, gridDraft;
        bool found;
    } cases[] = {
        {"killed between the renames", false, true, true},
        {"killed before the renames", true, true, false},
        {"no draft left", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [path, draft] : {std::pair{storage, c.storageDraft}, std::pair{grid, c.gridDraft}}) {
            if (draft) test::WriteFile(path + ".part", "later");
            else fs::remove(path + ".part");
        }
        NoteStateFileRead(output);
        NoteStateFileRead(grid);
        EXPECT_EQ(HalfReplacedStateFile(storage), c.found ? grid : "");
    }
}

}  // namespace
}  // namespace fluvor
