// Every shared library of ours defines the process's one list of unfinished
// temporary files in an object of its own: defined only by a static library
// linked in, whose symbols stay inside, it would be a private second list
// that a termination signal never sees.
#include "vm_temporaries.h"

namespace vm::temporaries {

[[gnu::used]] static List* const kListOfThisLibrary = &list;

}  // namespace vm::temporaries
