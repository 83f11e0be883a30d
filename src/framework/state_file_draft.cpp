#include "framework/state_file_draft.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <system_error>

#include "framework/diag_writer.h"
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
// another: its size and a checksum of its bytes. Both go wherever the file
// goes, by a rename or by a copy with any tool (cp -r, scp, rsync without -t
// give the copies times of their own). Lists of earlier builds recorded the
// time the file was last written instead; they are still read so.
struct Stamp {
    long long size = -1;
    bool byTime = false;
    std::uint64_t checksum = 0;
    long long seconds = 0, nanoseconds = 0;
};

constexpr std::uint64_t kMultiplier1 = 0x9e3779b97f4a7c15ULL;
constexpr std::uint64_t kMultiplier2 = 0xc2b2ae3d27d4eb4fULL;

std::uint64_t Rotate(std::uint64_t v, int bits) { return (v << bits) | (v >> (64 - bits)); }

// A checksum of a stream of bytes, fed in pieces: eight bytes at a time, read
// in the order of their positions whatever the machine, so that a folder
// copied to another machine is recognised there too.
class Checksum {
public:
    void Add(const unsigned char* bytes, std::size_t count) {
        length += count;
        for (; count > 0 && filled != 0; --count) AddByte(*bytes++);
        for (; count >= 8; bytes += 8, count -= 8) {
            std::memcpy(&word, bytes, 8);
            if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
            Fold();
            word = 0;
        }
        for (; count > 0; --count) AddByte(*bytes++);
    }
    std::uint64_t Value() const {
        std::uint64_t h = state;
        if (filled > 0) h = Rotate(h ^ (word * kMultiplier1), 31) * kMultiplier2;
        h ^= length;
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ULL;
        return h ^ (h >> 33);
    }

private:
    void Fold() { state = Rotate(state ^ (word * kMultiplier1), 31) * kMultiplier2; }
    void AddByte(unsigned char byte) {
        word |= static_cast<std::uint64_t>(byte) << (8 * filled);
        if (++filled < 8) return;
        Fold();
        word = 0;
        filled = 0;
    }
    std::uint64_t state = 0x27d4eb2f165667c5ULL, word = 0, length = 0;
    int filled = 0;
};

// Reads the open file from its start into its checksum; false on a read error.
bool ChecksumOf(int fd, std::uint64_t& sum) {
    std::vector<unsigned char> buffer(std::size_t{1} << 20);
    Checksum checksum;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        checksum.Add(buffer.data(), static_cast<std::size_t>(got));
    }
    sum = checksum.Value();
    return true;
}

// The size and checksum of a regular file; size -1 when there is none or it
// cannot be read. With sync the file is flushed to the disk as well (false
// when that fails).
bool StampFile(const std::string& path, Stamp& stamp, bool sync) {
    stamp = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    std::uint64_t sum = 0;
    const bool read = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ChecksumOf(fd, sum);
    const bool synced = read && (!sync || ::fsync(fd) == 0);
    if (::close(fd) != 0 || !synced) return false;
    stamp.size = static_cast<long long>(info.st_size);
    stamp.checksum = sum;
    return true;
}

// Whether the file at path holds what the list recorded of it.
bool Matches(const std::string& path, const Stamp& listed) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != listed.size) return false;
    if (listed.byTime)
        return info.st_mtim.tv_sec == listed.seconds && info.st_mtim.tv_nsec == listed.nanoseconds;
    Stamp stamp;
    return StampFile(path, stamp, false) && stamp.size == listed.size && stamp.checksum == listed.checksum;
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

// One line of the list: the size and checksum of the draft and the file's
// name. The checksum has always 16 hexadecimal digits, which tells it from
// the time in seconds that lists of earlier builds hold in its place.
std::string ListLine(const Stamp& stamp, const std::string& name) {
    char checksum[17] = "";
    std::snprintf(checksum, sizeof checksum, "%016llx", static_cast<unsigned long long>(stamp.checksum));
    std::ostringstream line;
    line << stamp.size << ' ' << checksum << ' ' << name << '\n';
    return line.str();
}

constexpr std::size_t kChecksumDigits = 16;

bool IsChecksum(const std::string& word) {
    return word.size() == kChecksumDigits && std::all_of(word.begin(), word.end(), [](unsigned char c) {
               return std::isxdigit(c) != 0;
           });
}

