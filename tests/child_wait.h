// A wait on a child process (a program a test starts, a check it forks) is
// bounded by the child's own progress, not by the clock: on a machine ten
// times busier than usual the child takes ten times longer, and a fixed
// bound would fail a test that is right. The wait ends early, naming the
// cause, once the child has stood still (none of its processes used
// processor time or had a thread ready to run for kChildStillSeconds), has
// spent kChildProcessorSeconds of processor time without the sign (a loop
// that never ends), or has ended without it; kChildWallSeconds is the last
// guard, for a child that moves for ever.
#pragma once
#include <dirent.h>
#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "child_process.h"
#include "hang_guard.h"

#ifdef QT_CORE_LIB
#include <QProcess>
#endif
#ifdef QT_TESTLIB_LIB
#include <QTest>
#endif

namespace vmtest {

// How a wait on a child ended: the sign came, or the reason it never will.
struct ChildWait {
    std::string failure;  // empty once the sign came
    explicit operator bool() const { return failure.empty(); }
    // "<what did not happen>: <why the wait ended>", for a failing check.
    std::string says(const std::string& what) const { return what + ": " + failure; }
};

// The bounds of a wait on a child (tests/hang_guard.h); a test of the
// waits themselves takes shorter ones.
struct ChildBounds {
    std::chrono::seconds still{kChildStillSeconds};
    std::chrono::seconds processor{kChildProcessorSeconds};
    std::chrono::seconds wall{kChildWallSeconds};
    // How long the sign may come after the child's end (its last output, its reaping).
    std::chrono::seconds afterEnd{kSignSeconds};
};

// The names in a folder, without the dot entries.
inline std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

// The processes a process has started and not yet waited for, gathered
// from each of its threads (a child belongs to the thread that started it).
inline std::vector<pid_t> childrenOf(pid_t process) {
    std::vector<pid_t> children;
    const std::string tasks = "/proc/" + std::to_string(process) + "/task/";
    for (const std::string& thread : folderEntries(tasks))
        if (std::FILE* f = std::fopen((tasks + thread + "/children").c_str(), "re")) {
            for (int pid; std::fscanf(f, "%d", &pid) == 1;) children.push_back(pid);
            std::fclose(f);
        }
    return children;
}

// Whether a child, with every process it started, still moves.
class ChildProgress {
public:
    explicit ChildProgress(pid_t child, const ChildBounds& bounds = {})
        : child_(child),
          bounds_(bounds),
          ticksPerSecond_(::sysconf(_SC_CLK_TCK)),
          begun_(Clock::now()),
          moved_(begun_) {
        if (ticksPerSecond_ <= 0) ticksPerSecond_ = 100;
        const Look first = look();
        startTicks_ = first.ticks;
        lastScheduled_ = first.scheduled;
    }

    // Empty while the child moves, or once it has ended (see ended()); else
    // why a wait on it should end.
    std::string stopped() {
        const Look now = look();
        const Clock::time_point at = Clock::now();
        ended_ = !now.alive;
        if (ended_) return {};
        if (now.scheduled != lastScheduled_ || now.ready) moved_ = at;
        lastScheduled_ = now.scheduled;
        if (at - moved_ >= bounds_.still)
            return "the child stood still for " + std::to_string(bounds_.still.count()) +
                   " s (no thread ran or waited to run: it waits for something that never comes)";
        if (now.ticks - startTicks_ >= static_cast<long long>(bounds_.processor.count()) * ticksPerSecond_)
            return "the child used " + std::to_string(bounds_.processor.count()) +
                   " s of processor time without it (a loop that never ends)";
        if (at - begun_ >= bounds_.wall)
            return "the child still ran after " + std::to_string(bounds_.wall.count()) + " s";
        return {};
    }

    // Whether the child itself had ended (a zombie, or gone) at the last look.
    bool ended() const { return ended_; }

private:
    using Clock = std::chrono::steady_clock;
    struct Look {
        bool alive = false;  // the child itself runs (no zombie)
        // Processor time of its processes and of their ended children, in clock ticks.
        long long ticks = 0;
        // Time its threads ran or waited for a processor, in ns: it grows
        // at any load while they move, however little they do.
        unsigned long long scheduled = 0;
        bool ready = false;  // a thread runs, waits for a processor or for the disk right now
    };

    static std::string firstLine(const std::string& path) {
        std::FILE* f = std::fopen(path.c_str(), "re");
        if (!f) return {};
        char text[1024];
        const size_t n = std::fread(text, 1, sizeof text - 1, f);
        std::fclose(f);
        return std::string(text, n);
    }

    // The state letter of a /proc stat file, and its times (fields 14-17).
    static bool readStat(const std::string& path, char& state, long long& ticks) {
        const std::string line = firstLine(path);
        const size_t close = line.rfind(')');  // after the name, which may hold anything
        if (close == std::string::npos) return false;
        long long utime = 0, stime = 0, cutime = 0, cstime = 0;
        if (std::sscanf(line.c_str() + close + 1,
                        " %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lld %lld %lld %lld", &state, &utime,
                        &stime, &cutime, &cstime) != 5)
            return false;
        ticks = utime + stime + cutime + cstime;
        return true;
    }

