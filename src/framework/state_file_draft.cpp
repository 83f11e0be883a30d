#include "framework/state_file_draft.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <system_error>

#include "parallel/process.h"

namespace fluvor {

namespace {

constexpr const char* kDraftSuffix = ".part";
constexpr const char* kListSuffix = ".renames";

std::string DraftOf(const std::string& path) { return path + kDraftSuffix; }
std::string ListOf(const std::string& firstFile) { return firstFile + kListSuffix; }

void Remove(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

std::string FolderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

// Flushes a file or a folder (its names) to the disk.
bool Sync(const std::string& path, bool folder) {
    const int fd = ::open(path.c_str(), O_RDONLY | (folder ? O_DIRECTORY : 0));
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

// What tells a file written by a run from one of the same name written by
// another: its size and the time it was last written to the nanosecond (a
// rename keeps both).
struct Stamp {
    long long size = -1, seconds = 0, nanoseconds = 0;
    bool operator==(const Stamp&) const = default;
};

Stamp StampOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    return {static_cast<long long>(info.st_size), static_cast<long long>(info.st_mtim.tv_sec),
            static_cast<long long>(info.st_mtim.tv_nsec)};
}

// A relative name as the list keeps it: without the writers' folder.
std::string ListedName(const std::string& path, const std::string& root) {
    if (!root.empty() && path.size() > root.size() && path.compare(0, root.size(), root) == 0)
        return path.substr(root.size());
    return path;
}

std::string Normal(const std::string& path) { return std::filesystem::path(path).lexically_normal().string(); }

// The drafts of the run whose state is being written. The state is written by
// one thread of each process; the runs of a command line follow one another.
struct OpenDrafts {
    std::string firstFile;
    std::string root;
    bool putsFirst = false;
    std::vector<std::string> named;
    // Drafts this process puts in place, in the order they were first written
    // (the first file's apart).
    std::vector<std::string> toPut;
    // Those of them, the first file's among them, not yet in place.
    std::set<std::string> written;
    // Once the first file is in place the drafts left are the state's.
    bool firstInPlace = false;

    // Removes the drafts an earlier run that ended on the way left of the
    // named files, and makes the first of them empty (the sections that
    // follow are appended to it). False when that draft cannot be made: the
    // state could not be written at the end.
    bool Start() {
        for (const std::string& path : named) Remove(DraftOf(path));
        if (named.empty()) return true;
        Note(named.front(), true);
        std::FILE* file = std::fopen(DraftOf(named.front()).c_str(), "w");
        return file != nullptr && std::fclose(file) == 0;
    }

    void Note(const std::string& path, bool putsInPlace) {
        if (!putsInPlace || !written.insert(path).second) return;
        if (path != firstFile) toPut.push_back(path);
    }

    // The files this process puts in place, the first file first.
    std::vector<std::string> Own() const {
        std::vector<std::string> own;
        if (putsFirst && written.count(firstFile) != 0) own.push_back(firstFile);
        own.insert(own.end(), toPut.begin(), toPut.end());
        return own;
    }

    // Removes the drafts not put in place; that of the first file last, and
    // only where no other process can still be writing one.
    void RemoveDrafts() {
        if (firstInPlace) return;
        for (const std::string& path : written)
            if (path != firstFile) Remove(DraftOf(path));
        if (written.count(firstFile) != 0 && parallel::size() == 1) Remove(DraftOf(firstFile));
    }
};

std::unique_ptr<OpenDrafts>& Drafts() {
    static std::unique_ptr<OpenDrafts> drafts;
    return drafts;
}

int& StateWriteDepth() {
    static int depth = 0;
    return depth;
}

std::vector<std::string>& FilesRead() {
    static std::vector<std::string> files;
    return files;
}

// One line of the list: the stamp of the draft and the file's name.
std::string ListLine(const Stamp& stamp, const std::string& name) {
    std::ostringstream line;
    line << stamp.size << ' ' << stamp.seconds << ' ' << stamp.nanoseconds << ' ' << name << '\n';
    return line.str();
}

// Writes the list of the files put in place and flushes it to the disk.
bool WriteList(const std::string& path, const std::vector<std::string>& lines) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return false;
    char host[256] = "?";
    ::gethostname(host, sizeof host - 1);
    const std::time_t now = std::time(nullptr);
    char when[64] = "";
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&now));
    std::fprintf(file,
                 "# The files of a state being put in place, written by process %ld on %s at %s on %d process(es).\n"
                 "# While this list stands beside its first file, each file below whose draft (<file>.part) lies\n"
                 "# beside it with the size and time given here is still of the state before.\n"
                 "# size, time written (seconds, nanoseconds), file\n",
                 static_cast<long>(::getpid()), host, when, parallel::size());
    for (const std::string& text : lines) std::fputs(text.c_str(), file);
    const bool failed = std::ferror(file) != 0;
    return std::fclose(file) == 0 && !failed && Sync(path, false);
}

