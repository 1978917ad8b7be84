// Runs one test of a ctest run with a /tmp and a /var/tmp of its own (ctest
// starts every test through it, cmake/VmTesting.cmake): two folders of the
// run's, <run's folder>/tests/<process id>-<test>/tmp and var-tmp, are
// mounted over them in a mount table of the test's own
// (tests/private_mounts.h), which every program the test starts shares.
// What the test leaves there, whatever its name, stays in the run's folder,
// where the run's last test names it with the test's name
// (tests/test_run.cmake); what other programs make in the machine's /tmp
// meanwhile never comes in the way. What the test is given stays in view
// at its path: the run's folder, the home and working folder ctest gives
// it, the build's source and build trees, and the X servers' sockets and
// key.
// Where no mount table of its own can be had, the test runs with the
// machine's folders and the run's folder notes why, once: the run's last
// test then compares those folders as they were and are.
// The test is executed in place of this program: it stays the child of
// ctest, by which it finds its run (tests/test_run_folder.h). Outside a
// ctest run (by hand, or listing a test program's tests) the command just
// runs.
// Usage: own_tmp [--test=<name>] <program> [arguments...]; without a name,
// a GoogleTest test's filter names it (as ctest does), else the program.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "private_mounts.h"
#include "test_run_folder.h"

