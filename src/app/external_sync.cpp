// The handshake with an external partner model: waiting for its semaphore
// file (and the command in it), and writing the inform file it waits for.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

#include "app/modell_application.h"
#include "app/signal_handlers.h"

namespace fluvor {

namespace {

constexpr int kCancelledNow = 98;
// The code of the coupling's handshake files: a partner never told that a
// period ended would wait for ever.
constexpr int kSemaphoreFileError = 1001;
// The pause of a wait interval of 0: polling without any pause would keep a
// core busy for as long as the partner computes.
constexpr std::int64_t kShortestPauseMs = 10;
// The command stands on the first line; a file without line ends (a device)
// is read no further than this.
constexpr std::size_t kLongestFirstLine = 65536;

int ReadChoice() {
    int c = std::getchar();
    while (c != EOF && std::isspace(c)) c = std::getchar();
    return (c != EOF && std::isdigit(c)) ? c - '0' : 0;
}

// The pending action a command word asks for, or -1 for none.
int CommandAction(const std::string& word) {
    if (word.find("SaveAndContinue") != std::string::npos) return 3;
    if (word.find("Continue") != std::string::npos) return 0;
    if (word.find("Finish") != std::string::npos) return 1;
    if (word.find("StopWithoutSaving") != std::string::npos) return 2;
    return -1;
}

// Which of two pending actions is carried out: stopping at once (2) before
// ending with this step (1), before flushing and going on (3), before going
// on (0). A choice made in the menu and a stop requested by a signal thus
// survive the partner's "Continue", and the partner's "StopWithoutSaving"
// still stops.
int StrongerAction(int a, int b) {
    const auto rank = [](int action) { return action == 2 ? 3 : action == 1 ? 2 : action == 3 ? 1 : 0; };
    return rank(a) >= rank(b) ? a : b;
}

}  // namespace

int ModellApplication::WaitForFile(const std::string& path, std::int64_t intervalMs) {
    try {
        WriteEntry("waiting for external synchronisation file ", path, "...", "[end-entry]");
        const auto pause = std::chrono::milliseconds(intervalMs > kShortestPauseMs ? intervalMs : kShortestPauseMs);
        // A choice of 1 or 3 is carried out by the time loop after the wait,
        // as is what was pending when the wait began (a stop with this step).
        int chosen = pendingAction;
        std::ifstream file;
        for (file.open(path); !file.is_open(); file.open(path)) {
            // A partner that never answers must not hold a stop off: the run
            // ends with the step before, which is complete.
            if (const int signalNumber = StopRequested.load(); signalNumber != 0) {
                WriteEntry("WARNING: ", StopSignalName(signalNumber), " received while waiting for ", path,
                           ": the run ends with the step before, writing all grids and buffers", "[end-entry]");
                return 0;
            }
            if (ctrlCPressed != 0) {
                ctrlCPressed = 0;
                WriteEntry("SKIP: \n\nCtrl-C pressed while waiting for ", path,
                           "\nCancel the model? \n0 = no (continue)\n1 = cancel with next interval (writing all grids and "
                           "buffers)\n2 = cancel now without saving buffers!\n3 = flush buffers and go on\n\n"
                           "choose one of the above options: ",
                           "[end-entry]");
                const int choice = ReadChoice();
                if (choice == 2) {
                    pendingAction = choice;
                    throw kCancelledNow;
                }
                if (choice == 1 || choice == 3) chosen = StrongerAction(chosen, choice);
                ArmCtrlCHandler();
            }
            std::this_thread::sleep_for(pause);
            ArmCtrlCHandler();
        }
        WriteEntry("found it! ", "[end-entry]");
        std::string line;
        for (char c; line.size() < kLongestFirstLine && file.get(c) && c != '\n';) line.push_back(c);
        const auto at = line.find("Command=");
        if (at != std::string::npos) {
            std::size_t end = at + 8;
            while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_'))
                ++end;
            const int action = CommandAction(line.substr(at + 8, end - at - 8));
            if (action >= 0) pendingAction = action;
        }
        pendingAction = StrongerAction(pendingAction, chosen);
        return 1;
    } catch (int) {
        WriteEntry("FATAL: Exception in Modellapplication::WaitForFile() caught!", "[end-entry]");
        throw;
    }
}

void ModellApplication::WriteSemaphoreFile(const std::string& target, const std::string& text) {
    // A temporary file of a name of its own beside the target: the rename
    // stays on one file system, and no fixed name can be raced or taken over.
    const auto slash = target.rfind('/');
    std::string temporary =
        (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + "Fluvor_QZT_temporary_semaphore.XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        WriteEntry("FATAL: cannot create a temporary file for the semaphore file ", target, ": ",
                   std::strerror(errno), "[end-entry]");
        throw kSemaphoreFileError;
    }
    std::size_t written = 0;
    bool ok = true;
    while (ok && written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) written += static_cast<std::size_t>(n);
    }
    const int writeErrno = errno;
    // The file must look like any other file of the partner's.
    ok = ::fchmod(fd, 0644) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        WriteEntry("FATAL: cannot write the semaphore file ", target, ": ", std::strerror(writeErrno), "[end-entry]");
        std::remove(temporary.c_str());
        throw kSemaphoreFileError;
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        WriteEntry("FATAL: cannot rename ", temporary, " to the semaphore file ", target, ": ", std::strerror(errno),
                   "[end-entry]");
        std::remove(temporary.c_str());
        throw kSemaphoreFileError;
    }
}

std::int64_t ModellApplication::WaitTicks(std::int64_t ticks) {
    const std::clock_t start = std::clock();
    std::clock_t now = start;
    while (now - start < ticks) now = std::clock();
    return now;
}

}  // namespace fluvor
