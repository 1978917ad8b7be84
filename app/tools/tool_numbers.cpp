/*
 * Takes the number at the start of a text box entry by scanning an optional sign, digits and one
 * decimal point, and converts only that prefix. Example: "1e3" stops at the e and gives 1; ".5"
 * gives 0.5.
 */
#include "tool_numbers.h"

namespace vm::tools {

double leadingNumber(const QString& text) {
    const QString t = text.trimmed();
    int end = 0;
    if (end < t.size() && (t[end] == u'+' || t[end] == u'-')) ++end;
    bool digits = false;
    while (end < t.size() && t[end].isDigit()) ++end, digits = true;
    if (end < t.size() && t[end] == u'.') {
        ++end;
        while (end < t.size() && t[end].isDigit()) ++end, digits = true;
    }
    // A lone sign or point, such as "-" or ".", has no digits and gives 0.
    if (!digits) return 0.0;
    bool ok = false;
    const double v = t.left(end).toDouble(&ok);
    return ok ? v : 0.0;
}

}  // namespace vm::tools
