// What every writer does with a path it cannot write: it fails with -1 and
// leaves whatever stands there alone; a write that fails part-way keeps the
// earlier file and leaves no partial one.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Velumetric25Lib.h"
#include "Velumetric25Lib2.h"
#include "Velumetric_jpg.h"
#include "child_process.h"
#include "file_size_limit.h"
#include "hang_guard.h"
#include "odd_targets.h"
#include "read_only_mount.h"
#include "test_support.h"
#include "vm_safe_file.h"
#include "vm_temporaries.h"
#include "vmbm.h"
#include "vmexr.h"
#include "vmtf.h"

namespace {

TEST(Writers, APathTheyCannotOpenIsLeftAlone) {
    vmtest::TempDir dir;
    const int w = 4, h = 3;
    const std::vector<uint8_t> px(size_t(w) * h * 4, 100);
    const std::vector<uint16_t> wide(size_t(w) * h * 3, 1000);
    const int32_t info[VM_INFO_SLOTS] = {w, h, 3, 8, 72, 72, 0};
    struct Writer {
        const char* name;
        std::function<int32_t(const char*)> write;
    };
    const Writer writers[] = {
        {"jpeg", [&](const char* p) { return VMwritejpg(p, 90, info, w * 3, nullptr, nullptr, px.data()); }},
        {"tiff", [&](const char* p) { return VMwritetif(8, p, info, w * 3, nullptr, px.data()); }},
        {"bmp", [&](const char* p) { return savebmp(p, w, h, w * 3, 3, 8, px.data()); }},
        {"exr", [&](const char* p) { return vmexr_save(p, w, h, 3, px.data()); }},
        {"hdr", [&](const char* p) { return tif2hdr(wide.data(), w, h, 3, 1, p); }},
    };
    for (const Writer& writer : writers) {
        // An empty folder where the file should go: a careless clean-up
        // after the failed open would remove it.
        const std::string path = dir.file(std::string("taken.") + writer.name);
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        EXPECT_EQ(writer.write(path.c_str()), -1) << writer.name;
        struct stat st;
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << writer.name << " removed the folder";
        EXPECT_EQ(writer.write(dir.file(std::string("missing/x.") + writer.name).c_str()), -1) << writer.name;
    }
}

// Every writer of the library and our outside libraries, writing a noisy
// image too large to compress below a few kilobytes.
struct NoisyWriters {
    static constexpr int w = 128, h = 96;
    std::vector<uint8_t> px = noise(size_t(w) * h * 4);
    std::vector<uint16_t> wide = wideNoise(size_t(w) * h * 3);
    int32_t info[VM_INFO_SLOTS] = {w, h, 3, 8, 72, 72, 0};
    std::vector<int32_t> exif = std::vector<int32_t>(VM_EXIF_SLOTS, 0);
    struct Writer {
        const char* name;
        std::function<int32_t(const char*)> write;
    };
    std::vector<Writer> all() {
        return {
            {"jpeg", [this](const char* p) { return VMwritejpg(p, 100, info, w * 3, nullptr, nullptr, px.data()); }},
            {"tiff", [this](const char* p) { return VMwritetif(8, p, info, w * 3, nullptr, px.data()); }},
            {"bmp", [this](const char* p) { return savebmp(p, w, h, w * 3, 3, 8, px.data()); }},
            {"exr", [this](const char* p) { return vmexr_save(p, w, h, 3, px.data()); }},
            {"hdr", [this](const char* p) { return tif2hdr(wide.data(), w, h, 3, 1, p); }},
            {"rgbe", [this](const char* p) { return vm_io_rgbe_write(p, w, h, nullptr, 0, px.data()); }},
            {"float.tif", [this](const char* p) { return fp_save(p, w, h, px.data()); }},
            {"8bit.tif",
             [this](const char* p) { return buf2tif(px.data(), info, w * 3, nullptr, exif.data(), 0, nullptr, p); }},
        };
    }
    // The Radiance strip writer, three strips for the image, as the merge
    // program writes them.
    Writer strips() {
        return {"strips.hdr", [this](const char* p) {
                    constexpr int kRows = 32;
                    int32_t written = 0;
                    for (int k = 0; k * kRows < h && written >= 0; ++k)
                        written =
                            vm_write_strip_rgbe(p, k, kRows, w, h, 0, px.data() + size_t(k) * kRows * w * 4);
                    return written;
                }};
    }
    static std::vector<uint8_t> noise(size_t n) {
        std::mt19937 random(7);
        std::vector<uint8_t> v(n);
        for (uint8_t& b : v) b = uint8_t(random());
        return v;
    }
    static std::vector<uint16_t> wideNoise(size_t n) {
        std::mt19937 random(9);
        std::vector<uint16_t> v(n);
        for (uint16_t& b : v) b = uint16_t(random());
        return v;
    }
};

std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

TEST(Writers, AWriteThatFailsPartWayKeepsTheEarlierFile) {
    vmtest::TempDir dir;
    NoisyWriters writers;
    const std::vector<uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    for (const auto& writer : writers.all()) {
        const std::string path = dir.file(std::string("image.") + writer.name);
        vmtest::writeFile(path, earlier);
        // Every write past 2 KB fails. Set in this process, not a forked
        // child, so writers that hand work to threads started earlier
        // (OpenEXR's) still have them.
        int32_t limited = 0;
        {
            const vmtest::FileSizeLimit full(2048);
            ASSERT_TRUE(full.set());
            limited = writer.write(path.c_str());
        }
        EXPECT_LE(limited, 0) << writer.name << " reported a failed write as success";
        EXPECT_EQ(vmtest::readFile(path), earlier) << writer.name << " damaged the earlier file";
        EXPECT_EQ(folderEntries(dir.path()).size(), 1u) << writer.name << " left a partial file";

        // Without the limit the same write replaces the earlier file.
        EXPECT_GT(writer.write(path.c_str()), 0) << writer.name;
        EXPECT_GT(vmtest::readFile(path).size(), 2048u) << writer.name;
        EXPECT_EQ(folderEntries(dir.path()).size(), 1u) << writer.name;
        ASSERT_EQ(std::remove(path.c_str()), 0);
    }
}

// A disk that is full for the last bytes too: a small image may wait in
// the buffers until the file is closed, and a failure there is a failure
// all the same. The writer's error number stays for the caller to name the
// cause: under a file size limit of nothing, no byte reaches the file.
TEST(Writers, AFullDiskIsAFailureUpToTheLastByte) {
    vmtest::TempDir dir;
    NoisyWriters writers;
    const uint8_t grey[4 * 4 * 4] = {};
    const vmtest::FileSizeLimit full(0);
    ASSERT_TRUE(full.set());
    for (const auto& writer : writers.all()) {
        errno = 0;
        EXPECT_LE(writer.write(dir.file(std::string("image.") + writer.name).c_str()), 0) << writer.name;
        EXPECT_EQ(errno, EFBIG) << writer.name;
    }
    EXPECT_EQ(vmexr_save(dir.file("small.exr").c_str(), 4, 4, 3, grey), -1);
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{}) << "a file left behind";
}

