#pragma once
// Why a run could not write a result or read a source, in the log's words:
// a writer's failure is told by the error number it left where there is one
// (the writers of this process), otherwise by looking at the destination
// (an outside program's result); a source by looking at the file.
#include <QString>
#include <cerrno>
#include <cstdint>

namespace vm::batch {

// The result code of a result file not written, the same for the
// tone-mapping engine, velumetric_tonemap and VelumetricCL.
constexpr int32_t kResultNotWritten = -6;

// A writer's result with the error number it left behind (0 on success).
struct Written {
    int32_t code = 0;
    int error = 0;
};

// Runs a writer on this thread and keeps the error number of its failure
// before anything else can change it.
template <class Writer>
Written keepWriteError(Writer&& writer) {
    errno = 0;
    const int32_t code = writer();
    return {code, code > 0 ? 0 : errno};
}

// Why path could not be written: from error where it names a cause that
// still holds, otherwise from the destination as it is now ("Ursache
// unbekannt" with the free space when nothing is wrong with it).
QString writeFailureCause(const QString& path, int error);
// "## Fehler: Datei konnte nicht geschrieben werden: " path " (" cause ")".
QString notWrittenLine(const QString& path, int error);

// Why a source file could not be probed: missing, unreadable, empty, or
// damaged (not a valid file of its kind, named by kind).
QString unreadableCause(const QString& path, const QString& kind);
// "## Fehler: Datei konnte nicht gelesen werden: " name " (" cause ")".
QString notReadLine(const QString& path, const QString& kind);

}  // namespace vm::batch
