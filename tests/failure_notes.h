// What a failing check says besides its own message, so that a test that
// fails on a wrong value after a write could not be made says why: the
// message boxes the program under test showed during the test (a save that
// failed names its file and the system's reason only there), and a full
// disk under the test's folders (a settings file or a result the program
// could not write says nothing where the test looks). Each framework's
// report (test_failure_gtest.cpp, test_failure_qt.cpp) starts the record
// afresh with each test, or row of one, and gives the notes with its
// failure, each once.
#pragma once

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace vmtest {

namespace detail {

struct FailureNotes {
    std::mutex lock;
    std::vector<std::string> programSaid;
    size_t given = 0;
    bool diskChecked = false;
};

inline FailureNotes& failureNotes() {
    static FailureNotes notes;
    return notes;
}

inline bool diskIsFull(const std::string& folder) {
    struct statvfs disk {};
    return ::statvfs(folder.c_str(), &disk) == 0 && (disk.f_bavail == 0 || disk.f_favail == 0);
}

}  // namespace detail

// What the program told the user during the test under way.
inline void noteProgramMessage(const std::string& what) {
    detail::FailureNotes& notes = detail::failureNotes();
    const std::lock_guard<std::mutex> held(notes.lock);
    notes.programSaid.push_back(what);
}

// A line a program the test ran printed: the "error N text" before a
// result that could not be written is its only word of why.
inline void noteProgramLine(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    noteProgramMessage("the line \"" + line + "\" on its output");
}

// A test, or a row of one, begins.
inline void beginFailureNotes() {
    detail::FailureNotes& notes = detail::failureNotes();
    const std::lock_guard<std::mutex> held(notes.lock);
    notes.programSaid.clear();
    notes.given = 0;
    notes.diskChecked = false;
}

// A folder of the test's and what it is to the test ("its home").
struct TestFolder {
    std::string role;
    std::string path;
};

// Of the folders given, those that lie on a full disk (no block or no inode
// left): a note for each disk, naming its folders and the system's reason.
inline std::vector<std::string> fullDisksUnder(const std::vector<TestFolder>& folders) {
    std::vector<std::string> said;
    std::vector<dev_t> disks;
    std::vector<std::vector<std::string>> named;  // the folders on each disk
    for (const TestFolder& folder : folders) {
        struct stat status {};
        if (folder.path.empty() || ::stat(folder.path.c_str(), &status) != 0) continue;
        size_t disk = 0;
        while (disk < disks.size() && disks[disk] != status.st_dev) ++disk;
        if (disk == disks.size()) {
            if (!detail::diskIsFull(folder.path)) continue;
            disks.push_back(status.st_dev);
            named.emplace_back();
        }
        named[disk].push_back(folder.role + " " + folder.path);
    }
    for (const std::vector<std::string>& folders : named) {
        std::string list = folders.front();
        for (size_t i = 1; i < folders.size(); ++i)
            list += (i + 1 < folders.size() ? ", " : " and ") + folders[i];
        said.push_back("the disk of " + list + " is full (" + std::strerror(ENOSPC) +
                       "): what the test or the program wrote there is missing or cut short");
    }
    return said;
}

// The folders every test binary has of its own (tests/test_environment.cpp).
inline std::vector<TestFolder> ownFolders() {
    auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value ? value : "");
    };
    const std::string tmp = variable("TMPDIR");
    return {{"the test's temporary folder", tmp.empty() || tmp[0] != '/' ? "/tmp" : tmp},
            {"its home", variable("HOME")},
            {"its settings folder", variable("XDG_CONFIG_HOME")}};
}

// What the program told the user since the last failure of this test,
// each as a note of the next failure.
inline std::vector<std::string> takeProgramMessages() {
    detail::FailureNotes& notes = detail::failureNotes();
    const std::lock_guard<std::mutex> held(notes.lock);
    std::vector<std::string> said;
    for (; notes.given < notes.programSaid.size(); ++notes.given)
        said.push_back("the program showed " + notes.programSaid[notes.given]);
    return said;
}

// The notes for a failure whose message is failure: the program's messages
// not given before in this test and, at its first failure only, a full disk
// under the test's own folders, unless the failure says so itself.
inline std::vector<std::string> takeFailureNotes(const std::string& failure) {
    std::vector<std::string> said = takeProgramMessages();
    detail::FailureNotes& notes = detail::failureNotes();
    const std::lock_guard<std::mutex> held(notes.lock);
    if (!notes.diskChecked) {
        notes.diskChecked = true;
        if (failure.find(std::strerror(ENOSPC)) == std::string::npos)
            for (std::string& full : fullDisksUnder(ownFolders())) said.push_back(std::move(full));
    }
    return said;
}

}  // namespace vmtest
