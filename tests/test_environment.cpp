// Built into every test binary: the binary finds its data and keeps its
// settings away from the user's wherever it is started, under ctest or by
// hand. Values already set in the environment win.
#include <cstdlib>

namespace {

bool setDefault(const char* name, const char* value) {
    return setenv(name, value, 0) == 0;
}

const bool kEnvironmentSet = setDefault("VM_TEST_DATA", VM_TEST_DATA_DIR)
#ifdef VM_TEST_HOME
                             && setDefault("QT_QPA_PLATFORM", "offscreen") &&
                             setDefault("XDG_CONFIG_HOME", VM_TEST_HOME "/config") &&
                             setDefault("XDG_DATA_HOME", VM_TEST_HOME "/data")
#endif
    ;

}  // namespace
