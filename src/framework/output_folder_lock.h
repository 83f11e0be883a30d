// A run holds the folder it writes its outputs and its state into, from the
// start of its configuration to its end. Two runs writing into one folder at
// once (a scheduled run overlapping a manual re-run) would each replace some
// files of the other's state and leave a mix that neither wrote, with no
// trace of it; the second run is refused before it writes anything there.
//
// The hold is an advisory lock (flock) on the file "Fluvor.lock" in the
// folder, which the system releases when the process ends, however it ends,
// so a killed run holds nothing. The file names the run that holds it and is
// removed when the run lets the folder go; one left by a killed run is taken
// over by the next.
#pragma once

#include <memory>
#include <string>

namespace fluvor {

class OutputFolderLock {
public:
    enum class Outcome {
        Held,           // this run holds the folder
        HeldByAnother,  // another run holds it
        NotLockable,    // no lock can be taken there (a folder that does not exist or takes no file)
        NotItsOwn,      // the lock file's name is taken by something that is no lock file: a symbolic
                        // link, a file with other names too (a hard link to an input), a folder, a device
    };

    // Takes folder (empty: the working folder) for this process, which holder
    // describes to a run refused meanwhile. Returns the lock when held; else
    // outcome tells why not, and other describes the run that holds it (as
    // that run wrote it; empty when it has not yet) or what stands in the
    // place of the lock file. The lock never writes through a link nor into
    // a file that is not its own. A process holds one
    // folder at a time: taking another lets the one held go.
    static std::unique_ptr<OutputFolderLock> Take(const std::string& folder, const std::string& holder,
                                                  Outcome& outcome, std::string& other);

    // The lock file of folder (empty: the working folder).
    static std::string PathIn(const std::string& folder);

    // This process and run, as the lock file tells them to another run.
    static std::string DescribeRun(const std::string& controlFile);

    // Lets the folder go (also at the end of the process).
    ~OutputFolderLock();
    OutputFolderLock(const OutputFolderLock&) = delete;
    OutputFolderLock& operator=(const OutputFolderLock&) = delete;

private:
    explicit OutputFolderLock(const void* heldIn) : held(heldIn) {}
    const void* held;  // what this lock holds, while the process holds it
};

// Lets go of the folder this process holds, where the process ends in a way
// that takes nothing down (an MPI abort). Never throws.
void LetGoOfOutputFolder() noexcept;

}  // namespace fluvor
