#include "batch_work.h"

#include <QRegularExpression>

namespace vm::batch {

namespace {

// The number on the last line of output that pattern matches, or otherwise
// when none does.
int32_t lastNumber(const QString& output, const QRegularExpression& pattern, int32_t otherwise) {
    int32_t number = otherwise;
    auto it = pattern.globalMatch(output);
    while (it.hasNext()) number = it.next().captured(1).toInt();
    return number;
}

}  // namespace

int32_t programResultCode(const vm::platform::ProgramResult& run, int32_t missing) {
    static const QRegularExpression resultLine(QStringLiteral("^result (-?\\d+)\\s*$"),
                                               QRegularExpression::MultilineOption);
    return lastNumber(run.output, resultLine, missing);
}

}  // namespace vm::batch
