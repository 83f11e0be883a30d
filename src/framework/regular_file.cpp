#include "framework/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace fluvor {

bool IsRegularFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

WholeFileFailure ReplaceFileWhole(const std::string& path, const std::string& text) {
    // mkstemp makes a name no other process uses, also on a folder shared
    // by several machines.
    std::string fresh = path + ".XXXXXX";
    const int fd = ::mkstemp(fresh.data());
    if (fd < 0) return WholeFileFailure::Opening;
    bool written = true;
    for (std::size_t done = 0; written && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) done += static_cast<std::size_t>(n);
    }
    // The permissions a file made anew by the program gets (mkstemp gives
    // the owner alone).
    const mode_t mask = ::umask(0);
    ::umask(mask);
    written = ::fchmod(fd, 0666 & ~mask) == 0 && written;
    written = ::close(fd) == 0 && written;
    if (!written) {
        std::remove(fresh.c_str());
        return WholeFileFailure::Writing;
    }
    if (std::rename(fresh.c_str(), path.c_str()) != 0) {
        std::remove(fresh.c_str());
        return WholeFileFailure::Renaming;
    }
    return WholeFileFailure::None;
}

}  // namespace fluvor
