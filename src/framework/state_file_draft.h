// A run's state (the grids and stacks the models write at its end, each
// process's storage content file, the record of the split of the cells among
// the MPI processes) is replaced whole or not at all. Written in place, a
// failure on the way (a full disk) or a kill would leave files of two runs
// side by side, and the next run would go on from a state that never was.
// While the drafts of a run are open, every file of its state is written to
// "<file>.part" beside it, and the drafts take the places of their files
// (one rename each) once every process has written all of them.
//
// The renames cannot all happen at one instant. Before the first of them,
// every draft is flushed to the disk and a list of the files being put in
// place ("<first file>.renames" beside the storage content file of process 0,
// which takes its place first) names each with the size and checksum of its
// draft; the list goes once every file is in place. A list whose
// first file stands in place as listed tells of a run that ended between its
// renames: each listed file still has its draft beside it as listed (the new
// state, complete) or stands in place as listed. A file is known by its size
// and a checksum of its bytes, so that a copy of the folder by any tool tells
// the same as the folder. Drafts that no list names
// so (left by a run that ended before its renames, or files of other tools
// that happen to end in ".part") are none of the state.
#pragma once

#include <string>
#include <vector>

namespace fluvor {

class DiagWriter;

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
    // is appended, so that no section of an earlier run stays in it). root:
    // the folder the writers put in front of relative names, which the list
    // leaves out so that a reader finds the files in its own folder.
    // Collective.
    StateFileDrafts(std::string firstFile, std::vector<std::string> named, std::string root = {});
    ~StateFileDrafts();
    StateFileDrafts(const StateFileDrafts&) = delete;
    StateFileDrafts& operator=(const StateFileDrafts&) = delete;

    // Whether every process made the drafts it makes when they open (its
    // storage content file's), the same answer on every process; when not,
    // failed names those that could not be made (on process 0 those of
    // every process, on the others their own).
    bool AllStarted(std::vector<std::string>& failed) const;

    struct Failure {
        std::vector<std::string> files;  // what failed (on process 0 of every process, on the others their own)
        bool replaced = false;           // some files of the state were put in place, the others not
        std::string list;                // then the list naming them
    };
    // Collective: once every process has written all its drafts, flushes
    // them to the disk and puts each of them in the place of its file, the
    // first file before all others, and flushes the folders. False on every
    // process when one failed: before the first rename nothing is replaced
    // and the drafts go; after it the drafts left and the list stay.
    bool PutInPlace(Failure& failure);

private:
    std::vector<std::string> unstarted;
    bool allStarted = true;
};

// Removes this process's drafts of a run that ends by a failure while its
// drafts are open; the draft of the first file stays where other processes
// may still write theirs. Never throws.
void DiscardStateFileDrafts() noexcept;

// The reading side. From the start of a run's configuration to the moment
// the drafts of its own state open, the lists of the states not wholly in
// place are known before any file of them is read: those in root (the
// folder the readers put in front of relative names) and those beside each
// file read. Stops with the drafts, or when told.
void WatchStateFileReads(const std::string& root, DiagWriter* writer);
void StopWatchingStateFileReads() noexcept;

// Called before a file is read before the steps (the state among them): a
// file of a state not wholly in place, by a list watched, ends the run with
// exit code 71 (the writer told which files are missing and how to finish
// the state); otherwise the file is noted, so that FindUnfinishedState can
// tell whether it is one of a state whose list lies elsewhere. Files read
// while the drafts of a run are open are neither checked nor noted.
void NoteStateFileRead(const std::string& path);

// A state in the folder of firstFile whose renames did not all happen.
struct UnfinishedState {
    std::string list;                  // the list of its files, empty when the state is whole
    std::vector<std::string> pending;  // still of the state before, the complete draft beside
    std::vector<std::string> lost;     // neither in place nor with its draft as listed
    bool read = false;                 // a file noted as read is one of its files
};
// Reads the list beside firstFile (of process 0), relative names under root
// (the folder the readers put in front of them). Forgets the files noted.
UnfinishedState FindUnfinishedState(const std::string& firstFile, const std::string& root);

// The FATAL entry that refuses such a state: its files still of the state
// before and how to finish it, or why it cannot be finished.
void WriteUnfinishedState(DiagWriter& writer, const std::string& firstFile, const UnfinishedState& state);

}  // namespace fluvor
