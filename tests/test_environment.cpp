// Built into every test binary (and into own_home, which runs the other
// test commands): the binary finds its data, and nothing of the user who
// starts it reaches it, wherever and however it is started, under ctest or
// by hand. Its home, settings, data and cache folders are one fresh folder
// of its own, made before anything reads them and removed at its end,
// inside the folder of its ctest run if ctest started it. Its temporary
// files (TMPDIR, and GoogleTest's TEST_TMPDIR) lie in that run's folder,
// or, run by hand, in its own. A test process started by another (a test
// that runs its own binary again) keeps the folders it was given. Programs
// a test starts, as this user or as another, see the same folders.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "test_run_folder.h"

namespace {

// Names the folder in the environment of the process that made it, and so
// in that of every process it starts.
constexpr const char* kOwnHomeVariable = "VM_TEST_OWN_HOME";

// Plain storage: this runs before any constructor of the binary and ends
// after every destructor.
char madeHome[4096];
pid_t maker = -1;

void setDefault(const char* name, const char* value) {
    setenv(name, value, 0);
}

bool inheritedHome() {
    const char* own = std::getenv(kOwnHomeVariable);
    const char* home = std::getenv("HOME");
    struct stat folder {};
    return own && home && std::string(own) == home && ::stat(own, &folder) == 0 && S_ISDIR(folder.st_mode);
}

// Only the process that made the folder removes it: a child forked by a
// test that ends through exit() leaves it to its parent.
void removeMadeHome() {
    if (madeHome[0] == '\0' || ::getpid() != maker) return;
    std::error_code ignored;
    std::filesystem::remove_all(madeHome, ignored);
}

// Programs find their temporary folder in TMPDIR, GoogleTest in TEST_TMPDIR.
void useTemporaryFolder(const std::string& tmp) {
    setenv("TMPDIR", tmp.c_str(), 1);
    setenv("TEST_TMPDIR", tmp.c_str(), 1);
}

// Under ctest, the temporary folder of the run this test belongs to
// (tests/test_run_folder.h). The processes this one starts keep the folder
// it found. False when ctest did not start it.
bool useRunFolder() {
    const std::string run = vmtest::testRunFolder();
    if (run.empty()) return false;
    const std::string tmp = run + "/tmp";
    unsetenv(vmtest::kRunNameVariable);
    struct stat folder {};
    if (::stat(tmp.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        std::fprintf(stderr,
                     "test environment: the run's folder %s is missing: the first test of a ctest run "
                     "(test_run_begins) makes it\n",
                     tmp.c_str());
        std::_Exit(2);
    }
    useTemporaryFolder(tmp);
    return true;
}

// The home of a test run by hand also holds its temporary files, so that
// everything it makes lies in the one folder it removes at its end.
void useOwnHome(bool underCtest) {
    if (inheritedHome()) return;
    // Named after this process: a run's end tells the home of a test still
    // at work from one a test left behind.
    const std::string pattern =
        vmtest::givenTemporaryFolder() + "/vm-test-home-" + std::to_string(::getpid()) + "-XXXXXX";
    if (pattern.size() >= sizeof madeHome ||
        !::mkdtemp(static_cast<char*>(std::memcpy(madeHome, pattern.c_str(), pattern.size() + 1)))) {
        // Without a folder of its own a test could read and write the user's files.
        std::perror(("test environment: cannot make " + pattern).c_str());
        std::_Exit(2);
    }
    maker = ::getpid();
    std::atexit(removeMadeHome);
    // Readable by everyone: a test's runs as another user see what it put here.
    ::chmod(madeHome, 0755);
    const std::string home = madeHome;
    if (!underCtest) {
        // Open to every user, as /tmp: a test's runs as another user make
        // their files here too.
        const std::string tmp = home + "/tmp";
        if (::mkdir(tmp.c_str(), 0700) != 0 || ::chmod(tmp.c_str(), 01777) != 0) {
            std::perror(("test environment: cannot make " + tmp).c_str());
            removeMadeHome();
            std::_Exit(2);
        }
        useTemporaryFolder(tmp);
    }
    setenv(kOwnHomeVariable, madeHome, 1);
    setenv("HOME", madeHome, 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (home + "/.local/state").c_str(), 1);
}

#ifdef VM_TSAN_SUPPRESSIONS
// Whether the sanitizer's options name one of their own, not just end in
// it (print_suppressions= is no suppressions=): options are separated by
// spaces, commas or colons.
bool namesOption(const std::string& options, const std::string& name) {
    for (size_t at = options.find(name + '='); at != std::string::npos; at = options.find(name + '=', at + 1))
        if (at == 0 || std::strchr(" \t\n,:", options[at - 1])) return true;
    return false;
}

// The programs a test starts (built with the sanitizer too) read the same
// suppressions; options the caller gave come after and so win.
void passSuppressions() {
    const char* given = std::getenv("TSAN_OPTIONS");
    const std::string options = given ? given : "";
    if (namesOption(options, "suppressions")) return;
    setenv("TSAN_OPTIONS", ("suppressions=" VM_TSAN_SUPPRESSIONS " " + options).c_str(), 1);
}
#else
void passSuppressions() {}
#endif

// Before every other initialiser of the binary, one of which could read a
// folder from the environment.
__attribute__((constructor(101))) void prepareTestEnvironment() {
    setDefault("VM_TEST_DATA", VM_TEST_DATA_DIR);
    setDefault("QT_QPA_PLATFORM", "offscreen");
    passSuppressions();
    useOwnHome(useRunFolder());
}

}  // namespace

#ifdef VM_TSAN_SUPPRESSIONS
// ThreadSanitizer reads its options before any initialiser runs: the
// suppressions of reports inside libraries built without it, for a test
// binary run by hand as under ctest (TSAN_OPTIONS adds to these). The first
// race ends the program: the state it raced on may be broken, and a test
// that went on with it could run until its time limit.
extern "C" const char* __tsan_default_options() {
    return "suppressions=" VM_TSAN_SUPPRESSIONS " halt_on_error=1";
}
#endif
