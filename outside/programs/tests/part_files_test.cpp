// A result written by a program and by the application's writers at the
// same moment: each writer's part file stays while its writer lives,
// whatever program writes it, so both saves succeed and the result is the
// whole file of the one that finished last; a killed writer's part file
// still goes. And a program that cannot make its part file names the reason.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Velumetric25Lib.h"
#include "child_process.h"
#include "child_wait.h"
#include "failure_notes.h"
#include "folder_events.h"
#include "hang_guard.h"
#include "program_result.h"
#include "test_support.h"
#include "tonemap_fixtures.h"
#include "vm_temporaries.h"

namespace {

// What a program's standard output says: its result line and the error
// number of an "error N" line.
struct Outcome {
    int status = -1;  // wait status; -1 while unknown
    int32_t result = 0;
    int error = 0;
};

// A program started with its standard output read back and its standard
// error silenced; as root, optionally as a user of no rights.
class Program {
public:
    Program(const std::vector<std::string>& args, const std::vector<std::string>& environment = {},
            bool unprivileged = false)
        : child_(start(args, environment, unprivileged)) {}
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return child_.pid(); }
    bool started() const { return child_.started(); }

    // Stops the program; false when it ended instead.
    bool stop() {
        ::kill(pid(), SIGSTOP);
        siginfo_t info{};
        while (::waitid(P_PID, id_t(pid()), &info, WSTOPPED | WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
        return info.si_code == CLD_STOPPED;
    }
    void resume() { ::kill(pid(), SIGCONT); }
    // True once it has ended (it is waited for by finish()).
    bool ended() {
        siginfo_t info{};
        return ::waitid(P_PID, id_t(pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid();
    }
    // Killed outright, the way no writer can remove its part file.
    void kill() {
        ::kill(pid(), SIGKILL);
        child_.wait();
    }

    // Its output to the end, and its end; a failure of the test when it
    // stopped moving first.
    Outcome finish() {
        Outcome o;
        std::string output;
        if (out_ >= 0) {
            const vmtest::ChildWait waited = vmtest::readUntilEnded(child_, out_, output, o.status);
            if (!waited) ADD_FAILURE() << waited.says("the program did not end");
            ::close(out_);
        }
        out_ = -1;
        size_t at = 0;
        while (at < output.size()) {
            const size_t end = std::min(output.find('\n', at), output.size());
            const std::string line = output.substr(at, end - at);
            if (line.rfind("error ", 0) == 0) {
                o.error = std::atoi(line.c_str() + 6);
                vmtest::noteProgramLine(line);
            }
            if (line.rfind("result ", 0) == 0) o.result = std::atoi(line.c_str() + 7);
            at = end + 1;
        }
        return o;
    }

private:
    pid_t start(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                bool unprivileged) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return -1;
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const pid_t test = ::getpid();
        const pid_t child = vmtest::forkEndingWithTest();
        if (child == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) ::dup2(null, STDERR_FILENO);
            for (const std::string& e : environment) ::putenv(const_cast<char*>(e.c_str()));
            if (unprivileged && ::geteuid() == 0) {
                const uid_t user = uid_t(3000000000u + uint32_t(::getpid()));
                if (::setgroups(0, nullptr) != 0 || ::setgid(gid_t(user)) != 0 || ::setuid(user) != 0)
                    ::_exit(127);
                vmtest::endWithTest(test);  // the change of user cleared it
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        out_ = out[0];
        if (child < 0) {
            ::close(out_);
            out_ = -1;
        }
        return child;
    }

    int out_ = -1;
    vmtest::StartedChild child_;
};

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The part files in a folder.
std::vector<std::string> partFilesIn(const std::string& folder) {
    std::vector<std::string> parts;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().extension() == ".part") parts.push_back(e.path().string());
    return parts;
}

// True when process pid has path open with a lock on it, as /proc shows it.
bool holdsLockOn(pid_t pid, const std::string& path) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(fds, ec)) {
        if (std::filesystem::read_symlink(e.path(), ec) != path || ec) continue;
        const std::vector<uint8_t> info =
            vmtest::readFile("/proc/" + std::to_string(pid) + "/fdinfo/" + e.path().filename().string());
        if (std::string(info.begin(), info.end()).find("\nlock:") != std::string::npos) return true;
    }
    return false;
}

// Starts a program writing into folder and stops it while it writes its
// part file: once it holds the file (its lock) or, at the latest, once it
// has written into it. The part file's path, or empty when the program
// ended before it could be stopped so (then it has run to its end) or
// stood still first (then stuck is set, and the test fails).
std::string startStoppedWhileWriting(std::unique_ptr<Program>& program, const std::vector<std::string>& args,
                                     const std::vector<std::string>& environment, const std::string& folder,
                                     bool& stuck) {
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch >= 0 && ::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MODIFY) < 0) {
        ::close(watch);
        return {};
    }
    program = std::make_unique<Program>(args, environment);
    if (watch < 0) return {};
    std::string part;
    bool stopped = false;
    const vmtest::ChildWait waited = vmtest::waitWhileChildMoves(
        program->pid(), [&] { return stopped || !program->started() || program->ended(); },
        [&] {
            vmtest::takeFolderEvents(watch, [&](uint32_t mask, const std::string& name) {
                if (!endsWith(name, ".part")) return true;
                if (mask & IN_CREATE) {
                    part = folder + "/" + name;
                    if (!program->stop()) return false;
                    stopped = holdsLockOn(program->pid(), part);
                    if (!stopped) program->resume();
                } else if ((mask & IN_MODIFY) && folder + "/" + name == part) {
                    stopped = program->stop();
                }
                return !stopped;
            });
        });
    if (!waited) {
        ADD_FAILURE() << waited.says("the program was not caught writing");
        stuck = true;
    }
    ::close(watch);
    if (stopped && ::access(part.c_str(), F_OK) == 0) return part;
    if (stopped) program->resume();
    return {};
}

