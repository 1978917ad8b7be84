// A fixture helper's failure is a GoogleTest failure of the test under way;
// and every failure of a test, a fixture helper's or the test's own, gives
// the test's notes with it (failure_notes.h).
#include <gtest/gtest.h>

#include <cstdio>

#include "failure_notes.h"
#include "test_failure.h"

namespace {

void addFailure(const std::string& message, const char* file, int line) {
    ADD_FAILURE_AT(file, line) << message;
}

[[maybe_unused]] const bool reported = (vmtest::failureReport = addFailure, true);

// Beside the printer of the results, which has shown the failure when this
// sees it.
class FailureNotesPrinter final : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { vmtest::beginFailureNotes(); }
    void OnTestPartResult(const testing::TestPartResult& result) override {
        if (!result.failed()) return;
        for (const std::string& note : vmtest::takeFailureNotes(result.message()))
            std::printf("Note: %s\n", note.c_str());
        std::fflush(stdout);
    }
};

[[maybe_unused]] const bool noted =
    (testing::UnitTest::GetInstance()->listeners().Append(new FailureNotesPrinter), true);

}  // namespace
