# Test helpers shared by every module: GoogleTest suites for the library and
# the non-visual logic, Qt Test suites on the offscreen platform for windows.
if(VM_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# Every ctest run begins with a fresh folder, in which every test keeps its
# temporary files (its own home folder among them), and ends with a check
# that no test left its home behind and that the settings files of the user
# who ran the tests are byte for byte as they were (tests/test_run.cmake).
# One folder per build tree: one ctest run of a tree at a time.
if(DEFINED ENV{TMPDIR} AND IS_ABSOLUTE "$ENV{TMPDIR}")
  set(vm_temporary_base "$ENV{TMPDIR}")
else()
  set(vm_temporary_base "/tmp")
endif()
string(MD5 vm_build_tree_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${vm_build_tree_hash}" 0 12 vm_build_tree_hash)
set(VM_TEST_RUN_DIR "${vm_temporary_base}/velumetric-test-run-${vm_build_tree_hash}")
set(VM_TEST_RUN_PROPERTIES
  ENVIRONMENT_MODIFICATION "TMPDIR=set:${VM_TEST_RUN_DIR}/tmp"
  FIXTURES_REQUIRED vm_test_run)
if(VM_BUILD_TESTS)
  set(vm_test_run_script ${CMAKE_CURRENT_LIST_DIR}/../tests/test_run.cmake)
  add_test(NAME test_run_begins
    COMMAND ${CMAKE_COMMAND} -DACTION=begin -DRUN_DIR=${VM_TEST_RUN_DIR} -P ${vm_test_run_script})
  set_tests_properties(test_run_begins PROPERTIES FIXTURES_SETUP vm_test_run)
  add_test(NAME test_run_left_no_trace
    COMMAND ${CMAKE_COMMAND} -DACTION=end -DRUN_DIR=${VM_TEST_RUN_DIR} -P ${vm_test_run_script})
  set_tests_properties(test_run_left_no_trace PROPERTIES FIXTURES_CLEANUP vm_test_run)
endif()

# Every test binary carries the test data folder, and runs with a home,
# settings, data and cache folders of its own that it makes when it starts
# (tests/test_environment.cpp), so it runs from anywhere, by hand or under
# ctest, and nothing of the user who starts it reaches it.
set(VM_TEST_ENVIRONMENT_SOURCE ${CMAKE_CURRENT_LIST_DIR}/../tests/test_environment.cpp)
function(vm_test_environment target)
  target_sources(${target} PRIVATE ${VM_TEST_ENVIRONMENT_SOURCE})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE vm_common)
  target_compile_definitions(${target} PRIVATE VM_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  if(VM_TSAN)
    target_compile_definitions(${target} PRIVATE VM_TSAN_SUPPRESSIONS="${VM_TSAN_SUPPRESSIONS}")
  endif()
endfunction()

# Test code itself needs no heavy optimisation (the code under test keeps its
# own flags); -O1 roughly halves the compile time of the macro-heavy suites.
function(vm_test_compile_options target)
  if(CMAKE_BUILD_TYPE MATCHES "Release|RelWithDebInfo")
    target_compile_options(${target} PRIVATE -O1)
  endif()
endfunction()

# vm_add_gtest(<target> SOURCES ... LIBS ...)
function(vm_add_gtest target)
  if(NOT VM_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  vm_test_compile_options(${target})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  vm_test_environment(${target})
  gtest_discover_tests(${target}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "VM_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data" ${VM_TEST_RUN_PROPERTIES}
    DISCOVERY_TIMEOUT 60)
endfunction()

# vm_add_qt_test(<target> SOURCES ... LIBS ...): one QTest executable, run
# headless on the offscreen platform.
function(vm_add_qt_test target)
  if(NOT VM_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  find_package(Qt6 REQUIRED COMPONENTS Test Widgets)
  add_executable(${target} ${ARG_SOURCES})
  vm_test_compile_options(${target})
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} Qt6::Test Qt6::Widgets)
  vm_test_environment(${target})
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen;VM_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data" ${VM_TEST_RUN_PROPERTIES})
endfunction()

# vm_add_command_test(NAME <name> COMMAND <program> [arguments...]): a test
# that is no test binary (a CMake or shell script, a program of the build),
# run with folders of its own as the test binaries have them. Further test
# properties are set on <name> as usual.
if(VM_BUILD_TESTS)
  add_executable(own_home ${CMAKE_CURRENT_LIST_DIR}/../tests/own_home.cpp)
  vm_test_environment(own_home)
endif()
function(vm_add_command_test)
  cmake_parse_arguments(ARG "" "NAME" "COMMAND" ${ARGN})
  add_test(NAME ${ARG_NAME} COMMAND own_home ${ARG_COMMAND})
  set_tests_properties(${ARG_NAME} PROPERTIES ${VM_TEST_RUN_PROPERTIES})
endfunction()
