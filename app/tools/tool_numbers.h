#pragma once
// Numbers typed into the tool dialogs' text boxes.
#include <QString>

namespace vm::tools {

// The leading number of a text ("800 px" gives 800, "12.5" 12.5), 0 when
// there is none; the decimal point is a full stop, as the text boxes take it.
double leadingNumber(const QString& text);

}  // namespace vm::tools
