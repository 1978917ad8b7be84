// What every writer does with a path it cannot write: it fails with -1 and
// leaves whatever stands there alone; a write that fails part-way keeps the
// earlier file and leaves no partial one.
#include <dirent.h>
#include <gtest/gtest.h>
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
        const pid_t child = vmtest::forkEndingWithTest();
        ASSERT_GE(child, 0);
        if (child == 0) {
            vm::removeTemporariesOnTerminationSignals();
            struct sigaction stop {};
            stop.sa_handler = [](int) { ::raise(SIGTERM); };
            ::sigaction(SIGXFSZ, &stop, nullptr);
            rlimit small{};
            ::getrlimit(RLIMIT_FSIZE, &small);
            small.rlim_cur = 2048;
            ::setrlimit(RLIMIT_FSIZE, &small);
            writer.write(path.c_str());
            ::_exit(0);  // the write ended without the signal
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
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
        ASSERT_EQ(vm_io_rgbe_write(single.c_str(), w, h, nullptr, 0, images[size_t(i)].data()), h);
        alone[size_t(i)] = vmtest::readFile(single);
    }
    ASSERT_EQ(std::remove(single.c_str()), 0);

    const std::string path = dir.file("same.hdr");
    std::atomic<int> waiting{kSaves};
    std::vector<int32_t> results(kSaves, 0);
    std::vector<std::thread> savers;
    for (int i = 0; i < kSaves; ++i)
        savers.emplace_back([&, i] {
            --waiting;
            while (waiting.load() > 0) std::this_thread::yield();
            results[size_t(i)] = vm_io_rgbe_write(path.c_str(), w, h, nullptr, 0, images[size_t(i)].data());
        });
    for (std::thread& t : savers) t.join();
    int failed = 0;
    for (int32_t r : results) failed += r == h ? 0 : 1;
    EXPECT_EQ(failed, 0) << "of " << kSaves << " saves";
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
            const int32_t r = writer.write(path.c_str());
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
            errno = 0;
            EXPECT_GT(writer.write(dir.file(name).c_str()), 0) << "errno " << errno;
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
        ASSERT_GT(vm_write_strip_rgbe(a.c_str(), k, kRows, w, h, 0, one.data() + size_t(k) * kRows * w * 4),
                  0);
        ASSERT_GT(vm_write_strip_rgbe(b.c_str(), k, kRows, w, h, 0, other.data() + size_t(k) * kRows * w * 4),
                  0);
    }
    const std::string alone = dir.file("alone.hdr");
    for (const auto& [path, pixels] : {std::pair{a, &one}, std::pair{b, &other}}) {
        for (int k = 0; k * kRows < h; ++k)
            ASSERT_GT(vm_write_strip_rgbe(alone.c_str(), k, kRows, w, h, 0,
                                          pixels->data() + size_t(k) * kRows * w * 4),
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

// A save removes the temporary files that a writer killed outright left
// beside its target (".<name>.<pid>-<n>.part"): its process is gone, or its
// id now belongs to another program. Those of a live writer of this
// program, this process's own and another target's stay.
TEST(Writers, ASaveRemovesThePartFilesOfAKilledWriter) {
    // A writer that is gone: a child that has ended and been waited for.
    const pid_t gone = vmtest::forkEndingWithTest();
    ASSERT_GE(gone, 0);
    if (gone == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    // The id of another program.
    vmtest::StartedChild other(vmtest::forkEndingWithTest());
    if (other.pid() == 0) {
        ::execlp("sleep", "sleep", "600", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_TRUE(other.started());
    // A live copy of this program, as another run of it would be.
    vmtest::StartedChild twin(vmtest::forkEndingWithTest());
    if (twin.pid() == 0) {
        for (;;) ::pause();
    }
    ASSERT_TRUE(twin.started());
    // Until its program is sleep, the child still runs this one.
    const auto programOf = [](pid_t pid) { return vm::programOf(std::to_string(pid)); };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(vmtest::kHangGuardSeconds);
    while (programOf(other.pid()) == programOf(::getpid()) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NE(programOf(other.pid()), programOf(::getpid())) << "sleep did not start";
    ASSERT_EQ(other.ended(), -1) << "sleep ended";

    NoisyWriters writers;
    std::vector<NoisyWriters::Writer> all = writers.all();
    all.push_back(writers.strips());
    const std::vector<uint8_t> half(3000, 7);
    for (const auto& writer : all) {
        vmtest::TempDir dir;
        // A name of room to spare, and the longest, whose temporary names are cut.
        for (const std::string& name : {std::string("image.") + writer.name,
                                        longestName(dir.path(), std::string(".") + writer.name, false)}) {
            SCOPED_TRACE(std::string(writer.name) + ", " + std::to_string(name.size()) + " characters");
            const std::string target = dir.file(name);
            auto part = [&](pid_t pid, const std::string& number, const std::string& of) {
                const std::string path = vm::temporaryPathFor(of, std::to_string(pid) + "-" + number);
                vmtest::writeFile(path, half);
                return path;
            };
            const std::vector<std::string> stale = {part(gone, "0", target), part(other.pid(), "12", target)};
            const std::vector<std::string> kept = {part(twin.pid(), "3", target),
                                                   part(::getpid(), "4000000000", target),
                                                   part(gone, "0", dir.file("other.tif"))};
            EXPECT_GT(writer.write(target.c_str()), 0);
            for (const std::string& p : stale) EXPECT_NE(::access(p.c_str(), F_OK), 0) << p << " left";
            for (const std::string& p : kept) EXPECT_EQ(vmtest::readFile(p), half) << p << " removed";
            EXPECT_EQ(folderEntries(dir.path()).size(), kept.size() + 1);
            for (const std::string& p : kept) std::remove(p.c_str());
            std::remove(target.c_str());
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
    const vmtest::ReadOnlyRun run = vmtest::onReadOnlyDisk(dir.path(), [&] {
        std::string errors;
        for (const char* name : {"new.jpg", "replaced.jpg", "protected.jpg"}) {
            errno = 0;
            const vm::SafeFile file(dir.file(name).c_str());
            errors += std::string(name) + " " + (file.file() ? "opened" : std::strerror(errno)) + "\n";
        }
        return errors;
    });
    if (!run.mounted) GTEST_SKIP() << "no read-only mount here: " << run.text;
    const std::string readOnly = std::strerror(EROFS);
    EXPECT_EQ(run.text,
              "new.jpg " + readOnly + "\nreplaced.jpg " + readOnly + "\nprotected.jpg " + readOnly + "\n");
    EXPECT_EQ(vmtest::readFile(dir.file("replaced.jpg")), earlier);
}

}  // namespace
