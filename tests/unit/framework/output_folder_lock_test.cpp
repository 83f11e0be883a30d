#include "framework/output_folder_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/test_support.h"

namespace fluvor {
namespace {

namespace fs = std::filesystem;

// Another process, the holder: takes folder, says so, and then lets it go
// or ends without letting it go, as told.
class OtherHolder {
public:
    explicit OtherHolder(const std::string& folder) {
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) ADD_FAILURE() << "pipe";
        child = ::fork();
        if (child == 0) {
            OutputFolderLock::Outcome outcome = OutputFolderLock::Outcome::NotLockable;
            std::string other;
            auto lock = OutputFolderLock::Take(folder, "the other run", outcome, other);
            const char held = lock ? 'h' : 'n';
            char told = 0;
            if (::write(fromChild[1], &held, 1) != 1 || ::read(toChild[0], &told, 1) != 1) ::_exit(2);
            if (told == 'r') lock.reset();
            ::_exit(0);
        }
        char held = 0;
        EXPECT_EQ(::read(fromChild[0], &held, 1), 1);
        EXPECT_EQ(held, 'h');
    }
    // r: lets the folder go; k: ends as a killed run does.
    void End(char how) {
        EXPECT_EQ(::write(toChild[1], &how, 1), 1);
        ::waitpid(child, nullptr, 0);
        for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) ::close(fd);
    }

private:
    int toChild[2] = {-1, -1}, fromChild[2] = {-1, -1};
    pid_t child = -1;
};

// A folder another process holds is refused, naming that run; once it is let
// go, or its holder ended without letting it go, it is taken. A folder that
// does not exist holds no lock and refuses nobody.
TEST(OutputFolderLock, AFolderHeldByAnotherProcessIsRefusedUntilLetGo) {
    test::ScratchDir dir("folder-lock");
    const std::string folder = dir.file("output/");
    fs::create_directories(folder);
    OutputFolderLock::Outcome outcome = OutputFolderLock::Outcome::NotLockable;
    std::string other;
    for (const char how : {'r', 'k'}) {
        SCOPED_TRACE(how == 'r' ? "let go" : "ended without letting go");
        OtherHolder holder(folder);
        EXPECT_FALSE(OutputFolderLock::Take(folder, "this run", outcome, other));
        EXPECT_EQ(outcome, OutputFolderLock::Outcome::HeldByAnother);
        EXPECT_EQ(other, "the other run");
        holder.End(how);
        EXPECT_EQ(fs::exists(folder + "Fluvor.lock"), how == 'k');
        auto lock = OutputFolderLock::Take(folder, "this run", outcome, other);
        EXPECT_TRUE(lock);
        EXPECT_EQ(outcome, OutputFolderLock::Outcome::Held);
        EXPECT_EQ(test::ReadFile(folder + "Fluvor.lock"), "this run\n");
        lock.reset();
        EXPECT_FALSE(fs::exists(folder + "Fluvor.lock"));
    }
    EXPECT_FALSE(OutputFolderLock::Take(dir.file("missing/"), "this run", outcome, other));
    EXPECT_EQ(outcome, OutputFolderLock::Outcome::NotLockable);
}

// Something other than a lock file in the place of the lock file (a link to
// an input, made by hand or by a copy of the folder) is never written
// through, nor removed: the folder is refused, naming what stands there, and
// the input and the link stay as they were.
TEST(OutputFolderLock, ALinkOrAForeignFileInThePlaceOfTheLockIsNeitherWrittenNorRemoved) {
    const struct {
        const char* what;
        std::function<void(const std::string& lock, const std::string& input)> make;
        const char* told;
    } cases[] = {
        {"a symbolic link to an input", [](auto& lock, auto& input) { fs::create_symlink(input, lock); },
         "a symbolic link"},
        {"a symbolic link to nowhere", [](auto& lock, auto& input) { fs::create_symlink(input + ".gone", lock); },
         "a symbolic link"},
        {"a hard link to an input", [](auto& lock, auto& input) { fs::create_hard_link(input, lock); },
         "a file with 2 names (a hard link)"},
        {"a folder", [](auto& lock, auto&) { fs::create_directory(lock); }, "a folder"},
        {"a pipe", [](auto& lock, auto&) { ASSERT_EQ(::mkfifo(lock.c_str(), 0644), 0); }, "no regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchDir dir("folder-lock-link");
        const std::string folder = dir.file("output/");
        fs::create_directories(folder);
        const std::string input = dir.file("observed.tab"), lock = folder + "Fluvor.lock";
        const std::string inputText = "YY MM DD HH 1\n2025 1 1 0 3.5\n";
        test::WriteFile(input, inputText);
        c.make(lock, input);
        OutputFolderLock::Outcome outcome = OutputFolderLock::Outcome::Held;
        std::string other;
        {
            auto taken = OutputFolderLock::Take(folder, "this run", outcome, other);
            EXPECT_FALSE(taken);
        }
        EXPECT_EQ(outcome, OutputFolderLock::Outcome::NotItsOwn);
        EXPECT_EQ(other, c.told);
        EXPECT_EQ(test::ReadFile(input), inputText);
        EXPECT_TRUE(fs::exists(fs::symlink_status(lock)));
    }
}

}  // namespace
}  // namespace fluvor
