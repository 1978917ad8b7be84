#include "batch_work.h"

#include <QRegularExpression>

namespace vm::batch {

int32_t programResultCode(const vm::platform::ProgramResult& run) {
    static const QRegularExpression resultLine(QStringLiteral("^result (-?\\d+)\\s*$"),
                                               QRegularExpression::MultilineOption);
    int32_t code = -1;
    auto it = resultLine.globalMatch(run.output);
    while (it.hasNext()) code = it.next().captured(1).toInt();
    return code;
}

}  // namespace vm::batch