// A program ended by a termination signal in the middle of a save leaves
// the earlier file as it was and nothing beside it. The signal comes from
// within the write: where the file passes 2 KB, the size limit's signal
// raises SIGTERM. The Radiance strips are written three at a time, as the
// merge program writes them.
TEST(Writers, ASaveEndedByATerminationSignalLeavesOnlyTheEarlierFile) {
    vmtest::TempDir dir;
    NoisyWriters writers;
    std::vector<NoisyWriters::Writer> all = writers.all();
    all.push_back(writers.strips());
    const std::vector<uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    for (const auto& writer : all) {
        // OpenEXR's worker threads, started by earlier tests of this
        // process, are not there in a forked child.
        if (std::string(writer.name) == "exr") continue;
        const std::string path = dir.file(std::string("image.") + writer.name);
        vmtest::writeFile(path, earlier);
        vmtest::StartedChild child(vmtest::forkEndingWithTest());
        ASSERT_GE(child.pid(), 0);
        if (child.pid() == 0) {
            vm::removeTemporariesOnTerminationSignals();
            struct sigaction stop {};
            stop.sa_handler = [](int) { ::raise(SIGTERM); };
            ::sigaction(SIGXFSZ, &stop, nullptr);
            rlimit small{};
            ::getrlimit(RLIMIT_FSIZE, &small);
            small.rlim_cur = 2048;
            ::setrlimit(RLIMIT_FSIZE, &small);
            const vmtest::WriteResult written = vmtest::writing(path) << writer.write(path.c_str());
            // The write ended without the signal: a failure says why.
            if (written <= 0) std::fprintf(stderr, "%s\n", testing::PrintToString(written).c_str());
            ::_exit(0);
        }
        int status = 0;
        const vmtest::ChildWait ended = vmtest::endOf(child, status);
        ASSERT_TRUE(ended) << ended.says(std::string(writer.name) + ": the write did not end");
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
            << writer.name << " status " << status;
        EXPECT_EQ(vmtest::readFile(path), earlier) << writer.name;
        EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"image." + std::string(writer.name)})
            << writer.name << " left its temporary file";
        ASSERT_EQ(std::remove(path.c_str()), 0);
    }
}