// Collective: on process 0 the names of what failed on every process (each
// process names one at most), on the others their own.
std::vector<std::string> FailedOnEveryProcess(const std::string& failed) {
    std::vector<std::string> all = parallel::gatherText(failed);
    if (parallel::rank() != 0) all = {failed};
    all.erase(std::remove(all.begin(), all.end(), std::string()), all.end());
    return all;
}

}  // namespace

std::string StateFileWritePath(const std::string& path, bool putsInPlace) {
    OpenDrafts* drafts = Drafts().get();
    if (!drafts) return path;
    const bool named = std::find(drafts->named.begin(), drafts->named.end(), path) != drafts->named.end();
    if (!named && StateWriteDepth() == 0) return path;
    drafts->Note(path, named || putsInPlace);
    return DraftOf(path);
}

StateFileWrites::StateFileWrites(bool stateIn) : state(stateIn) {
    if (state) ++StateWriteDepth();
}
StateFileWrites::~StateFileWrites() {
    if (state) --StateWriteDepth();
}

StateFileDrafts::StateFileDrafts(std::string firstFile, std::vector<std::string> named, std::string root) {
    auto drafts = std::make_unique<OpenDrafts>();
    drafts->putsFirst = !firstFile.empty() && !named.empty() && named.front() == firstFile;
    drafts->firstFile = std::move(firstFile);
    drafts->named = std::move(named);
    drafts->root = std::move(root);
    // The draft of the first file exists before any other process makes one.
    int started = drafts->putsFirst ? drafts->Start() : true;
    parallel::barrier();
    if (!drafts->putsFirst) started = drafts->Start();
    std::string failed = started ? std::string() : DraftOf(drafts->named.front());
    parallel::allReduceMin(&started, 1);
    allStarted = started != 0;
    if (!allStarted) unstarted = FailedOnEveryProcess(failed);
    Drafts() = std::move(drafts);
    FilesRead().clear();
}

StateFileDrafts::~StateFileDrafts() { DiscardStateFileDrafts(); }

bool StateFileDrafts::AllStarted(std::vector<std::string>& failed) const {
    failed = unstarted;
    return allStarted;
}

void DiscardStateFileDrafts() noexcept {
    std::unique_ptr<OpenDrafts> drafts = std::move(Drafts());
    if (drafts) drafts->RemoveDrafts();
}