    // The child and every process it started, found through their threads' children.
    Look look() const {
        Look seen;
        std::vector<pid_t> tree{child_};
        for (size_t i = 0; i < tree.size(); ++i) {
            const std::string process = "/proc/" + std::to_string(tree[i]);
            char state = 0;
            long long ticks = 0;
            if (!readStat(process + "/stat", state, ticks)) continue;
            if (i == 0) seen.alive = state != 'Z' && state != 'X';
            seen.ticks += ticks;
            for (const std::string& thread : folderEntries(process + "/task")) {
                const std::string task = process + "/task/" + thread;
                char threadState = 0;
                long long threadTicks = 0;
                if (readStat(task + "/stat", threadState, threadTicks) &&
                    (threadState == 'R' || threadState == 'D'))
                    seen.ready = true;
                unsigned long long ran = 0, waited = 0;
                if (std::sscanf(firstLine(task + "/schedstat").c_str(), "%llu %llu", &ran, &waited) == 2)
                    seen.scheduled += ran + waited;
                seen.scheduled += static_cast<unsigned long long>(threadTicks);  // where schedstat is missing
            }
            const std::vector<pid_t> children = childrenOf(tree[i]);
            tree.insert(tree.end(), children.begin(), children.end());
        }
        return seen;
    }

    pid_t child_;
    ChildBounds bounds_;
    long ticksPerSecond_;
    Clock::time_point begun_, moved_;
    long long startTicks_ = 0;
    unsigned long long lastScheduled_ = 0;
    bool ended_ = false;
};

// Waits until sign() holds, calling pause() (which returns after a short
// while, 100 ms at most, or as soon as something happened) between looks,
// for as long as the child moves. A child that ended is given a moment for
// its sign (its last output, its reaping).
template <class Sign, class Pause>
ChildWait waitWhileChildMoves(pid_t child, Sign&& sign, Pause&& pause, const ChildBounds& bounds = {}) {
    if (sign()) return {};
    if (child <= 0) return {"no child was started"};
    ChildProgress progress(child, bounds);
    auto looked = std::chrono::steady_clock::now();
    for (;;) {
        pause();
        if (sign()) return {};
        // A look reads a few files per thread: a few a second are enough.
        const auto now = std::chrono::steady_clock::now();
        if (now - looked < std::chrono::milliseconds(200)) continue;
        looked = now;
        std::string stopped = progress.stopped();
        if (progress.ended()) {
            const auto grace = std::chrono::steady_clock::now() + bounds.afterEnd;
            while (std::chrono::steady_clock::now() < grace) {
                pause();
                if (sign()) return {};
            }
            return {"the child ended without it"};
        }
        if (!stopped.empty()) return {stopped};
    }
}

// A short pause of a wait that has nothing to read: short, as a child
// mostly ends soon after the sign before.
inline void childWaitPause() {
    ::poll(nullptr, 0, 10);
}

// Waits for the child's end; its wait status then in status.
inline ChildWait endOf(StartedChild& child, int& status, const ChildBounds& bounds = {}) {
    const pid_t pid = child.pid();
    status = -1;
    return waitWhileChildMoves(
        pid, [&] { return !child.started() || (status = child.ended()) >= 0; }, childWaitPause, bounds);
}

// Reads what the child writes to fd, appending it to text, until the
// child's end of it closes (its end, mostly).
inline ChildWait readToEnd(pid_t child, int fd, std::string& text) {
    bool closed = false;
    return waitWhileChildMoves(
        child, [&] { return closed; },
        [&] {
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) return;
            char bytes[4096];
            const ssize_t n = ::read(fd, bytes, sizeof bytes);
            if (n > 0)
                text.append(bytes, size_t(n));
            else if (n == 0 || errno != EINTR)
                closed = true;
        });
}

// Reads what the child writes to fd (as readToEnd), then waits for its end
// (as endOf).
inline ChildWait readUntilEnded(StartedChild& child, int fd, std::string& text, int& status) {
    status = -1;
    const ChildWait read = readToEnd(child.pid(), fd, text);
    return read ? endOf(child, status) : read;
}

#ifdef QT_CORE_LIB
// Waits for a started program's end (its output read meanwhile, as
// QProcess::waitForFinished reads it).
inline ChildWait finished(QProcess& program) {
    const pid_t pid = pid_t(program.processId());
    return waitWhileChildMoves(
        pid, [&] { return program.state() == QProcess::NotRunning; }, [&] { program.waitForFinished(100); });
}
#endif

}  // namespace vmtest

#ifdef QT_TESTLIB_LIB
// In a Qt test: the check that a wait on a child (a ChildWait) saw its sign.
#define VM_CHILD_WAITED(wait, what)                        \
    do {                                                   \
        const vmtest::ChildWait vm_waited = (wait);        \
        QVERIFY2(vm_waited, vm_waited.says(what).c_str()); \
    } while (false)
#endif
