#include "framework/state_file_draft.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>

#include "parallel/process.h"

namespace fluvor {

namespace {

constexpr const char* kDraftSuffix = ".part";

std::string DraftOf(const std::string& path) { return path + kDraftSuffix; }

bool Exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

void Remove(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// The drafts of the run whose state is being written. The state is written by
// one thread of each process; the runs of a command line follow one another.
struct OpenDrafts {
    std::string firstFile;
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
    // follow are appended to it).
    void Start() {
        for (const std::string& path : named) Remove(DraftOf(path));
        if (named.empty()) return;
        Note(named.front(), true);
        // A draft that cannot be made is reported by the first model that writes.
        if (std::FILE* file = std::fopen(DraftOf(named.front()).c_str(), "w")) std::fclose(file);
    }

    void Note(const std::string& path, bool putsInPlace) {
        if (!putsInPlace || !written.insert(path).second) return;
        if (path != firstFile) toPut.push_back(path);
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

StateFileDrafts::StateFileDrafts(std::string firstFile, std::vector<std::string> named) {
    auto drafts = std::make_unique<OpenDrafts>();
    drafts->putsFirst = !firstFile.empty() && !named.empty() && named.front() == firstFile;
    drafts->firstFile = std::move(firstFile);
    drafts->named = std::move(named);
    // The draft of the first file exists before any other process makes one.
    if (drafts->putsFirst) drafts->Start();
    parallel::barrier();
    if (!drafts->putsFirst) drafts->Start();
    Drafts() = std::move(drafts);
    FilesRead().clear();
}

StateFileDrafts::~StateFileDrafts() { DiscardStateFileDrafts(); }

void DiscardStateFileDrafts() noexcept {
    std::unique_ptr<OpenDrafts> drafts = std::move(Drafts());
    if (drafts) drafts->RemoveDrafts();
}

bool StateFileDrafts::PutInPlace(std::string& failed) {
    OpenDrafts& drafts = *Drafts();
    // Every process has written all of its drafts before any file of the
    // state is replaced: a process that failed on the way has ended the run
    // (and every process with it) before this point.
    parallel::barrier();
    // One rename within a folder: each file is the old one or the new one
    // whole, whenever the process ends.
    const auto put = [&failed](const std::string& path) {
        if (std::rename(DraftOf(path).c_str(), path.c_str()) == 0) return true;
        failed = path;
        return false;
    };
    int firstPut = !drafts.putsFirst || put(drafts.firstFile) ? 1 : 0;
    parallel::allReduceMin(&firstPut, 1);
    if (firstPut == 0) {
        failed = drafts.firstFile;
        return false;
    }
    drafts.firstInPlace = true;
    drafts.written.erase(drafts.firstFile);
    for (const std::string& path : drafts.toPut) {
        if (!put(path)) return false;
        drafts.written.erase(path);
    }
    return true;
}

void NoteStateFileRead(const std::string& path) {
    // The state is read before the steps; what the steps read is none of it.
    if (Drafts()) return;
    std::vector<std::string>& files = FilesRead();
    if (std::find(files.begin(), files.end(), path) == files.end()) files.push_back(path);
}

std::string HalfReplacedStateFile(const std::string& firstFile) {
    std::vector<std::string> files;
    files.swap(FilesRead());
    if (firstFile.empty() || !Exists(firstFile) || Exists(DraftOf(firstFile))) return {};
    for (const std::string& path : files)
        if (Exists(DraftOf(path))) return path;
    return {};
}

}  // namespace fluvor
