#include "picture_access.h"

namespace PictureAccess {

Answer decide(const Facts& facts, WhileWorkRuns whileWorkRuns) {
    if (facts.overviewInFront) return Answer::Nothing;
    if (!facts.documentsOpen) return Answer::Refused;
    // Before the other tests: a window whose work runs may be any kind of
    // image window, and look like one whose picture is there.
    if (facts.workRuns) return whileWorkRuns == WhileWorkRuns::Box ? Answer::Refused : Answer::Nothing;
    return facts.imageWindow ? Answer::Granted : Answer::Nothing;
}

}  // namespace PictureAccess