// Tries startStoppedWhileWriting a few times: a program that ended before it
// could be stopped in its write is started again. The part file, or empty.
std::string catchWhileWriting(std::unique_ptr<Program>& program, const std::vector<std::string>& args,
                              const std::vector<std::string>& environment, const std::string& folder) {
    constexpr int kAttempts = 10;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        bool stuck = false;
        const std::string part = startStoppedWhileWriting(program, args, environment, folder, stuck);
        if (!part.empty() || stuck) return part;
        if (program) program->finish();
    }
    return {};
}

// A save of this process held just before its last look at the target
// and the rename (vm::temporaries::list.beforeReplacing), with its part
// file complete, until released.
class HeldSave {
public:
    HeldSave() {
        current_ = this;
        vm::temporaries::list.beforeReplacing.store(&HeldSave::hold);
    }
    ~HeldSave() {
        release();
        vm::temporaries::list.beforeReplacing.store(nullptr);
        current_ = nullptr;
    }
    HeldSave(const HeldSave&) = delete;
    HeldSave& operator=(const HeldSave&) = delete;

    bool reachedWithin(int ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return reached_; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    static void hold(const char*) {
        HeldSave* self = current_;
        if (!self) return;
        std::unique_lock<std::mutex> lock(self->mutex_);
        self->reached_ = true;
        self->changed_.notify_all();
        self->changed_.wait_for(lock, std::chrono::seconds(vmtest::kHangGuardSeconds),
                                [self] { return self->released_; });
    }

    static inline HeldSave* current_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false, released_ = false;
};

// One program against one of the application's writers on a shared result.
struct SharedResult {
    const char* name;
    std::string result;  // its name in the results folder
    std::function<std::vector<std::string>(const std::string& folder)> program;
    std::vector<std::string> environment;
    std::function<int32_t(const char* path)> save;  // the application's writer
};

TEST(BothPrograms, APartFileStaysWhileItsWriterLivesWhateverProgramWritesIt) {
    vmtest::TempDir dir;
    // The tone mapping's source, large enough that its result takes a while
    // to write, and the merge's bracket.
    const int w = 1500, h = 1000;
    {
        const auto rgbe = vm3test::toRgbe(vm3test::makeScene(w, h));
        const std::string large = dir.file("large.hdr");
        ASSERT_EQ(vmtest::writing(large) << vm_io_rgbe_write(large.c_str(), w, h, nullptr, 0, rgbe.data()),
                  h);
    }
    const int bw = 300, bh = 200;
    const int32_t bracketInfo[VM_INFO_SLOTS] = {bw, bh, 3, 8, 72, 72, 0};
    const int32_t noExif[VM_EXIF_SLOTS] = {};
    for (int k = 0; k < 2; ++k) {
        std::vector<uint8_t> px(size_t(bw) * bh * 3);
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = uint8_t(std::min<size_t>(255, (i % 997) / 4 * (k + 1)));
        const std::string photo = dir.file("b" + std::to_string(k) + ".tif");
        ASSERT_EQ(vmtest::writing(photo)
                      << buf2tif(px.data(), bracketInfo, bw * 3, nullptr, noExif, 0, nullptr, photo.c_str()),
                  bh);
    }
    // The application's own pictures, small and unlike the programs' results.
    const int sw = 64, sh = 48;
    const int32_t smallInfo[VM_INFO_SLOTS] = {sw, sh, 3, 8, 300, 300, 0};
    const std::vector<uint8_t> picture(size_t(sw) * sh * 4, 77);

    const SharedResult rows[] = {
        {"velumetric_tonemap and a TIFF save",
         "x.tif",
         [&](const std::string& folder) {
             std::vector<std::string> args = {VM_TONEMAP_PROGRAM, dir.file("large.hdr"), folder + "/x.tif"};
             for (const char* field : {"0", "1", "0", "0,1333333", "46", "49.91", "0", "1", "70", "0", "0",
                                       "0", "0", "0", "0", "16", "0", "2"})
                 args.push_back(field);
             return args;
         },
         {},
         [&](const char* path) {
             return buf2tif(picture.data(), smallInfo, sw * 3, nullptr, noExif, 0, nullptr, path);
         }},
        {"VelumetricCL and an HDR save",
         "x.hdr",
         [&](const std::string& folder) {
             return std::vector<std::string>{
                 VM_MERGE_PROGRAM,  "-3", "-m", "-e", "2", "-o", folder + "/x", dir.file("b0.tif"),
                 dir.file("b1.tif")};
         },
         {"VELUMETRIC_STRIP_ROWS=3"},
         [&](const char* path) { return vm_io_rgbe_write(path, sw, sh, nullptr, 0, picture.data()); }},
    };
    for (const SharedResult& row : rows) {
        SCOPED_TRACE(row.name);
        // What each writes alone.
        const std::string alone = dir.file(std::string("alone-") + row.result);
        ASSERT_EQ(::mkdir(alone.c_str(), 0755), 0);
        const Outcome first = Program(row.program(alone), row.environment).finish();
        ASSERT_GT(first.result, 0);
        const std::vector<uint8_t> programAlone = vmtest::readFile(alone + "/" + row.result);
        ASSERT_GT(row.save((alone + "/own").c_str()), 0);
        const std::vector<uint8_t> saveAlone = vmtest::readFile(alone + "/own");

        const std::string folder = dir.file(std::string("results-") + row.result);
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        const std::string target = folder + "/" + row.result;
        // The program and the save writing at once: a program that ended
        // before it could be stopped in its write is tried again.
        {
            SCOPED_TRACE("the program writing when the save begins");
            std::unique_ptr<Program> program;
            const std::string part = catchWhileWriting(program, row.program(folder), row.environment, folder);
            ASSERT_FALSE(part.empty()) << "the program was never caught writing";
            struct stat before {};
            ASSERT_EQ(::stat(part.c_str(), &before), 0);
            errno = 0;
            EXPECT_GT(row.save(target.c_str()), 0) << std::strerror(errno);
            struct stat after {};
            EXPECT_TRUE(::stat(part.c_str(), &after) == 0 && after.st_ino == before.st_ino)
                << "the save removed the part file the program was writing";
            program->resume();
            const Outcome o = program->finish();
            EXPECT_GT(o.result, 0);
            EXPECT_EQ(o.error, 0) << std::strerror(o.error);
            EXPECT_TRUE(vmtest::readFile(target) == programAlone)
                << "the result is not the program's whole file";
            EXPECT_EQ(partFilesIn(folder), std::vector<std::string>{});
        }
        {
            SCOPED_TRACE("the save writing when the program begins");
            HeldSave held;
            int32_t saved = 0;
            int saveError = 0;
            std::thread save([&] {
                errno = 0;
                saved = row.save(target.c_str());
                saveError = errno;
            });
            const bool reached = held.reachedWithin(vmtest::kHangGuardMs);
            const std::vector<std::string> own = partFilesIn(folder);
            Outcome o;
            if (reached) o = Program(row.program(folder), row.environment).finish();
            const bool ownStayed = own.size() == 1 && ::access(own[0].c_str(), F_OK) == 0;
            held.release();
            save.join();
            ASSERT_TRUE(reached) << "the save never came to its rename";
            EXPECT_EQ(own.size(), 1u);
            EXPECT_TRUE(ownStayed) << "the program removed the part file the save was writing";
            EXPECT_GT(o.result, 0);
            EXPECT_EQ(o.error, 0) << std::strerror(o.error);
            EXPECT_GT(saved, 0) << std::strerror(saveError);
            EXPECT_TRUE(vmtest::readFile(target) == saveAlone) << "the result is not the save's whole file";
            EXPECT_EQ(partFilesIn(folder), std::vector<std::string>{});
        }
        {
            SCOPED_TRACE("the program killed while it wrote");
            std::unique_ptr<Program> program;
            const std::string part = catchWhileWriting(program, row.program(folder), row.environment, folder);
            ASSERT_FALSE(part.empty()) << "the program was never caught writing";
            program->kill();
            ASSERT_EQ(::access(part.c_str(), F_OK), 0);
            EXPECT_GT(row.save(target.c_str()), 0);
            EXPECT_NE(::access(part.c_str(), F_OK), 0) << "the killed program's part file stayed";
            EXPECT_TRUE(vmtest::readFile(target) == saveAlone) << "the result is not the save's whole file";
            EXPECT_EQ(partFilesIn(folder), std::vector<std::string>{});
        }
    }
}

// Both programs, writing into a folder their user may not write (as root,
// they run as a user of no rights), say so: the error number of the
// failed create of their part file (EACCES), not one a clean-up after it
// left. Nothing is left in the folder.
TEST(BothPrograms, AResultFolderTheyMayNotWriteIsNamedAsTheReason) {
    vmtest::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);  // the sources, for a user of no rights
    const int w = 60, h = 40;
    {
        const auto rgbe = vm3test::toRgbe(vm3test::makeScene(w, h));
        const std::string scene = dir.file("scene.hdr");
        ASSERT_EQ(vmtest::writing(scene) << vm_io_rgbe_write(scene.c_str(), w, h, nullptr, 0, rgbe.data()),
                  h);
    }
    const int32_t info[VM_INFO_SLOTS] = {w, h, 3, 8, 72, 72, 0};
    const int32_t noExif[VM_EXIF_SLOTS] = {};
    for (int k = 0; k < 2; ++k) {
        const std::vector<uint8_t> px(size_t(w) * h * 3, uint8_t(60 + 100 * k));
        const std::string photo = dir.file("b" + std::to_string(k) + ".tif");
        ASSERT_EQ(vmtest::writing(photo)
                      << buf2tif(px.data(), info, w * 3, nullptr, noExif, 0, nullptr, photo.c_str()),
                  h);
    }
    for (const char* source : {"scene.hdr", "b0.tif", "b1.tif"})
        ASSERT_EQ(::chmod(dir.file(source).c_str(), 0644), 0);
    const std::string folder = dir.file("results");
    ASSERT_EQ(::mkdir(folder.c_str(), 0555), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    std::vector<std::string> toneMapping = {VM_TONEMAP_PROGRAM, dir.file("scene.hdr"), folder + "/x.tif"};
    for (const char* field : {"0", "1", "0", "0,1333333", "46", "49.91", "0", "1", "70", "0", "0", "0", "0",
                              "0", "0", "8", "0", "2"})
        toneMapping.push_back(field);
    const Case cases[] = {
        {"velumetric_tonemap", toneMapping},
        {"VelumetricCL",
         {VM_MERGE_PROGRAM, "-3", "-m", "-e", "2", "-o", folder + "/x", dir.file("b0.tif"),
          dir.file("b1.tif")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = Program(c.args, {}, true).finish();
        if (WIFEXITED(o.status) && WEXITSTATUS(o.status) == 127 && o.result == 0)
            GTEST_SKIP() << "the program cannot be run as a user of no rights from this folder";
        EXPECT_EQ(o.result, vmprog::kResultNotWritten);
        EXPECT_EQ(o.error, EACCES) << std::strerror(o.error);
        EXPECT_EQ(partFilesIn(folder), std::vector<std::string>{});
    }
    ::chmod(folder.c_str(), 0755);
}

}  // namespace
