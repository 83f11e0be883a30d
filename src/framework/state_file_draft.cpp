#include "framework/state_file_draft.h"

#include <cstdio>
#include <set>
#include <system_error>
#include <filesystem>

namespace fluvor {

namespace {

constexpr const char* kDraftSuffix = ".part";

// The files whose drafts are open. The state is written at the end of a run,
// by one thread; the runs of a command line follow one another.
std::set<std::string>& OpenDrafts() {
    static std::set<std::string> drafts;
    return drafts;
}

std::string DraftOf(const std::string& path) { return path + kDraftSuffix; }

}  // namespace

std::string StateFileWritePath(const std::string& path) {
    return OpenDrafts().count(path) != 0 ? DraftOf(path) : path;
}

StateFileDrafts::StateFileDrafts(std::vector<std::string> pathsIn) : paths(std::move(pathsIn)) {
    for (const std::string& path : paths) {
        // A draft an earlier failed run left behind is no part of this run.
        std::error_code ignored;
        std::filesystem::remove(DraftOf(path), ignored);
        OpenDrafts().insert(path);
    }
    // A draft that cannot be made is reported by the first model that writes.
    if (!paths.empty())
        if (std::FILE* file = std::fopen(DraftOf(paths.front()).c_str(), "w")) std::fclose(file);
}

StateFileDrafts::~StateFileDrafts() {
    for (const std::string& path : paths) {
        OpenDrafts().erase(path);
        std::error_code ignored;
        std::filesystem::remove(DraftOf(path), ignored);
    }
}

bool StateFileDrafts::PutInPlace(std::string& failed) {
    for (const std::string& path : paths) {
        const std::string draft = DraftOf(path);
        std::error_code error;
        if (!std::filesystem::exists(draft, error)) continue;
        // One rename within a folder: the file is the old one or the new one
        // whole, whenever the process ends.
        if (std::rename(draft.c_str(), path.c_str()) != 0) {
            failed = path;
            return false;
        }
    }
    return true;
}

}  // namespace fluvor
