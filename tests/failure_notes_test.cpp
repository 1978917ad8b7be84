// A failing check of a test gives the notes of its test or row with it: the
// message boxes the program showed there, once, and a full disk under the
// test's folders, unless the failure names it. Both frameworks' reports
// carry them, a Qt test's also when another report format is asked for.
#include "failure_notes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "child_process.h"
#include "child_wait.h"
#include "read_only_mount.h"
#include "test_support.h"

namespace {

// What one run of a child program gives back: how the wait for its end came out, and everything it
// printed.
struct ChildOutput {
    vmtest::ChildWait waited;
    std::string text;  // standard output and error together
};

// Starts arguments[0] by path, without a search of PATH, and waits until it ends, collecting its
// output. argv points into the strings of arguments, which is taken by value so they live until
// the exec. A child that cannot be started exits with 127 and prints nothing.
ChildOutput run(std::vector<std::string> arguments) {
    ChildOutput run;
    int out[2];
    if (::pipe(out) != 0) return {{"no pipe to the child"}, {}};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    vmtest::StartedChild child(vmtest::forkEndingWithTest());
    // In the child, standard output and error both go to the pipe's write end. The parent closes
    // its own write end before reading, so the read reaches end of file once the child's copies
    // are closed.
    if (child.pid() == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(out[1], STDERR_FILENO);
        ::close(out[0]);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // The exit status is not judged: the children fail on purpose, and only their output is
    // checked.
    int status = 0;
    run.waited = vmtest::readUntilEnded(child, out[0], run.text, status);
    ::close(out[0]);
    return run;
}

// The search goes on one character past each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Each take moves the count of messages given, so a second take right after the first is empty.
// beginFailureNotes drops a message noted before it that was never taken.
TEST(FailureNotes, EachMessageOfTheProgramComesWithTheNextFailureOnce) {
    vmtest::beginFailureNotes();
    vmtest::noteProgramMessage("the first box");
    vmtest::noteProgramMessage("the second box");
    EXPECT_EQ(vmtest::takeProgramMessages(), (std::vector<std::string>{"the program showed the first box",
                                                                       "the program showed the second box"}));
    EXPECT_EQ(vmtest::takeProgramMessages(), std::vector<std::string>{});
    vmtest::noteProgramMessage("a later box");
    EXPECT_EQ(vmtest::takeProgramMessages(), std::vector<std::string>{"the program showed a later box"});
    vmtest::noteProgramMessage("a box of a test that passed");
    vmtest::beginFailureNotes();
    EXPECT_EQ(vmtest::takeProgramMessages(), std::vector<std::string>{});
}

// On a full disk: its folders, named once for the disk, with the system's
// reason; once a test, and not where the failure says it already.
TEST(FailureNotes, AFullDiskUnderTheTestsFoldersIsNamed) {
    vmtest::TempDir dir;
    const std::string full = dir.path();
    const vmtest::MountedRun run = vmtest::onFullDisk(full, [&] {
        ::mkdir((full + "/home").c_str(), 0700);
        // full and full/home share one device and come out as one note joined by "and". "/" lies
        // on another disk that is not full, so it is left out.
        const std::vector<std::string> named =
            vmtest::fullDisksUnder({{"a folder", full}, {"its home", full + "/home"}, {"the root", "/"}});
        setenv("TMPDIR", full.c_str(), 1);
        setenv("HOME", (full + "/home").c_str(), 1);
        // This settings folder does not exist, so stat fails and ownFolders' third entry adds
        // nothing.
        setenv("XDG_CONFIG_HOME", (full + "/missing").c_str(), 1);
        std::string said;
        for (const std::string& note : named) said += note + "|";
        vmtest::beginFailureNotes();
        for (const std::string& note : vmtest::takeFailureNotes("a check failed")) said += note + "|";
        // No disk note this time: diskChecked was set by the first failure of this test.
        for (const std::string& note : vmtest::takeFailureNotes("a second check failed")) said += note + "|";
        vmtest::beginFailureNotes();
        const std::string named_itself = std::string("cannot write x: ") + std::strerror(ENOSPC);
        // After a fresh begin, the disk is not named again, because the failure's own message
        // already holds the ENOSPC text.
        for (const std::string& note : vmtest::takeFailureNotes(named_itself)) said += note + "|";
        return said;
    });
    ASSERT_TRUE(run.waited) << run.waited.says("no answer from the check on the full disk");
    // Where no full disk could be made, the test is skipped with the text given for it.
    if (!run.mounted) GTEST_SKIP() << run.text;
    const std::string reason = std::string(" is full (") + std::strerror(ENOSPC) + ")";
    EXPECT_EQ(run.text, "the disk of a folder " + full + " and its home " + full + "/home" + reason +
                            ": what the test or the program wrote there is missing or cut short|" +
                            "the disk of the test's temporary folder " + full + " and its home " + full +
                            "/home" + reason +
                            ": what the test or the program wrote there is missing or cut short|");
}

TEST(FailureNotes, AQtTestsFailingRowSaysWhatTheProgramShowedInIt) {
    // The box of the passing row must appear nowhere. The failing row's note must follow its row's
    // name, and the row without a box must fail with no note, so the output holds exactly one
    // note.
    const ChildOutput plain = run({VM_FAILURE_NOTES_QT_CHILD});
    ASSERT_TRUE(plain.waited) << plain.waited.says("the child did not end");
    const std::string row = "FailureNotesChild::rows";
    EXPECT_EQ(occurrences(plain.text, "the box of a row that passes"), 0u) << plain.text;
    EXPECT_EQ(
        occurrences(plain.text, row + "(fails after a box) the program showed the box of a row that fails"),
        1u)
        << plain.text;
    EXPECT_EQ(occurrences(plain.text, "FAIL!  : " + row + "(fails without a box)"), 1u) << plain.text;
    EXPECT_EQ(occurrences(plain.text, "the program showed"), 1u) << plain.text;

    // The format asked for the old way is still the one written.
    const ChildOutput xml = run({VM_FAILURE_NOTES_QT_CHILD, "-xml"});
    // All three rows appear under a single TestFunction element.
    ASSERT_TRUE(xml.waited) << xml.waited.says("the child did not end");
    EXPECT_EQ(occurrences(xml.text, "<TestFunction name=\"rows\">"), 1u) << xml.text;
}

TEST(FailureNotes, AFailingGoogleTestSaysWhatTheProgramShowedInIt) {
    const ChildOutput output = run({VM_FAILURE_NOTES_GTEST_CHILD});
    ASSERT_TRUE(output.waited) << output.waited.says("the child did not end");
    // The note must come before the FAILED line of its own test.
    const size_t failed = output.text.find("[  FAILED  ] FailureNotesChild.FailsAfterABox");
    const size_t note = output.text.find("Note: the program showed the box of a test that fails");
    EXPECT_LT(note, failed) << output.text;
    EXPECT_EQ(occurrences(output.text, "the program showed"), 1u) << output.text;
}

}  // namespace