namespace {

constexpr const char* kTestOption = "--test=";
constexpr const char* kGoogleTestFilter = "--gtest_filter=";
// Written into the run's folder by the first test that runs with the
// machine's folders: why.
constexpr const char* kSharedNote = "shared-tmp.txt";
// The test's own folder, for a person looking at a test at work.
constexpr const char* kOwnFolderVariable = "VM_TEST_OWN_TMP";

struct Covered {
    const char* path;  // the machine's folder
    const char* own;   // the test's, in its own folder
};
constexpr Covered kCovered[] = {{"/tmp", "tmp"}, {"/var/tmp", "var-tmp"}};

std::string nameOf(char** command) {
    for (char** argument = command + 1; *argument; ++argument)
        if (std::strncmp(*argument, kGoogleTestFilter, std::strlen(kGoogleTestFilter)) == 0)
            return *argument + std::strlen(kGoogleTestFilter);
    const char* slash = std::strrchr(command[0], '/');
    return slash ? slash + 1 : command[0];
}

// A test's name as part of a file name.
std::string fileNamed(const std::string& name) {
    constexpr size_t kLongest = 100;
    std::string result = name.substr(0, kLongest);
    for (char& c : result)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '_';
    return result;
}

std::string realPath(const char* path) {
    char* resolved = path ? ::realpath(path, nullptr) : nullptr;
    if (!resolved) return {};
    std::string result = resolved;
    std::free(resolved);
    return result;
}

bool inside(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

std::string failed(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

bool writeFile(const std::string& path, const std::string& text, int flags) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    return ::close(fd) == 0 && written;
}

// What of the machine's the test is given, which stays in view at its
// path: folders, and the X server's key (xvfb-run keeps it in /tmp).
std::vector<std::string> keptInView(const std::string& run) {
    std::vector<std::string> kept;
    const char* given[] = {run.c_str(),      std::getenv("HOME"),      ".", VM_SOURCE_TREE, VM_BUILD_TREE,
                           "/tmp/.X11-unix", std::getenv("XAUTHORITY")};
    for (const char* path : given)
        if (std::string real = realPath(path); !real.empty()) kept.push_back(real);
    return kept;
}

// Those of paths inside folder, each once and none inside another: what
// lies inside comes along.
std::vector<std::string> outermostInside(const std::vector<std::string>& paths, const std::string& folder) {
    std::vector<std::string> outermost;
    for (const std::string& path : paths) {
        const auto within = [&](const std::string& other) {
            return inside(path, other) && inside(other, folder);
        };
        if (inside(path, folder) && std::none_of(paths.begin(), paths.end(), within) &&
            std::find(outermost.begin(), outermost.end(), path) == outermost.end())
            outermost.push_back(path);
    }
    return outermost;
}

// The name of this process's mount table, which every process the test
// starts shares unless it takes its own: while one has it, the test is not
// over.
std::string ownMountTableName() {
    char name[64] = {};
    const ssize_t length = ::readlink("/proc/self/ns/mnt", name, sizeof name - 1);
    return length > 0 ? std::string(name, size_t(length)) : std::string();
}

// name, or, where a folder of that name is there (a process number comes
// again in a long run), name-2, name-3...; empty where none can be made.
std::string makeFreshFolder(const std::string& name) {
    std::string folder = name;
    for (int again = 2; ::mkdir(folder.c_str(), 0755) != 0; ++again) {
        if (errno != EEXIST) return {};
        folder = name + "-" + std::to_string(again);
    }
    return folder;
}

// A folder, or an empty file, for one of the machine's to be shown in its
// place: false where there is one already (errno EEXIST) or none can be made.
bool makePlace(const std::string& path, bool file) {
    if (!file) return ::mkdir(path.c_str(), 0755) == 0;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    return fd >= 0 && ::close(fd) == 0;
}

// The test's own folders, in a mount table of its own: empty once mounted,
// else why not. made collects the folders and files made in them to hold
// what stays in view (relative to the test's folder), which are not the
// test's.
std::string mountOwnFolders(const std::string& run, const std::string& folder, std::string& made) {
    const std::vector<std::string> inView = keptInView(run);
    std::vector<std::string> covered;
    for (const Covered& place : kCovered) {
        const std::string machines = realPath(place.path);
        // A folder missing, or one the other names (a link), is covered once.
        if (machines.empty() || std::find(covered.begin(), covered.end(), machines) != covered.end())
            continue;
        covered.push_back(machines);
        const std::string own = folder + "/" + place.own;
        // As the machine's: every user may write there, and remove only his own.
        if (::mkdir(own.c_str(), 0700) != 0 || ::chmod(own.c_str(), 01777) != 0)
            return failed("cannot make " + own);
        for (const std::string& path : outermostInside(inView, machines)) {
            // Each folder on the way, then the folder or file shown in its place.
            struct stat shown {};
            const bool file = ::stat(path.c_str(), &shown) == 0 && !S_ISDIR(shown.st_mode);
            std::string at = place.own;
            for (size_t from = machines.size() + 1; from <= path.size();) {
                const size_t to = std::min(path.find('/', from), path.size());
                at += "/" + path.substr(from, to - from);
                const std::string holder = folder + "/" + at;
                if (makePlace(holder, file && to == path.size()))
                    made += at + "\n";
                else if (errno != EEXIST)
                    return failed("cannot make " + holder);
                from = to + 1;
            }
            if (::mount(path.c_str(), (folder + "/" + at).c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
                return failed("cannot show " + path + " in " + own);
        }
        // With what it shows in view.
        if (::mount(own.c_str(), machines.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
            return failed("cannot mount " + own + " over " + machines);
    }
    return {};
}

// Gives the test its own folders: empty once given, else why not.
std::string useOwnFolders(const std::string& run, const std::string& test) {
    if (std::string refused = vmtest::enterOwnMountTable(); !refused.empty()) return refused;
    const std::string tests = run + "/tests";
    if (::mkdir(tests.c_str(), 0755) != 0 && errno != EEXIST) return failed("cannot make " + tests);
    const std::string name = tests + "/" + std::to_string(::getpid()) + "-" + fileNamed(test);
    const std::string folder = makeFreshFolder(name);
    if (folder.empty()) return failed("cannot make " + name);
    if (!writeFile(folder + "/test", test + "\n", O_EXCL) ||
        !writeFile(folder + "/namespace", ownMountTableName() + "\n", O_EXCL))
        return failed("cannot write in " + folder);
    std::string made;
    std::string why = mountOwnFolders(run, folder, made);
    // What was made stays out of the test's findings, also when the mount
    // failed half way.
    if (!made.empty() && !writeFile(folder + "/made", made, O_EXCL) && why.empty())
        why = failed("cannot write in " + folder);
    if (why.empty()) setenv(kOwnFolderVariable, folder.c_str(), 1);
    return why;
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    std::string test;
    if (argc > 1 && std::strncmp(argv[1], kTestOption, std::strlen(kTestOption)) == 0) {
        test = argv[1] + std::strlen(kTestOption);
        first = 2;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: own_tmp [--test=<name>] <program> [arguments...]\n");
        return 2;
    }
    char** command = argv + first;
    struct stat folder {};
    const std::string run = vmtest::testRunFolder();
    // A run whose folder is missing is the test environment's to report.
    if (!run.empty() && ::stat(run.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode)) {
        const std::string why = useOwnFolders(run, test.empty() ? nameOf(command) : test);
        // The first test that has none says why, for the run.
        if (!why.empty()) writeFile(run + "/" + kSharedNote, why + "\n", O_EXCL);
    }
    ::execvp(command[0], command);
    std::fprintf(stderr, "own_tmp: cannot start %s: %s\n", command[0], std::strerror(errno));
    return 127;
}
