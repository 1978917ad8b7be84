# Every ctest run keeps its tests' temporary files, their own home folders
# among them, in a folder of its own: the run's first test makes it, and its
# last test checks that no test left its home behind or a file in its /tmp
# or /var/tmp (each test has its own, tests/own_tmp.cpp), and that the
# settings files of the user who ran the tests are byte for byte as they
# were, and removes it (tests/test_run.cmake). The folder lies in the
# temporary folder the run is given (TMPDIR when ctest starts, else /tmp),
# and is named after the build tree and the ctest process, the parent of
# every test of the run, by which each test finds it
# (tests/test_run_folder.h): runs of one tree, one after another or at the
# same time, never touch each other's files.
# Needs no compiler: a project of test scripts alone includes it too
# (tests/overlapping_runs), with VM_OWN_TMP and VM_OWN_HOME naming a built
# own_tmp and own_home.
string(MD5 vm_build_tree_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${vm_build_tree_hash}" 0 12 vm_build_tree_hash)
# A run's folder is this name followed by "-<process id of its ctest>".
set(VM_TEST_RUN_NAME "velumetric-test-run-${vm_build_tree_hash}")
set(VM_TEST_RUN_PROPERTIES
  ENVIRONMENT_MODIFICATION "VM_TEST_RUN_NAME=set:${VM_TEST_RUN_NAME}"
  FIXTURES_REQUIRED vm_test_run)
if(VM_BUILD_TESTS)
  set(vm_test_run_script ${CMAKE_CURRENT_LIST_DIR}/../tests/test_run.cmake)
  # The machine's temporary folders, which the run's end compares where the
  # tests had no /tmp and /var/tmp of their own, are found when the run
  # begins; a tree that checks the check may name its own.
  set(vm_system_temporary_folders)
  if(DEFINED VM_SYSTEM_TEMPORARY_FOLDERS)
    set(vm_system_temporary_folders "-DSYSTEM_TEMPORARY_FOLDERS=${VM_SYSTEM_TEMPORARY_FOLDERS}")
  endif()
  add_test(NAME test_run_begins
    COMMAND ${CMAKE_COMMAND} -DACTION=begin -DRUN_NAME=${VM_TEST_RUN_NAME} -DBUILD_TREE=${CMAKE_BINARY_DIR}
      ${vm_system_temporary_folders} -P ${vm_test_run_script})
  set_tests_properties(test_run_begins PROPERTIES FIXTURES_SETUP vm_test_run)
  add_test(NAME test_run_left_no_trace
    COMMAND ${CMAKE_COMMAND} -DACTION=end -DRUN_NAME=${VM_TEST_RUN_NAME} -DBUILD_TREE=${CMAKE_BINARY_DIR}
      ${vm_system_temporary_folders} -P ${vm_test_run_script})
  set_tests_properties(test_run_left_no_trace PROPERTIES FIXTURES_CLEANUP vm_test_run)
endif()

# vm_add_command_test(NAME <name> COMMAND <program> [arguments...]): a test
# that is no test binary (a CMake or shell script, a program of the build),
# run through own_home with folders of its own, as the test binaries have
# them, and through own_tmp, as every test. Further test properties are set
# on <name> as usual.
function(vm_add_command_test)
  cmake_parse_arguments(ARG "" "NAME" "COMMAND" ${ARGN})
  add_test(NAME ${ARG_NAME} COMMAND ${VM_OWN_TMP} --test=${ARG_NAME} ${VM_OWN_HOME} ${ARG_COMMAND})
  set_tests_properties(${ARG_NAME} PROPERTIES ${VM_TEST_RUN_PROPERTIES})
endfunction()