// Many saves of one file at the same moment from threads of one process
// (a batch and a window saving one name, say): every save succeeds, the
// file is whole, the one of a single save, and no temporary file is left.
TEST(Writers, SimultaneousSavesOfOneFileFromThreadsAllSucceed) {
    vmtest::TempDir dir;
    constexpr int kSaves = 200, w = 64, h = 16;
    std::vector<std::vector<uint8_t>> images(kSaves, std::vector<uint8_t>(size_t(w) * h * 4));
    for (int i = 0; i < kSaves; ++i)
        for (size_t b = 0; b < images[size_t(i)].size(); ++b) images[size_t(i)][b] = uint8_t(i + b % 7);
    // What each save alone writes.
    std::vector<std::vector<uint8_t>> alone(kSaves);
    const std::string single = dir.file("single.hdr");
    for (int i = 0; i < kSaves; ++i) {
        ASSERT_EQ(vmtest::writing(single)
                      << vm_io_rgbe_write(single.c_str(), w, h, nullptr, 0, images[size_t(i)].data()),
                  h);
        alone[size_t(i)] = vmtest::readFile(single);
    }
    ASSERT_EQ(std::remove(single.c_str()), 0);

    const std::string path = dir.file("same.hdr");
    std::atomic<int> waiting{kSaves};
    std::vector<vmtest::WriteResult> results(kSaves);
    std::vector<std::thread> savers;
    for (int i = 0; i < kSaves; ++i)
        savers.emplace_back([&, i] {
            --waiting;
            while (waiting.load() > 0) std::this_thread::yield();
            results[size_t(i)] = vmtest::writing(path) << vm_io_rgbe_write(path.c_str(), w, h, nullptr, 0,
                                                                           images[size_t(i)].data());
        });
    for (std::thread& t : savers) t.join();
    int failed = 0;
    std::string first;
    for (const vmtest::WriteResult& r : results)
        if (r != h && failed++ == 0) first = testing::PrintToString(r);
    EXPECT_EQ(failed, 0) << "of " << kSaves << " saves, the first " << first;
    const std::vector<uint8_t> file = vmtest::readFile(path);
    EXPECT_NE(std::find(alone.begin(), alone.end(), file), alone.end()) << "not the file of one save";
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"same.hdr"});
}

// Replacing a file: one of mode 0600 stays 0600 (a private image stays
// private), one without write permission (0444 in a writable folder) is
// refused and left as it is.
TEST(Writers, AReplacedFileKeepsItsModeAndAProtectedOneIsLeftAlone) {
    vmtest::TempDir dir;
    NoisyWriters writers;
    const std::vector<uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    struct Case {
        mode_t mode;
        bool replaced;
    };
    for (const Case c : {Case{0600, true}, Case{0640, true}, Case{0444, false}, Case{0400, false}}) {
        for (const auto& writer : writers.all()) {
            SCOPED_TRACE(std::string(writer.name) + " over mode " + std::to_string(c.mode));
            const std::string path = dir.file(std::string("image.") + writer.name);
            vmtest::writeFile(path, earlier);
            ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
            const vmtest::WriteResult r = vmtest::writing(path) << writer.write(path.c_str());
            if (c.replaced) {
                EXPECT_GT(r, 0);
                EXPECT_NE(vmtest::readFile(path), earlier);
            } else {
                EXPECT_EQ(r, -1);
                EXPECT_EQ(vmtest::readFile(path), earlier);
            }
            struct stat st {};
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.mode);
            EXPECT_EQ(folderEntries(dir.path()).size(), 1u) << "a file left beside it";
            ASSERT_EQ(std::remove(path.c_str()), 0);
        }
    }
}

// The longest name the folder's file system allows, of ASCII letters or of
// two-byte characters, ending in ext.
std::string longestName(const std::string& folder, const std::string& ext, bool wide) {
    const size_t longest = size_t(::pathconf(folder.c_str(), _PC_NAME_MAX));
    std::string name;
    while (name.size() + ext.size() + 2 <= longest) name += wide ? "\xC3\xA4" : "ab";  // ä
    name.resize(longest - ext.size(), 'x');
    return name + ext;
}

