// A file the program under test was to write, as a test looks for it: one
// that is not there fails the test naming the file and, in the program's
// own words, what keeps it from being written (a full disk, a missing
// folder), in place of a bare "false".
#pragma once

#include <QFileInfo>
#include <QString>

#include "frame/write_failures.h"
#include "test_failure.h"

namespace vmtest {

inline bool writtenByTheProgram(const QString& path) {
    if (QFileInfo(path).isFile()) return true;
    failTest(("the program did not write " + path + ": " + vm::writeFailureCause(path, 0)).toStdString(),
             __FILE__, __LINE__);
    return false;
}

}  // namespace vmtest
