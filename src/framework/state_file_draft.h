// A run's state (the grids and stacks the models write at its end, each
// process's storage content file, the record of the split of the cells among
// the MPI processes) is replaced whole or not at all. Written in place, a
// failure on the way (a full disk) or a kill would leave files of two runs
// side by side, and the next run would go on from a state that never was.
// While the drafts of a run are open, every file of its state is written to
// "<file>.part" beside it, and the drafts take the places of their files
// (one rename each) once every process has written all of them.
//
// The renames cannot all happen at one instant. The storage content file of
// process 0 is the first to take its place, and its draft exists from before
// any other draft is written until that rename. So a folder whose storage
// content file of process 0 has its draft beside it holds the earlier state
// whole (the drafts are of a run that did not finish writing), and one whose
// storage content file has none but where another file of the state has a
// draft beside it was left by a run that ended between its renames: the
// drafts left are complete, and the files beside them are still of the run
// before.
#pragma once

#include <string>
#include <vector>

namespace fluvor {

// The name under which the state file at path (directory prefixed) is
// written: its draft while the drafts of a run are open and path is one of
// their files (named when they opened, or written while a StateFileWrites
// lives), else path itself. A draft written while a StateFileWrites lives is
// put in place by this process when putsInPlace (a file every process writes
// a part of is put in place by one of them).
std::string StateFileWritePath(const std::string& path, bool putsInPlace = true);

// While one lives (made with state set), the grids and stacks this process
// writes are files of the run's state.
class StateFileWrites {
public:
    explicit StateFileWrites(bool state = true);
    ~StateFileWrites();
    StateFileWrites(const StateFileWrites&) = delete;
    StateFileWrites& operator=(const StateFileWrites&) = delete;

private:
    bool state;
};

// The drafts of a run's state, from its first state file written to the
// moment all are in place; one at a time per process. Drafts not put in
// place are removed when the object goes (or by DiscardStateFileDrafts), so
// that a failed run leaves the files as they were.
class StateFileDrafts {
public:
    // firstFile: the storage content file of process 0 (empty without one),
    // whose draft is made empty before any other draft is written and which
    // takes its place first; it is this process's own on process 0. named:
    // this process's files that are drafts whoever writes them (its storage
    // content file first: its draft is made empty before the first section
    // is appended, so that no section of an earlier run stays in it).
    StateFileDrafts(std::string firstFile, std::vector<std::string> named);
    ~StateFileDrafts();
    StateFileDrafts(const StateFileDrafts&) = delete;
    StateFileDrafts& operator=(const StateFileDrafts&) = delete;

    // Collective: once every process has written all its drafts, puts each
    // of them in the place of its file, the first file before all others.
    // False, with failed naming the file, when a draft cannot take its place
    // (on every process when the first file's cannot, and nothing is
    // replaced).
    bool PutInPlace(std::string& failed);
};

// Removes this process's drafts of a run that ends by a failure while its
// drafts are open; the draft of the first file stays where other processes
// may still write theirs. Never throws.
void DiscardStateFileDrafts() noexcept;

// The reading side: notes a file read before the steps (the state among
// them), so that HalfReplacedStateFile can tell whether a draft lies beside
// it. Files read while the drafts of a run are open are not noted.
void NoteStateFileRead(const std::string& path);

// The first file noted whose draft lies beside it while firstFile (in the same
// state folder) is in place without its own: the run that wrote the state
// ended between its renames, and that file is still of the run before. Empty
// when there is none. Forgets the files noted.
std::string HalfReplacedStateFile(const std::string& firstFile);

}  // namespace fluvor
