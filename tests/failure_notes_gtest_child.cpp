// A GoogleTest program whose tests fail on purpose, run by
// failure_notes_test.cpp: what the program said during a test comes with
// that test's failure, and only with it.
#include <gtest/gtest.h>

#include "failure_notes.h"

TEST(FailureNotesChild, PassesAfterABox) {
    vmtest::noteProgramMessage("the box of a test that passes");
}

TEST(FailureNotesChild, FailsAfterABox) {
    vmtest::noteProgramMessage("the box of a test that fails");
    ADD_FAILURE() << "failing on purpose";
}

TEST(FailureNotesChild, FailsWithoutABox) {
    ADD_FAILURE() << "failing on purpose";
}