bool IsWholeNumber(const std::string& word, long long& value) {
    if (word.empty() || !std::all_of(word.begin(), word.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
        return false;
    errno = 0;
    value = std::strtoll(word.c_str(), nullptr, 10);
    return errno == 0;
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
                 "# beside it with the size and checksum given here is still of the state before.\n"
                 "# size in bytes, checksum of the bytes, file\n",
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
    // What the run reads from here on is none of the state it started from.
    StopWatchingStateFileReads();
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
        Stamp stamp;
        if (!StampFile(DraftOf(path), stamp, true)) {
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

namespace {

constexpr int kUnfinishedStateError = 71;

// The folder the relative names of the list at listPath begin in. The list
// lies beside its first file and names it relative to the folder its writer
// put in front of relative names: that folder is the list's place less the
// first file's name. So a list is read alike wherever the state was moved to
// and however the reader reaches it (its InitialStateDirectory, or names
// such as "prev/<name>" in the control file). root where the list's place
// does not end in its first file's name.
std::string FolderOfNames(const std::string& listPath, const std::string& firstName, const std::string& root) {
    if (firstName.empty() || firstName[0] == '/' || firstName[0] == '~') return root;
    const std::string place = listPath.substr(0, listPath.size() - std::strlen(kListSuffix));
    if (!listPath.ends_with(kListSuffix) || !place.ends_with(firstName)) return root;
    const std::size_t at = place.size() - firstName.size();
    if (at > 0 && place[at - 1] != '/') return root;
    return place.substr(0, at);
}

// The files a list names, under the names a reader gives them (relative
// names in the folder the list's place tells), with what the list recorded of
// each. A line cut short ends the list: it was cut while it was written,
// before any rename.
std::vector<std::pair<Stamp, std::string>> ReadList(const std::string& listPath, const std::string& root) {
    std::ifstream list(listPath);
    std::vector<std::pair<Stamp, std::string>> entries;
    for (std::string line; std::getline(list, line);) {
        // A list that went through an editor or a tool of another system may
        // end its lines with a carriage return, which is no part of a name.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Stamp stamp;
        std::string second, name;
        if (!(fields >> stamp.size >> second)) break;
        if (IsChecksum(second)) {
            stamp.checksum = std::strtoull(second.c_str(), nullptr, 16);
        } else {
            stamp.byTime = true;
            if (!IsWholeNumber(second, stamp.seconds) || !(fields >> stamp.nanoseconds)) break;
        }
        if (!std::getline(fields >> std::ws, name)) break;
        entries.emplace_back(stamp, name);
    }
    if (entries.empty()) return entries;
    const std::string folder = FolderOfNames(listPath, entries.front().second, root);
    for (auto& entry : entries)
        if (std::string& name = entry.second; !name.empty() && name[0] != '/' && name[0] != '~') name = folder + name;
    return entries;
}

// What the list of the state whose first file is firstFile tells: its list
// and the files not in place (none when the state is whole).
UnfinishedState Examine(const std::string& firstFile,
                        const std::vector<std::pair<Stamp, std::string>>& entries) {
    UnfinishedState state;
    // A list whose first file is not in place as listed is of a run that
    // ended before its renames: the state in place is the one before. The
    // first rename takes the draft of the first file away, so where that
    // draft still lies beside it as listed, no rename has happened, also when
    // the file in place holds the same bytes.
    if (entries.empty() || Normal(entries.front().second) != Normal(firstFile)) return state;
    const Stamp& first = entries.front().first;
    if (!Matches(firstFile, first) || (!first.byTime && Matches(DraftOf(firstFile), first))) return state;
    for (const auto& [stamp, path] : entries) {
        if (Matches(path, stamp)) continue;
        (Matches(DraftOf(path), stamp) ? state.pending : state.lost).push_back(path);
    }
    if (!state.pending.empty() || !state.lost.empty()) state.list = ListOf(firstFile);
    return state;
}

// The reads of a run's state watched from the start of its configuration to
// the moment the drafts of its own state open: a file of a state not wholly
// in place is refused before it is read, so that no process goes on from a
// part of it (each process would read the storage content file of another
// state, and they would wait for each other in different collective calls).
// The lists lie beside the storage content file of process 0, whose name
// only the soil model knows once it is built: every list in the folder the
// readers put in front of relative names, or beside a file read, counts.
struct ListOfUnfinishedState {
    std::string firstFile;
    UnfinishedState state;
    std::set<std::string> files;  // every file listed, normalised
};

struct StateReadWatch {
    std::string root;
    DiagWriter* writer = nullptr;
    std::set<std::string> foldersSeen;
    std::vector<ListOfUnfinishedState> unfinished;

    void LookIn(const std::string& folder) {
        if (!foldersSeen.insert(Normal(folder)).second) return;
        std::error_code error;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            const std::string listPath = it->path().string();
            if (!listPath.ends_with(kListSuffix) || !it->is_regular_file(error)) continue;
            const auto entries = ReadList(listPath, root);
            // A list counts beside its own first file only.
            if (entries.empty() || Normal(ListOf(entries.front().second)) != Normal(listPath)) continue;
            ListOfUnfinishedState list{entries.front().second, Examine(entries.front().second, entries), {}};
            if (list.state.list.empty()) continue;
            for (const auto& entry : entries) list.files.insert(Normal(entry.second));
            unfinished.push_back(std::move(list));
        }
    }

    // The list of an unfinished state that names path (a netCDF copy a
    // reader turns to where the file is missing counts as the file).
    const ListOfUnfinishedState* Naming(const std::string& path) const {
        if (unfinished.empty()) return nullptr;
        const std::string name = Normal(path);
        std::error_code error;
        const bool missing = !std::filesystem::exists(path, error);
        for (const ListOfUnfinishedState& list : unfinished)
            if (list.files.count(name) != 0 || (missing && list.files.count(name + ".nc") != 0)) return &list;
        return nullptr;
    }
};

std::unique_ptr<StateReadWatch>& Watch() {
    static std::unique_ptr<StateReadWatch> watch;
    return watch;
}

}  // namespace

void WatchStateFileReads(const std::string& root, DiagWriter* writer) {
    auto watch = std::make_unique<StateReadWatch>();
    watch->root = root;
    watch->writer = writer;
    watch->LookIn(root.empty() ? std::string(".") : root);
    Watch() = std::move(watch);
}

void StopWatchingStateFileReads() noexcept { Watch().reset(); }

void WriteUnfinishedState(DiagWriter& writer, const std::string& firstFile, const UnfinishedState& state) {
    std::string files;
    for (const std::string& path : state.pending)
        files += (files.empty() ? "" : ", ") + path + " (its new version beside it as " + path + ".part)";
    std::string lost;
    for (const std::string& path : state.lost) lost += (lost.empty() ? "" : ", ") + path;
    if (state.lost.empty())
        writer << "FATAL: the state in " << firstFile
               << " is not whole: the run that wrote it ended while putting its files in place (" << state.list
               << " names them), and these are still of the state before: " << files
               << "; put each of these \".part\" files in the place of its file and remove " << state.list
               << " to go on from that run's state" << "[end-entry]";
    else
        writer << "FATAL: the state in " << firstFile
               << " is not whole and cannot be finished: the run that wrote it ended while putting its files in "
                  "place ("
               << state.list << " names them), and the new versions of " << lost
               << " are gone or were written since by another run"
               << (files.empty() ? std::string() : "; still of the state before: " + files)
               << "; go on from another state" << "[end-entry]";
}

void NoteStateFileRead(const std::string& path) {
    // The state is read before the steps; what the steps read is none of it.
    if (Drafts()) return;
    if (StateReadWatch* watch = Watch().get()) {
        watch->LookIn(FolderOf(path));
        if (const ListOfUnfinishedState* list = watch->Naming(path)) {
            if (watch->writer) WriteUnfinishedState(*watch->writer, list->firstFile, list->state);
            throw kUnfinishedStateError;
        }
    }
    std::vector<std::string>& files = FilesRead();
    if (std::find(files.begin(), files.end(), path) == files.end()) files.push_back(path);
}

UnfinishedState FindUnfinishedState(const std::string& firstFile, const std::string& root) {
    std::vector<std::string> files;
    files.swap(FilesRead());
    if (firstFile.empty()) return {};
    const auto entries = ReadList(ListOf(firstFile), root);
    UnfinishedState state = Examine(firstFile, entries);
    if (state.list.empty()) return state;
    for (const std::string& path : files)
        for (const auto& entry : entries) state.read = state.read || Normal(path) == Normal(entry.second);
    return state;
}

}  // namespace fluvor
