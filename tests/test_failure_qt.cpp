// A fixture helper's failure is a Qt Test failure of the test function
// under way; and every failing check of a Qt test, a fixture helper's or
// the test's own, gives the notes of its row with it (failure_notes.h).
#include <QtTest/private/qabstracttestlogger_p.h>
#include <QtTest/private/qtestlog_p.h>

#include <QCoreApplication>
#include <QStringList>
#include <QTest>

#include "failure_notes.h"
#include "test_failure.h"

namespace {

void addFailure(const std::string& message, const char* file, int line) {
    QTest::qFail(message.c_str(), file, line);
}

[[maybe_unused]] const bool reported = (vmtest::failureReport = addFailure, true);

// A report of the test run beside those the options ask for, writing
// nothing of its own: it sees each row begin and each check fail, and
// gives the row's notes as warnings of the row, which every report shows
// (the plain one just above the failure).
class FailureNotesReport final : public QAbstractTestLogger {
public:
    FailureNotesReport() : QAbstractTestLogger(nullptr) {}

    void enterTestFunction(const char*) override { vmtest::beginFailureNotes(); }
    void enterTestData(QTestData*) override { vmtest::beginFailureNotes(); }
    void leaveTestFunction() override {}
    void addIncident(IncidentTypes type, const char* description, const char* file, int line) override {
        if (type != Fail && type != BlacklistedFail) return;
        for (const std::string& note : vmtest::takeFailureNotes(description ? description : ""))
            QTestLog::warn(note.c_str(), file, line);
    }
    void addBenchmarkResult(const QBenchmarkResult&) override {}
    void addMessage(MessageTypes, const QString&, const char*, int) override {}
};

// Added when the application starts, before the test's options are read:
// an old-style report option (-txt, -xml, ...) takes effect only where no
// report was added before, so with one of those the notes are left out.
void addFailureNotesReport() {
    static const QStringList oldStyleReports = {"-txt",      "-csv",      "-xml", "-lightxml",
                                                "-junitxml", "-xunitxml", "-tap", "-teamcity"};
    for (const QString& option : QCoreApplication::arguments())
        if (oldStyleReports.contains(option)) return;
    QTestLog::addLogger(new FailureNotesReport);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(addFailureNotesReport)
