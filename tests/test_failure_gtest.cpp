// A fixture helper's failure is a GoogleTest failure of the test under way.
#include <gtest/gtest.h>

#include "test_failure.h"

namespace {

void addFailure(const std::string& message, const char* file, int line) {
    ADD_FAILURE_AT(file, line) << message;
}

[[maybe_unused]] const bool reported = (vmtest::failureReport = addFailure, true);

}  // namespace
