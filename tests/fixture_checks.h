// For the tests of the fixture helpers themselves: what the helpers report
// as the test's failure, kept in place of failing the test, and a
// temporary folder given elsewhere.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "test_failure.h"

namespace vmtest {

// What the helpers report from construction to the end.
class ReportedFailures {
public:
    ReportedFailures() : was_(failureReport) {
        said().clear();
        failureReport = [](const std::string& message, const char*, int) { said().push_back(message); };
    }
    ~ReportedFailures() { failureReport = was_; }
    ReportedFailures(const ReportedFailures&) = delete;
    ReportedFailures& operator=(const ReportedFailures&) = delete;

    // Each report, in order.
    const std::vector<std::string>& messages() const { return said(); }
    // The reports one after the other.
    std::string text() const {
        std::string all;
        for (const std::string& message : said()) all += message;
        return all;
    }

private:
    static std::vector<std::string>& said() {
        static std::vector<std::string> messages;
        return messages;
    }
    FailureReport was_;
};

// Points TMPDIR elsewhere until its end.
class TemporaryBaseAt {
public:
    explicit TemporaryBaseAt(const std::string& folder) {
        if (const char* was = std::getenv("TMPDIR")) was_ = was;
        setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TemporaryBaseAt() {
        if (was_)
            setenv("TMPDIR", was_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    TemporaryBaseAt(const TemporaryBaseAt&) = delete;
    TemporaryBaseAt& operator=(const TemporaryBaseAt&) = delete;

private:
    std::optional<std::string> was_;
};

}  // namespace vmtest