// A result may take any name the file system allows, up to its longest:
// the hidden temporary file beside it, which carries a longer name, must not
// make the write fail. Nothing is left beside the result.
TEST(Writers, TheLongestNameTheFileSystemAllowsIsWritten) {
    vmtest::TempDir dir;
    NoisyWriters writers;
    std::vector<NoisyWriters::Writer> all = writers.all();
    all.push_back(writers.strips());
    for (const auto& writer : all) {
        for (const bool wide : {false, true}) {
            const std::string name = longestName(dir.path(), std::string(".") + writer.name, wide);
            SCOPED_TRACE(std::string(writer.name) + (wide ? ", two-byte characters" : ", letters"));
            ASSERT_EQ(name.size(), size_t(::pathconf(dir.path().c_str(), _PC_NAME_MAX)));
            const std::string path = dir.file(name);
            EXPECT_GT(vmtest::writing(path) << writer.write(path.c_str()), 0);
            EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{name});
            std::remove(dir.file(name).c_str());
        }
    }
}

// Two results whose longest names differ only near their end, their strips
// written in turn by one thread: each gets a temporary file of its own and
// ends whole, the same as when written alone.
TEST(Writers, LongNamesDifferingAtTheirEndKeepTheirOwnStrips) {
    vmtest::TempDir dir;
    constexpr int w = 40, h = 30, kRows = 10;
    std::vector<uint8_t> one(size_t(w) * h * 4, 90), other(size_t(w) * h * 4, 200);
    const std::string stem = longestName(dir.path(), ".hdr", false);
    const std::string a = dir.file(stem), b = dir.file(stem.substr(0, stem.size() - 5) + "y.hdr");
    for (int k = 0; k * kRows < h; ++k) {
        ASSERT_GT(vmtest::writing(a) << vm_write_strip_rgbe(a.c_str(), k, kRows, w, h, 0,
                                                            one.data() + size_t(k) * kRows * w * 4),
                  0);
        ASSERT_GT(vmtest::writing(b) << vm_write_strip_rgbe(b.c_str(), k, kRows, w, h, 0,
                                                            other.data() + size_t(k) * kRows * w * 4),
                  0);
    }
    const std::string alone = dir.file("alone.hdr");
    for (const auto& [path, pixels] : {std::pair{a, &one}, std::pair{b, &other}}) {
        for (int k = 0; k * kRows < h; ++k)
            ASSERT_GT(vmtest::writing(alone) << vm_write_strip_rgbe(
                          alone.c_str(), k, kRows, w, h, 0, pixels->data() + size_t(k) * kRows * w * 4),
                      0);
        EXPECT_EQ(vmtest::readFile(path), vmtest::readFile(alone));
    }
    EXPECT_EQ(folderEntries(dir.path()).size(), 3u);
}

// Whole characters only: a lead byte and as many continuation bytes as it
// announces.
bool wholeUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// The temporary file's name of a long result name: hidden, within the
// limit, cut between characters whatever the writer's mark adds, its own
// for a name that differs only at its end.
TEST(Writers, ATemporaryNameStaysWithinTheLimitAndCutsBetweenCharacters) {
    vmtest::TempDir dir;
    const size_t longest = size_t(::pathconf(dir.path().c_str(), _PC_NAME_MAX));
    for (const bool wide : {false, true}) {
        const std::string name = longestName(dir.path(), ".tif", wide);
        const std::string twin = name.substr(0, name.size() - 5) + "y.tif";
        // Writer marks of odd and even lengths, up to the longest a process gives.
        for (const std::string writer : {"1-2", "1-23", "12-34", "12-345", "1234567-4294967295"}) {
            SCOPED_TRACE(writer + (wide ? ", two-byte characters" : ", letters"));
            const std::string path = vm::temporaryPathFor(dir.file(name), writer);
            ASSERT_EQ(path.compare(0, dir.path().size() + 2, dir.path() + "/."), 0) << path;
            const std::string own = path.substr(dir.path().size() + 1);
            EXPECT_LE(own.size(), longest);
            EXPECT_TRUE(wholeUtf8(own)) << own;
            EXPECT_EQ(own.substr(own.size() - writer.size() - 6), "." + writer + ".part");
            EXPECT_NE(vm::temporaryPathFor(dir.file(twin), writer), path);
        }
    }
    // A name with room to spare keeps its whole name.
    EXPECT_EQ(vm::temporaryPathFor(dir.file("a.tif"), "7-8"), dir.file(".a.tif.7-8.part"));
    EXPECT_EQ(vm::temporaryPathFor("a.tif", "7-8"), ".a.tif.7-8.part");
}