bool StateFileDrafts::PutInPlace(Failure& failure) {
    OpenDrafts& drafts = *Drafts();
    failure = {};
    std::string failed;
    // Every process has written all of its drafts before any file of the
    // state is replaced (a process that failed on the way has ended the run,
    // and every process with it, before this point), and each draft is on
    // the disk: a machine that stops after the renames keeps either state.
    const std::vector<std::string> own = drafts.Own();
    std::set<std::string> folders;
    std::string lines;
    for (const std::string& path : own) {
        const Stamp stamp = StampOf(DraftOf(path));
        if (stamp.size < 0 || !Sync(DraftOf(path), false)) {
            failed = DraftOf(path);
            break;
        }
        folders.insert(FolderOf(path));
        lines += ListLine(stamp, ListedName(path, drafts.root));
    }
    const bool listed = !drafts.firstFile.empty();
    const std::vector<std::string> texts = parallel::gatherText(lines);
    int ready = failed.empty() ? 1 : 0;
    if (ready && drafts.putsFirst && listed && !WriteList(ListOf(drafts.firstFile), texts)) {
        failed = ListOf(drafts.firstFile);
        ready = 0;
    }
    for (const std::string& folder : folders)
        if (ready && !Sync(folder, true)) {
            failed = folder;
            ready = 0;
        }
    parallel::allReduceMin(&ready, 1);
    // One rename within a folder: each file is the old one or the new one
    // whole, whenever the process ends; the first one reaches the disk
    // before any other is made.
    const auto put = [&failed](const std::string& path) {
        if (std::rename(DraftOf(path).c_str(), path.c_str()) == 0) return true;
        failed = path;
        return false;
    };
    int firstPut = ready;
    if (firstPut && drafts.putsFirst)
        firstPut = put(drafts.firstFile) && Sync(FolderOf(drafts.firstFile), true) ? 1 : 0;
    parallel::allReduceMin(&firstPut, 1);
    if (firstPut == 0) {
        if (drafts.putsFirst && listed) Remove(ListOf(drafts.firstFile));
        failure.files = FailedOnEveryProcess(failed);
        return false;
    }
    drafts.firstInPlace = true;
    drafts.written.erase(drafts.firstFile);
    int done = 1;
    for (const std::string& path : drafts.toPut) {
        if (!put(path)) {
            done = 0;
            break;
        }
        drafts.written.erase(path);
    }
    for (const std::string& folder : folders)
        if (done && !Sync(folder, true)) {
            failed = folder;
            done = 0;
        }
    parallel::allReduceMin(&done, 1);
    if (done == 0) {
        failure.files = FailedOnEveryProcess(failed);
        failure.replaced = true;
        if (listed) failure.list = ListOf(drafts.firstFile);
        return false;
    }
    // Every file is in place and on the disk: the list has done its work.
    if (drafts.putsFirst && listed) Remove(ListOf(drafts.firstFile));
    return true;
}

void NoteStateFileRead(const std::string& path) {
    // The state is read before the steps; what the steps read is none of it.
    if (Drafts()) return;
    std::vector<std::string>& files = FilesRead();
    if (std::find(files.begin(), files.end(), path) == files.end()) files.push_back(path);
}

UnfinishedState FindUnfinishedState(const std::string& firstFile, const std::string& root) {
    std::vector<std::string> files;
    files.swap(FilesRead());
    UnfinishedState state;
    if (firstFile.empty()) return state;
    std::ifstream list(ListOf(firstFile));
    std::vector<std::pair<Stamp, std::string>> entries;
    for (std::string line; std::getline(list, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Stamp stamp;
        std::string name;
        if (!(fields >> stamp.size >> stamp.seconds >> stamp.nanoseconds) || !std::getline(fields >> std::ws, name))
            break;  // cut short while it was written: no file was put in place yet
        if (!name.empty() && name[0] != '/' && name[0] != '~') name = root + name;
        entries.emplace_back(stamp, name);
    }
    // A list whose first file is not in place as listed is of a run that
    // ended before its renames: the state in place is the one before.
    if (entries.empty() || Normal(entries.front().second) != Normal(firstFile) ||
        !(StampOf(firstFile) == entries.front().first))
        return state;
    for (const auto& [stamp, path] : entries) {
        if (StampOf(path) == stamp) continue;
        (StampOf(DraftOf(path)) == stamp ? state.pending : state.lost).push_back(path);
    }
    if (state.pending.empty() && state.lost.empty()) return state;
    state.list = ListOf(firstFile);
    for (const std::string& path : files)
        for (const auto& entry : entries) state.read = state.read || Normal(path) == Normal(entry.second);
    return state;
}

}  // namespace fluvor
