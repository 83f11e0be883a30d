// The files that carry a run's state into the next one (each process's
// storage content file, the record of the split of the cells among the MPI
// processes) are written whole or not at all. Several models write their
// sections into one file, one after another, at the end of a run; a failure
// on the way (a full disk) would otherwise leave a file cut short, or empty,
// in the place of the good state of the run before, and the continued run
// would be refused. While a draft is open for a file, every section written
// to it goes to "<file>.part" beside it, in the same folder, and the draft
// takes the file's place (one rename) once all of them are in.
#pragma once

#include <string>
#include <vector>

namespace fluvor {

// The name under which the state file at path (directory prefixed) is
// written: its draft while one is open for it, else path itself.
std::string StateFileWritePath(const std::string& path);

// The drafts of a run's state files, from the first section written to the
// moment all are in place. Drafts not put in place are removed when the
// object goes, so that a failed run leaves the files as they were.
class StateFileDrafts {
public:
    // Opens a draft for each path; the draft of the first one is made empty
    // at once (the sections that follow are appended to it).
    explicit StateFileDrafts(std::vector<std::string> paths);
    ~StateFileDrafts();
    StateFileDrafts(const StateFileDrafts&) = delete;
    StateFileDrafts& operator=(const StateFileDrafts&) = delete;

    // Puts every draft that was written in the place of its file. False, with
    // failed naming the file, when a draft cannot take its place.
    bool PutInPlace(std::string& failed);

private:
    std::vector<std::string> paths;
};

}  // namespace fluvor