// A target that exists and is no regular file (a pipe, a socket, a device,
// a folder, a link to one of these) is refused by every writer at once,
// before anything is written: a pipe is never opened, so no writer waits
// for another program to read it. The error number says why: EISDIR for a
// folder, EINVAL for the others.
TEST(Writers, ATargetThatIsNoRegularFileIsRefusedAtOnce) {
    NoisyWriters writers;
    std::vector<NoisyWriters::Writer> all = writers.all();
    all.push_back(writers.strips());
    std::string notMade;
    for (const vmtest::OddTargetCase& c : vmtest::oddTargetCases()) {
        vmtest::TempDir dir;
        std::vector<std::unique_ptr<vmtest::OddTarget>> targets;
        std::vector<std::string> made;
        for (const auto& writer : all) {
            SCOPED_TRACE(std::string(writer.name) + " onto a " + c.name);
            const std::string name = std::string("image.") + writer.name;
            targets.push_back(std::make_unique<vmtest::OddTarget>(dir.file(name), c));
            const vmtest::OddTarget& target = *targets.back();
            if (!target.made()) {
                notMade = target.whyNotMade();
                break;
            }
            made.push_back(name);
            errno = 0;
            const auto start = std::chrono::steady_clock::now();
            const int32_t r = writer.write(target.path().c_str());
            const auto took = std::chrono::steady_clock::now() - start;
            const int error = errno;
            EXPECT_LE(r, 0);
            EXPECT_EQ(error, c.kind == vmtest::OddKind::Folder ? EISDIR : EINVAL) << std::strerror(error);
            EXPECT_FALSE(target.waitedOn()) << "the writer opened the FIFO";
            EXPECT_LT(took, std::chrono::seconds(1));
            EXPECT_TRUE(target.intact());
        }
        std::sort(made.begin(), made.end());
        std::vector<std::string> left = folderEntries(dir.path());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, made) << c.name << ": something written beside the targets";
    }
    if (!notMade.empty()) std::printf("left out: %s\n", notMade.c_str());
}

// A process that holds a part file beside each of its targets as a writer
// holds its own (created, then locked with flock), named with its own id:
// it runs on as this program, or as another one (sleep) after an exec,
// which keeps the lock.
class PartHolder {
public:
    PartHolder(const std::vector<std::string>& targets, const std::string& number, bool otherProgram)
        : number_(number), child_(start(targets, number, otherProgram)) {
        if (!child_.started()) return;
        // Its sign once it holds every part file (the pipe's end without it: it
        // failed; '-' and the reason: a part file it could not write).
        char held = 0;
        started_ = vmtest::waitWhileChildMoves(
            pid(), [&] { return held != 0; },
            [&] {
                pollfd ready{ready_, POLLIN, 0};
                if (::poll(&ready, 1, 100) > 0 && ::read(ready_, &held, 1) != 1) held = -1;
            });
        std::string why;
        if (started_ && held == '-') {
            char c;
            while (::read(ready_, &c, 1) == 1) why += c;
        }
        ::close(ready_);
        if (started_ && held != 1) started_ = {"it could not hold its part files" + why};
        // Until its program is sleep, the child still runs this one.
        if (started_ && otherProgram)
            started_ = vmtest::waitWhileChildMoves(
                pid(), [&] { return command() == "sleep\n"; }, vmtest::childWaitPause);
    }
    PartHolder(const PartHolder&) = delete;
    PartHolder& operator=(const PartHolder&) = delete;

