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

// Why path could not be written: a read-only disk, or what stands in the
// file's place when that is no file (a pipe, a socket, a device, a folder,
// a link to one of these); otherwise from error where it names a cause that
// still holds, otherwise from the destination as it is now ("Ursache
// unbekannt" with the free space when nothing is wrong with it).
QString writeFailureCause(const QString& path, int error);

// Why this process may not write into folder, in the same words: a
// read-only disk, or the folder's permissions; empty when it may (or when
// the folder is not there, which its own check names).
QString folderWriteRefusal(const QString& folder);

// The message after a failed save of path: failure, the file and why; or,
// for a write-protected file on a writable disk, that it was left as it is.
// Only failure when there is no path (the save failed before it had one).
QString saveFailureText(const QString& failure, const QString& path, int error);

}  // namespace vm
