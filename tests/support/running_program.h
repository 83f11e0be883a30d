// A program run as a child process with pipes on its standard input and
// output, for the tests that steer a running program: they wait for its
// output, interrupt it and answer on its standard input.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/time_limit.h"

namespace fluvor::test {

// args[0] is the program's path; it runs in dir on one OpenMP thread.
class RunningProgram {
public:
    RunningProgram(const std::filesystem::path& dir, const std::vector<std::string>& args,
                   std::chrono::seconds timeout)
        : timeout(std::chrono::seconds(GuardSeconds(static_cast<int>(timeout.count())))) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
        pid = ::fork();
        if (pid == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(out[1], STDERR_FILENO);
            // Only the standard descriptors stay: a process the program
            // starts in the background must not hold the output open after
            // the program ended.
            for (const int fd : {in[0], in[1], out[0], out[1]})
                if (fd > STDERR_FILENO) ::close(fd);
            if (::chdir(dir.c_str()) != 0) ::_exit(127);
            // A basin of a few cells gains nothing from threads, and hundreds
            // of thousands of steps with a team barrier each crawl on a
            // machine loaded by other builds.
            ::setenv("OMP_NUM_THREADS", "1", 1);
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        input = in[1];
        output = out[0];
    }
    ~RunningProgram() {
        if (pid > 0 && !exited) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::close(input);
        ::close(output);
    }
    // Reads the output until it holds text at or after from; false at the
    // end of the output or after the timeout.
    bool WaitFor(const std::string& text, std::size_t from = 0) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (text.empty() || seen.find(text, from) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline || !ReadSome(100)) return false;
        }
        return true;
    }
    // Reads the output until it holds text count times; false at the end of
    // the output or after the timeout. What was already read counts: a text
    // the program writes at every pass of a loop is known to stand for the
    // count-th pass only once that many are there.
    bool WaitForTimes(const std::string& text, std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (Occurrences(text) < count) {
            if (std::chrono::steady_clock::now() > deadline || !ReadSome(100)) return false;
        }
        return true;
    }
    std::size_t Occurrences(const std::string& text) const {
        std::size_t count = 0;
        if (text.empty()) return 0;
        for (std::size_t at = seen.find(text); at != std::string::npos; at = seen.find(text, at + 1)) ++count;
        return count;
    }
    // Waits until condition holds, reading the output meanwhile (a program
    // whose output nobody reads stops once the pipe is full); true when it
    // held while the program still ran, false when the program ended first or
    // after limit (the timeout when none is given; stretched as every limit
    // is).
    bool WaitUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(0)) {
        const auto deadline = std::chrono::steady_clock::now() + Limit(limit);
        while (Alive()) {
            if (condition()) return Alive();
            if (std::chrono::steady_clock::now() > deadline) return false;
            if (!ReadSome(5)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Interrupts (by default the program itself with SIGINT) until the output
    // holds text at or after from. The program ignores SIGINT while it writes
    // a file, and a basin of a few cells spends much of its run writing
    // statistics rows: one buffer after another, in stretches of some tenths
    // of a second that can fill half the run. A signal that falls into one is
    // lost, so it is sent again at intervals shorter than the steps between two
    // such stretches, and one of them comes while the program listens.
    // Repeats do no harm: a program that took a Ctrl-C ignores SIGINT until its
    // menu was answered, and the answer is sent only after the text was seen.
    bool InterruptUntil(const std::string& text, std::size_t from = 0,
                        const std::function<void()>& interrupt = nullptr) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (interrupt)
                interrupt();
            else
                Interrupt();
            const auto retry = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
            while (seen.find(text, from) == std::string::npos) {
                if (std::chrono::steady_clock::now() > retry) break;
                if (!ReadSome(20)) return false;
            }
            if (seen.find(text, from) != std::string::npos) return true;
        }
        return false;
    }
    void Send(const std::string& text) { ASSERT_EQ(::write(input, text.data(), text.size()), (ssize_t)text.size()); }
    void Interrupt() { ::kill(pid, SIGINT); }
    pid_t Pid() const { return pid; }
    bool Alive() {
        if (exited) return false;
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) Finish(status);
        return !exited;
    }
    // The exit code once the program ended (the output read to its end). A
    // program that has not ended within limit (the timeout when none is
    // given; stretched as every limit is) is killed, so that a hang fails the
    // test (code 128 + SIGKILL) rather than holding it.
    int Wait(std::chrono::seconds limit = std::chrono::seconds(0)) {
        const auto deadline = std::chrono::steady_clock::now() + Limit(limit);
        while (ReadSome(1000)) {
            if (std::chrono::steady_clock::now() <= deadline || exited) continue;
            ADD_FAILURE() << "the program had not ended after its time limit; killed";
            ::kill(pid, SIGKILL);
            break;
        }
        if (!exited) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            Finish(status);
        }
        return code;
    }
    std::string seen;

private:
    std::chrono::seconds Limit(std::chrono::seconds limit) const {
        return limit.count() > 0 ? std::chrono::seconds(GuardSeconds(static_cast<int>(limit.count()))) : timeout;
    }
    void Finish(int status) {
        exited = true;
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // False at the end of the output.
    bool ReadSome(int waitMs) {
        pollfd p{output, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0) return true;
        char buffer[4096];
        const ssize_t n = ::read(output, buffer, sizeof buffer);
        if (n <= 0) return false;
        seen.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    std::chrono::seconds timeout;
    pid_t pid = -1;
    int input = -1;
    int output = -1;
    bool exited = false;
    int code = -1;
};

}  // namespace fluvor::test
