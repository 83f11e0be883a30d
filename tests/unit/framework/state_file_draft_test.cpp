#include "framework/state_file_draft.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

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
    // Writes a later state (the storage content file and the grid) and puts
    // it in place with a folder in the place of target, whose rename fails.
    StateFileDrafts::Failure PutLaterStateFailingAt(const std::string& target, const std::string& root) {
        StateFileDrafts drafts(storage, {storage}, root);
        WriteState(storage, "later");
        {
            const StateFileWrites state;
            WriteState(grid, "later");
        }
        fs::remove(target);
        fs::create_directories(target + "/kept");
        StateFileDrafts::Failure failure;
        EXPECT_FALSE(drafts.PutInPlace(failure));
        return failure;
    }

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
    StateFileDrafts::Failure failure;
    ASSERT_TRUE(drafts.PutInPlace(failure)) << failure.files.size();
    for (const std::string& path : {storage, grid}) {
        EXPECT_EQ(test::ReadFile(path), "later") << path;
        EXPECT_FALSE(Exists(path + ".part")) << path;
    }
    EXPECT_FALSE(Exists(storage + ".renames"));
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

// A folder the first draft cannot be made in is known before the run's
// steps; a first file that cannot take its place replaces nothing.
TEST_F(StateFileDraftTest, AStateThatCannotBeginToBeReplacedLeavesTheEarlierOne) {
    fs::create_directories(storage + ".part/kept");
    {
        StateFileDrafts drafts(storage, {storage});
        std::vector<std::string> failed;
        EXPECT_FALSE(drafts.AllStarted(failed));
        EXPECT_EQ(failed, std::vector<std::string>{storage + ".part"});
    }
    fs::remove_all(storage + ".part");
    const StateFileDrafts::Failure failure = PutLaterStateFailingAt(storage, "");
    EXPECT_EQ(failure.files, std::vector<std::string>{storage});
    EXPECT_FALSE(failure.replaced);
    EXPECT_EQ(test::ReadFile(grid), "earlier");
    for (const std::string& path : {grid + ".part", storage + ".renames"}) EXPECT_FALSE(Exists(path)) << path;
}

// What a reader finds after a run that ended between its renames (here a
// rename that failed, the file it would replace then put back as a kill
// leaves it): the files the list names whose drafts lie beside them as
// written, and nothing of drafts or reads the list does not name.
TEST_F(StateFileDraftTest, AStateLeftBetweenItsRenamesIsFoundByItsList) {
    const std::string root = dir.path().string() + "/";
    const struct {
        const char* what;
        void (*after)(const std::string& grid, const std::string& storage);
        const char* read;  // the file the reading run read
        bool unfinished, read_, lost;
    } cases[] = {
        {"killed between the renames", [](const std::string&, const std::string&) {}, "theta.stack", true, true,
         false},
        {"a file of no state read", [](const std::string&, const std::string&) {}, "qg.sta", true, false, false},
        {"the draft written since by another run",
         [](const std::string& g, const std::string&) { test::WriteFile(g + ".part", "other run"); }, "theta.stack",
         true, true, true},
        {"finished by hand", [](const std::string& g, const std::string&) { fs::rename(g + ".part", g); },
         "theta.stack", false, false, false},
        {"another state put in place since", [](const std::string&, const std::string& s) {
             test::WriteFile(s, "another");
         }, "theta.stack", false, false, false},
        // A copy by cp -r, scp or rsync without -t: every file with a time of
        // its own; the files are known by what they hold.
        {"copied, each file with a new time",
         [](const std::string& g, const std::string& s) {
             for (const std::string& path : {s, s + ".renames", g, g + ".part"})
                 fs::last_write_time(path, fs::last_write_time(path) + std::chrono::hours(1));
         },
         "theta.stack", true, true, false},
        {"its list with CRLF line ends",
         [](const std::string&, const std::string& s) {
             std::string text;
             for (const std::string& line : test::SplitLines(test::ReadFile(s + ".renames")))
                 if (!line.empty()) text += line + "\r\n";
             test::WriteFile(s + ".renames", text);
         },
         "theta.stack", true, true, false},
        // The draft of the first file beside it as listed: no rename
        // happened, also where the file in place holds the same bytes.
        {"the first file's draft still beside it",
         [](const std::string&, const std::string& s) { fs::copy_file(s, s + ".part"); }, "theta.stack", false,
         false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& path : {storage, grid}) test::WriteFile(path, "earlier");
        const StateFileDrafts::Failure failure = PutLaterStateFailingAt(grid, root);
        EXPECT_EQ(failure.files, std::vector<std::string>{grid});
        EXPECT_TRUE(failure.replaced);
        EXPECT_EQ(failure.list, storage + ".renames");
        fs::remove_all(grid);
        test::WriteFile(grid, "earlier");
        EXPECT_EQ(test::ReadFile(storage), "later");
        EXPECT_EQ(test::ReadFile(grid + ".part"), "later");
        c.after(grid, storage);
        // A ".part" of no state, and the list's names under the folder given.
        test::WriteFile(output + ".part", "partial download");
        NoteStateFileRead(output);
        NoteStateFileRead(dir.file(c.read));
        const UnfinishedState found = FindUnfinishedState(storage, root);
        EXPECT_EQ(!found.list.empty(), c.unfinished);
        EXPECT_EQ(found.read, c.read_);
        if (c.unfinished) {
            EXPECT_EQ(found.pending, c.lost ? std::vector<std::string>{} : std::vector<std::string>{grid});
            EXPECT_EQ(found.lost, c.lost ? std::vector<std::string>{grid} : std::vector<std::string>{});
        }
        for (const std::string& path : {grid + ".part", storage + ".part"}) fs::remove(path);
    }
}

// While a run reads the state it starts from (before the drafts of its own
// open), a file of a state left between its renames is refused before it is
// read, whichever file it is: one still of the state before, one in place of
// the new state, or one whose draft alone is there. Files of no state are
// read; the drafts of the run's own state end the watch.
TEST_F(StateFileDraftTest, ReadsOfAStateLeftBetweenItsRenamesAreRefusedBeforeTheyHappen) {
    const std::string root = dir.path().string() + "/";
    PutLaterStateFailingAt(grid, root);
    const auto refused = [](const std::string& path) {
        try {
            NoteStateFileRead(path);
        } catch (int code) {
            return code == 71;
        }
        return false;
    };
    // The list's names are of the folder it lies in, whatever folder the
    // reader puts in front of relative names: its InitialStateDirectory, none
    // (the control file names the files as "prev/<name>"), or another one.
    for (const std::string& readerRoot : {root, std::string(), dir.file("elsewhere/")}) {
        SCOPED_TRACE("reader's folder \"" + readerRoot + "\"");
        fs::remove_all(grid);
        WatchStateFileReads(readerRoot, nullptr);
        EXPECT_FALSE(refused(output));
        EXPECT_TRUE(refused(grid)) << "only its draft there";
        test::WriteFile(grid, "earlier");
        EXPECT_TRUE(refused(grid)) << "still of the state before";
        EXPECT_TRUE(refused(storage)) << "in place";
    }
    WatchStateFileReads(root, nullptr);
    {
        const StateFileDrafts drafts(storage, {storage}, root);
        EXPECT_FALSE(refused(grid));
    }
    EXPECT_FALSE(refused(grid));
}

}  // namespace
}  // namespace fluvor
