#include "framework/output_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace fluvor {

namespace {

constexpr const char* kLockFile = "Fluvor.lock";
// Another run may remove the file between our opening it and locking it
// (it let the folder go just then): the file in the folder is opened again.
constexpr int kAttempts = 5;

// Whether the name path still stands for the file opened (not for a link
// to it, nor for a file put there since).
bool SameFile(int fd, const std::string& path) {
    struct stat opened {}, named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

// The folder this process holds. It lives with the process, not only with
// the run that took it: a run that fails in its steps ends the process
// without being taken down, and the file still goes with the process.
struct HeldFolder {
    int fd = -1;
    std::string path;
    HeldFolder(int fdIn, std::string pathIn) : fd(fdIn), path(std::move(pathIn)) {}
    ~HeldFolder() {
        // Removed while still locked: a run that opened it meanwhile finds it
        // gone from the folder once it has the lock, and opens the new one.
        // Only while the name is still the file's: what took its place is
        // none of this run's.
        if (SameFile(fd, path)) ::unlink(path.c_str());
        ::close(fd);
    }
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
};

std::unique_ptr<HeldFolder>& Held() {
    static std::unique_ptr<HeldFolder> held;
    return held;
}

std::string TextOf(int fd) {
    std::string text;
    char buffer[4096];
    off_t at = 0;
    for (ssize_t got; (got = ::pread(fd, buffer, sizeof buffer, at)) > 0 && text.size() < 65536; at += got)
        text.append(buffer, static_cast<std::size_t>(got));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// What stands at path in place of a lock file, or empty when the file opened
// is one the lock may write: a regular file of no other name. A lock file
// left by a killed run is one; a hard link to an input is not, and writing
// the holder into it would replace the input.
std::string Foreign(int fd) {
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) return "a file whose kind cannot be told";
    if (!S_ISREG(opened.st_mode)) return S_ISDIR(opened.st_mode) ? "a folder" : "no regular file";
    if (opened.st_nlink > 1) return "a file with " + std::to_string(opened.st_nlink) + " names (a hard link)";
    return {};
}

}  // namespace

std::unique_ptr<OutputFolderLock> OutputFolderLock::Take(const std::string& folder, const std::string& holder,
                                                         Outcome& outcome, std::string& other) {
    Held().reset();
    other.clear();
    outcome = Outcome::NotLockable;
    const std::string path = PathIn(folder);
    // O_NOFOLLOW: a symbolic link in the place of the lock file (to an input,
    // say) is never opened, so nothing is written through it; O_NONBLOCK: a
    // pipe there does not hold the run.
    constexpr int kOpen = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | kOpen, 0644);
        // A lock file of another user: a lock needs no writing.
        if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | kOpen);
        if (fd < 0) {
            if (errno == ELOOP) {
                other = "a symbolic link";
                outcome = Outcome::NotItsOwn;
            } else if (errno == EISDIR) {
                other = "a folder";
                outcome = Outcome::NotItsOwn;
            }
            return nullptr;
        }
        if (std::string what = Foreign(fd); !what.empty()) {
            ::close(fd);
            other = std::move(what);
            outcome = Outcome::NotItsOwn;
            return nullptr;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (error == EWOULDBLOCK) {
                other = TextOf(fd);
                outcome = Outcome::HeldByAnother;
            }
            ::close(fd);
            if (error == EINTR) continue;
            return nullptr;
        }
        if (!SameFile(fd, path)) {
            ::close(fd);
            continue;
        }
        if (::ftruncate(fd, 0) == 0) {
            const std::string line = holder + "\n";
            // The description only helps the run refused: a short write
            // takes nothing from the lock.
            [[maybe_unused]] const ssize_t written = ::pwrite(fd, line.data(), line.size(), 0);
        }
        Held() = std::make_unique<HeldFolder>(fd, path);
        outcome = Outcome::Held;
        return std::unique_ptr<OutputFolderLock>(new OutputFolderLock(Held().get()));
    }
    return nullptr;
}

std::string OutputFolderLock::PathIn(const std::string& folder) {
    if (folder.empty()) return kLockFile;
    return folder.back() == '/' ? folder + kLockFile : folder + "/" + kLockFile;
}

std::string OutputFolderLock::DescribeRun(const std::string& controlFile) {
    char host[256] = "?";
    ::gethostname(host, sizeof host - 1);
    const std::time_t now = std::time(nullptr);
    char when[64] = "";
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&now));
    std::error_code error;
    const std::string workingFolder = std::filesystem::current_path(error).string();
    return "process " + std::to_string(static_cast<long>(::getpid())) + " on " + host + ", started " + when +
           ", control file " + controlFile + " in " + workingFolder;
}

void LetGoOfOutputFolder() noexcept { Held().reset(); }

OutputFolderLock::~OutputFolderLock() {
    if (Held().get() == held) Held().reset();
}

}  // namespace fluvor
