// A fixture helper's failure is a Qt Test failure of the test function
// under way.
#include <QTest>

#include "test_failure.h"

namespace {

void addFailure(const std::string& message, const char* file, int line) {
    QTest::qFail(message.c_str(), file, line);
}

[[maybe_unused]] const bool reported = (vmtest::failureReport = addFailure, true);

}  // namespace