    // Whether every part file is held, or why not.
    const vmtest::ChildWait& holding() const { return started_; }
    pid_t pid() const { return child_.pid(); }
    std::string partOf(const std::string& target) const {
        return vm::temporaryPathFor(target, std::to_string(pid()) + "-" + number_);
    }
    // Killed outright, the way no writer can remove its part file.
    void kill() {
        ::kill(pid(), SIGKILL);
        child_.wait();
    }

private:
    pid_t start(const std::vector<std::string>& targets, const std::string& number, bool otherProgram) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return -1;
        const pid_t child = vmtest::forkEndingWithTest();
        if (child == 0) {
            const std::vector<uint8_t> half(3000, 7);
            for (const std::string& target : targets) {
                const std::string part =
                    vm::temporaryPathFor(target, std::to_string(::getpid()) + "-" + number);
                // Without close-on-exec: the program run next keeps it, and its lock.
                const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
                if (::write(fd, half.data(), half.size()) != ssize_t(half.size())) {
                    const std::string why = "-: cannot write " + part + ": " + std::strerror(errno);
                    (void)!::write(ready[1], why.data(), why.size());
                    ::_exit(1);
                }
            }
            const char held = 1;
            if (::write(ready[1], &held, 1) != 1) ::_exit(1);
            if (otherProgram) ::execlp("sleep", "sleep", "600", static_cast<char*>(nullptr));
            for (;;) ::pause();
        }
        ::close(ready[1]);
        ready_ = ready[0];
        return child;
    }
    // The program the child runs, as its process's short name.
    std::string command() const {
        const std::vector<uint8_t> name = vmtest::readFile("/proc/" + std::to_string(pid()) + "/comm");
        return std::string(name.begin(), name.end());
    }

    std::string number_;
    int ready_ = -1;
    vmtest::StartedChild child_;
    vmtest::ChildWait started_{"no holder was started"};
};

