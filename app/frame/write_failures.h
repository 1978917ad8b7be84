#pragma once
// Why a file could not be written, in the words the messages and the batch
// logs share: a writer's failure is told by the error number it left where
// there is one (the writers of this process), otherwise by looking at the
// destination (an outside program's result).
#include <QString>
#include <cerrno>
#include <cstdint>

namespace vm {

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

}  // namespace vm
