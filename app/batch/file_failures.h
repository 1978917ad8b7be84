#pragma once
// Why a run could not write a result or read a source, in the log's words:
// a result as every failed write is told (frame/write_failures.h), a
// source by looking at the file.
#include <QString>
#include <cstdint>

class QWidget;

#include "frame/write_failures.h"

namespace vm::batch {

// The result code of a result file not written, the same for the
// tone-mapping engine, velumetric_tonemap and VelumetricCL.
constexpr int32_t kResultNotWritten = -6;

// "## Fehler: Datei konnte nicht geschrieben werden: " path " (" cause ")".
QString notWrittenLine(const QString& path, int error);

// Why a source file could not be probed: missing, unreadable, empty, or
// damaged (not a valid file of its kind, named by kind).
QString unreadableCause(const QString& path, const QString& kind);
// "Datei konnte nicht gelesen werden: " name " (" cause ")": the log's
// line after "## Fehler: ", and the text of the box that ends a folder.
QString notReadText(const QString& path, const QString& kind);

// Start's check of a chosen destination that is there: false, after a box
// naming it and why, when this process may not write into it (its
// permissions, a read-only disk), so that no set is computed for nothing.
bool destinationWritable(QWidget* owner, const QString& folder);

}  // namespace vm::batch