// A save removes the temporary files beside its target
// (".<name>.<pid>-<n>.part") that no writer holds: those of a writer killed
// outright, whatever id they carry (one whose process is gone, or whose id
// now belongs to a live process of this or another program, this one
// included). Those a live writer holds stay, whatever program it runs, and
// so do another target's.
TEST(Writers, ASaveRemovesThePartFilesNoWriterHolds) {
    // A writer that is gone: a child that has ended and been waited for.
    vmtest::StartedChild ended(vmtest::forkEndingWithTest());
    ASSERT_GE(ended.pid(), 0);
    if (ended.pid() == 0) ::_exit(0);
    const pid_t gone = ended.pid();
    int status = 0;
    ASSERT_TRUE(vmtest::endOf(ended, status));

    NoisyWriters writers;
    std::vector<NoisyWriters::Writer> all = writers.all();
    all.push_back(writers.strips());
    // Every writer's targets: a name of room to spare and the longest, whose
    // temporary names are cut; each in a folder of its own.
    std::vector<std::unique_ptr<vmtest::TempDir>> dirs;
    std::vector<std::string> targets;
    for (const auto& writer : all) {
        for (const bool longest : {false, true}) {
            dirs.push_back(std::make_unique<vmtest::TempDir>());
            const vmtest::TempDir& dir = *dirs.back();
            targets.push_back(dir.file(longest
                                           ? longestName(dir.path(), std::string(".") + writer.name, false)
                                           : std::string("image.") + writer.name));
        }
    }
    PartHolder twin(targets, "3", false), other(targets, "12", true), killed(targets, "5", false);
    for (const PartHolder* holder : {&twin, &other, &killed})
        ASSERT_TRUE(holder->holding()) << holder->holding().says("a holder did not start");
    killed.kill();
    // Held by this process, as a save of its own holds its file.
    std::vector<int> ownHolds;
    const std::vector<uint8_t> half(3000, 7);
    auto part = [&](const std::string& target, pid_t pid, const std::string& number) {
        const std::string path = vm::temporaryPathFor(target, std::to_string(pid) + "-" + number);
        vmtest::writeFile(path, half);
        return path;
    };
    for (size_t t = 0; t < targets.size(); ++t) {
        const std::string& target = targets[t];
        const auto& writer = all[t / 2];
        SCOPED_TRACE(std::string(writer.name) + ", " + std::to_string(target.size()) + " characters");
        const std::string ownHeld = part(target, ::getpid(), "4000000000");
        ownHolds.push_back(::open(ownHeld.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_EQ(::flock(ownHolds.back(), LOCK_EX), 0);
        const std::vector<std::string> stale = {part(target, gone, "0"), part(target, other.pid(), "7"),
                                                part(target, ::getpid(), "8"), killed.partOf(target)};
        const std::string folder = target.substr(0, target.rfind('/'));
        const std::vector<std::string> kept = {twin.partOf(target), other.partOf(target), ownHeld,
                                               part(folder + "/other.tif", gone, "0")};
        EXPECT_GT(writer.write(target.c_str()), 0);
        for (const std::string& p : stale) EXPECT_NE(::access(p.c_str(), F_OK), 0) << p << " left";
        for (const std::string& p : kept) EXPECT_EQ(vmtest::readFile(p), half) << p << " removed";
        EXPECT_EQ(folderEntries(folder).size(), kept.size() + 1);
        for (const std::string& p : kept) std::remove(p.c_str());
        std::remove(target.c_str());
    }
    for (const int fd : ownHolds) ::close(fd);
}

// A writer whose temporary file cannot be made reports why the create
// failed, not what a clean-up after it met: with too many open files, and
// in a folder the user may not write (as root, the writers run as a user
// of no rights). Each row runs in a child of its own, whose limits or
// user it changes; nothing is left in the folder.
TEST(Writers, APartFileThatCannotBeMadeIsReportedWithItsOwnReason) {
    NoisyWriters writers;
    std::vector<NoisyWriters::Writer> all = writers.all();
    all.push_back(writers.strips());
    struct Case {
        const char* name;
        int error;
        std::function<bool(const std::string& folder)> prepare;  // in the child
    };
    const Case cases[] = {
        {"too many open files", EMFILE,
         [](const std::string&) {
             rlimit few{};
             ::getrlimit(RLIMIT_NOFILE, &few);
             few.rlim_cur = std::min<rlim_t>(few.rlim_cur, 64);
             if (::setrlimit(RLIMIT_NOFILE, &few) != 0) return false;
             while (::open("/dev/null", O_RDONLY | O_CLOEXEC) >= 0) {
             }
             return errno == EMFILE;
         }},
        {"a folder it may not write", EACCES,
         [](const std::string& folder) {
             if (::chmod(folder.c_str(), 0555) != 0) return false;
             if (::geteuid() != 0) return true;
             const uid_t user = uid_t(3000000000u + uint32_t(::getpid()));
             return ::setgroups(0, nullptr) == 0 && ::setgid(gid_t(user)) == 0 && ::setuid(user) == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vmtest::TempDir dir;
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);  // for the user of no rights
        const std::string folder = dir.file("results");
        ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
        int report[2];
        ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
        vmtest::StartedChild child(vmtest::forkEndingWithTest());
        if (child.pid() == 0) {
            if (!c.prepare(folder)) ::_exit(2);
            for (const auto& writer : all) {
                errno = 0;
                const int32_t r = writer.write((folder + "/image." + writer.name).c_str());
                const int outcome[2] = {r, errno};
                if (::write(report[1], outcome, sizeof outcome) != ssize_t(sizeof outcome)) ::_exit(3);
            }
            ::_exit(0);
        }
        ::close(report[1]);
        ASSERT_TRUE(child.started());
        std::string reports;
        int status = 0;
        const vmtest::ChildWait ended = vmtest::readUntilEnded(child, report[0], reports, status);
        ::close(report[0]);
        ASSERT_TRUE(ended) << ended.says("the writes did not end");
        for (size_t i = 0; i < all.size(); ++i) {
            const NoisyWriters::Writer& writer = all[i];
            int outcome[2] = {1, 0};
            ASSERT_GE(reports.size(), (i + 1) * sizeof outcome) << "no report for " << writer.name;
            std::memcpy(outcome, reports.data() + i * sizeof outcome, sizeof outcome);
            EXPECT_LE(outcome[0], 0) << writer.name;
            EXPECT_EQ(outcome[1], c.error) << writer.name << ": " << std::strerror(outcome[1]);
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_EQ(folderEntries(folder), std::vector<std::string>{}) << "a file left behind";
        ::chmod(folder.c_str(), 0755);
    }
}

// What a test puts in a save's target place just before the save's last
// look at it (vm::temporaries::list.beforeReplacing), once.
std::function<void(const char*)> replaceTarget;
void replaceTargetOnce(const char* target) {
    if (replaceTarget) replaceTarget(target);
    replaceTarget = nullptr;
}

// A target that became something a save may not replace while the file was
// written (a FIFO, a folder, a link to a FIFO or a device) is refused when
// the save looks at it once more before the rename, as it would have been
// before the write: it stays, the earlier file's place is not taken, no
// temporary file is left, and the error number says why.
TEST(Writers, ATargetThatBecameNoRegularFileMeanwhileIsNotReplaced) {
    NoisyWriters writers;
    std::vector<NoisyWriters::Writer> all = writers.all();
    all.push_back(writers.strips());
    struct Case {
        const char* name;
        std::function<bool(const std::string& target, const std::string& beside)> make;
        mode_t kind;  // what stands at the target itself afterwards (lstat)
        int error;
    };
    const Case cases[] = {
        {"FIFO", [](const std::string& t, const std::string&) { return ::mkfifo(t.c_str(), 0600) == 0; },
         S_IFIFO, EINVAL},
        {"folder", [](const std::string& t, const std::string&) { return ::mkdir(t.c_str(), 0700) == 0; },
         S_IFDIR, EISDIR},
        {"link to a FIFO",
         [](const std::string& t, const std::string& beside) {
             return ::mkfifo(beside.c_str(), 0600) == 0 && ::symlink(beside.c_str(), t.c_str()) == 0;
         },
         S_IFLNK, EINVAL},
        // A node of the null device's number in the test's own folder: a
        // save that went wrong replaces that node, never the system's.
        {"link to a character device",
         [](const std::string& t, const std::string& beside) {
             return ::mknod(beside.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0 &&
                    ::symlink(beside.c_str(), t.c_str()) == 0;
         },
         S_IFLNK, EINVAL},
    };
    const std::vector<uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    struct Hooked {
        Hooked() { vm::temporaries::list.beforeReplacing.store(replaceTargetOnce); }
        ~Hooked() { vm::temporaries::list.beforeReplacing.store(nullptr); }
    } hooked;
    for (const Case& c : cases) {
        {
            vmtest::TempDir probe;
            if (!c.make(probe.file("target"), probe.file("beside"))) {
                std::printf("left out: %s (%s)\n", c.name, std::strerror(errno));
                continue;
            }
        }
        for (const auto& writer : all) {
            SCOPED_TRACE(std::string(writer.name) + " while it became a " + c.name);
            vmtest::TempDir dir;
            const std::string target = dir.file(std::string("image.") + writer.name);
            const std::string beside = dir.file("fifo");
            vmtest::writeFile(target, earlier);
            bool made = false;
            replaceTarget = [&](const char* at) {
                made = at == target && ::unlink(at) == 0 && c.make(target, beside);
            };
            const vmtest::WriteResult r = vmtest::writing(target) << writer.write(target.c_str());
            const int error = r.error;
            ASSERT_TRUE(made) << "the target was not replaced before the rename; the write gave "
                              << testing::PrintToString(r);
            EXPECT_LE(r, 0);
            EXPECT_EQ(error, c.error) << std::strerror(error);
            struct stat st {};
            ASSERT_EQ(::lstat(target.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & S_IFMT, c.kind) << "the target was replaced";
            std::vector<std::string> left = folderEntries(dir.path());
            std::sort(left.begin(), left.end());
            std::vector<std::string> expected = {std::string("image.") + writer.name};
            if (::access(beside.c_str(), F_OK) == 0) expected.insert(expected.begin(), "fifo");
            EXPECT_EQ(left, expected) << "a temporary file left";
        }
    }
}

// On a read-only disk the disk is the reason a file is not written, for a
// file it would replace (one its owner may write or not) as for a new one.
TEST(Writers, OnAReadOnlyDiskTheDiskIsTheReason) {
    vmtest::TempDir dir;
    const std::vector<uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    vmtest::writeFile(dir.file("replaced.jpg"), earlier);
    vmtest::writeFile(dir.file("protected.jpg"), earlier);
    ASSERT_EQ(::chmod(dir.file("protected.jpg").c_str(), 0444), 0);
    const vmtest::MountedRun run = vmtest::onReadOnlyDisk(dir.path(), [&] {
        std::string errors;
        for (const char* name : {"new.jpg", "replaced.jpg", "protected.jpg"}) {
            errno = 0;
            const vm::SafeFile file(dir.file(name).c_str());
            errors += std::string(name) + " " + (file.file() ? "opened" : std::strerror(errno)) + "\n";
        }
        return errors;
    });
    ASSERT_TRUE(run.waited) << run.waited.says("no answer from the check on the read-only disk");
    if (!run.mounted) GTEST_SKIP() << run.text;
    const std::string readOnly = std::strerror(EROFS);
    EXPECT_EQ(run.text,
              "new.jpg " + readOnly + "\nreplaced.jpg " + readOnly + "\nprotected.jpg " + readOnly + "\n");
    EXPECT_EQ(vmtest::readFile(dir.file("replaced.jpg")), earlier);
}

}  // namespace
