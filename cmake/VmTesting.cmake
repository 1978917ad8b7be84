# Test helpers shared by every module: GoogleTest suites for the library and
# the non-visual logic, Qt Test suites on the offscreen platform for windows.
if(VM_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# Each ctest run's folder, its first and last test, and vm_add_command_test.
include(${CMAKE_CURRENT_LIST_DIR}/VmTestRun.cmake)

# Every test binary carries the test data folder, and runs with a home,
# settings, data and cache folders of its own that it makes when it starts
# (tests/test_environment.cpp), so it runs from anywhere, by hand or under
# ctest, and nothing of the user who starts it reaches it.
set(VM_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/../tests)
set(VM_TEST_ENVIRONMENT_SOURCE ${VM_TEST_SOURCES}/test_environment.cpp)
# The shared sources are compiled once, as object libraries that each binary
# links whole (their static constructors must run), not once per binary.
function(vm_test_environment target)
  if(NOT TARGET vm_test_environment_objects)
    add_library(vm_test_environment_objects OBJECT ${VM_TEST_ENVIRONMENT_SOURCE})
    vm_test_compile_options(vm_test_environment_objects)
    target_link_libraries(vm_test_environment_objects PUBLIC vm_common)
    target_include_directories(vm_test_environment_objects PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(vm_test_environment_objects PUBLIC VM_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
    if(VM_TSAN)
      target_compile_definitions(vm_test_environment_objects PRIVATE VM_TSAN_SUPPRESSIONS="${VM_TSAN_SUPPRESSIONS}")
    endif()
  endif()
  target_link_libraries(${target} PRIVATE vm_test_environment_objects)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endfunction()

# How a fixture helper's failure reaches the test framework (tests/test_failure.h).
function(vm_test_failure_objects framework)
  set(objects vm_test_failure_${framework})
  if(TARGET ${objects})
    return()
  endif()
  add_library(${objects} OBJECT ${VM_TEST_SOURCES}/test_failure_${framework}.cpp)
  vm_test_compile_options(${objects})
  target_include_directories(${objects} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(framework STREQUAL "qt")
    # Its report of the notes of a failure is one of Qt Test's own reports.
    target_link_libraries(${objects} PRIVATE Qt6::Test Qt6::TestPrivate)
  else()
    target_link_libraries(${objects} PRIVATE GTest::gtest)
  endif()
endfunction()

# Test code itself needs no heavy optimisation (the code under test keeps its
# own flags); -O1 roughly halves the compile time of the macro-heavy suites.
# In the sanitizer build the test code is checked for memory faults only:
# the undefined-behaviour checks of the suites' long functions took a third
# of their compile time there, and the code under test keeps them.
function(vm_test_compile_options target)
  if(CMAKE_BUILD_TYPE MATCHES "Release|RelWithDebInfo")
    target_compile_options(${target} PRIVATE -O1)
  endif()
  if(VM_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
  endif()
endfunction()

# Under ctest. OpenMP's threads (LibRaw decodes on them) spin for a while
# after each parallel loop by default: on a busy machine that takes the
# cores the tests wait for. One variable: this CMake's gtest_discover_tests
# keeps only the first value of a list property (the test data folder is
# every test binary's default; tests/test_environment.cpp).
set(VM_TEST_ENVIRONMENT "OMP_WAIT_POLICY=PASSIVE")

# vm_add_gtest(<target> [KERNELS] SOURCES ... LIBS ...). KERNELS labels the
# suites whose results the vector loops of the merge and the tone-mapping
# engine decide: scripts/test runs them once more with the plain loops.
function(vm_add_gtest target)
  if(NOT VM_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "KERNELS" "" "SOURCES;LIBS" ${ARGN})
  set(labels)
  if(ARG_KERNELS)
    set(labels LABELS kernels)
  endif()
  vm_test_failure_objects(gtest)
  add_executable(${target} ${ARG_SOURCES})
  vm_test_compile_options(${target})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} vm_test_failure_gtest GTest::gtest GTest::gtest_main)
  vm_test_environment(${target})
  # ctest runs each test through own_tmp; the listing of its tests, which
  # runs it too, passes it by.
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR $<TARGET_FILE:own_tmp>)
  add_dependencies(${target} own_tmp)
  gtest_discover_tests(${target}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "${VM_TEST_ENVIRONMENT}" ${VM_TEST_RUN_PROPERTIES} ${labels}
    DISCOVERY_TIMEOUT 60)
endfunction()

# vm_add_qt_test(<target> [PARTS <n>] SOURCES ... LIBS ...): one QTest
# executable, run headless on the offscreen platform. With PARTS, ctest runs
# it as n tests <target>_part<i>, each with every n-th of its functions
# (tests/qt_test_part.sh), so that a long program stays far from the time
# limit on a busy machine.
function(vm_add_qt_test target)
  if(NOT VM_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "PARTS" "SOURCES;LIBS" ${ARGN})
  find_package(Qt6 REQUIRED COMPONENTS Test Widgets)
  vm_test_failure_objects(qt)
  add_executable(${target} ${ARG_SOURCES})
  vm_test_compile_options(${target})
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} vm_test_failure_qt Qt6::Test Qt6::Widgets)
  vm_test_environment(${target})
  set(environment
    "QT_QPA_PLATFORM=offscreen;VM_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data;${VM_TEST_ENVIRONMENT}")
  # A window suite takes seconds where most GoogleTest cases take less than
  # one: in a build tree without times of its own, ctest starts the window
  # suites first, so that none of them is left running alone at the end.
  set(cost COST 10)
  if(NOT ARG_PARTS)
    add_test(NAME ${target} COMMAND ${VM_OWN_TMP} --test=${target} $<TARGET_FILE:${target}>)
    set_tests_properties(${target} PROPERTIES ENVIRONMENT "${environment}" ${cost} ${VM_TEST_RUN_PROPERTIES})
    return()
  endif()
  foreach(part RANGE 1 ${ARG_PARTS})
    vm_add_command_test(NAME ${target}_part${part}
      COMMAND bash ${PROJECT_SOURCE_DIR}/tests/qt_test_part.sh ${part} ${ARG_PARTS} $<TARGET_FILE:${target}>)
    set_tests_properties(${target}_part${part} PROPERTIES ENVIRONMENT "${environment}" ${cost})
  endforeach()
endfunction()

# Every test runs through own_tmp, which gives it a /tmp and a /var/tmp of its
# own, and the test commands that are no test binary through own_home
# (vm_add_command_test), which gives them folders of their own.
if(VM_BUILD_TESTS)
  add_executable(own_tmp ${CMAKE_CURRENT_LIST_DIR}/../tests/own_tmp.cpp)
  target_include_directories(own_tmp PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(own_tmp PRIVATE VM_SOURCE_TREE="${PROJECT_SOURCE_DIR}"
                                             VM_BUILD_TREE="${PROJECT_BINARY_DIR}")
  # It only starts the test: without a sanitizer's runtime, which may start
  # a thread before it takes a user namespace (refused to a threaded process).
  set_target_properties(own_tmp PROPERTIES COMPILE_OPTIONS "-Wall;-Wextra" LINK_OPTIONS "")
  set(VM_OWN_TMP $<TARGET_FILE:own_tmp>)
  add_executable(own_home ${CMAKE_CURRENT_LIST_DIR}/../tests/own_home.cpp)
  vm_test_environment(own_home)
  set(VM_OWN_HOME $<TARGET_FILE:own_home>)
  # The waits on a child process that the tests share (tests/child_wait.h).
  vm_add_gtest(child_wait_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/../tests/child_wait_test.cpp LIBS vm_common)
  # A failing check gives the notes of its test (tests/failure_notes.h), in
  # both frameworks' programs, which fail on purpose and are no tests themselves.
  find_package(Qt6 REQUIRED COMPONENTS Test)
  vm_test_failure_objects(qt)
  add_executable(failure_notes_qt_child ${CMAKE_CURRENT_LIST_DIR}/../tests/failure_notes_qt_child.cpp)
  set_target_properties(failure_notes_qt_child PROPERTIES AUTOMOC ON)
  target_link_libraries(failure_notes_qt_child PRIVATE vm_test_failure_qt Qt6::Test)
  vm_test_environment(failure_notes_qt_child)
  vm_test_failure_objects(gtest)
  add_executable(failure_notes_gtest_child ${CMAKE_CURRENT_LIST_DIR}/../tests/failure_notes_gtest_child.cpp)
  target_link_libraries(failure_notes_gtest_child PRIVATE vm_test_failure_gtest GTest::gtest GTest::gtest_main)
  vm_test_environment(failure_notes_gtest_child)
  vm_add_gtest(failure_notes_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/../tests/failure_notes_test.cpp LIBS vm_common)
  target_include_directories(failure_notes_tests PRIVATE ${PROJECT_SOURCE_DIR}/imaging/tests)
  target_compile_definitions(failure_notes_tests PRIVATE
    VM_FAILURE_NOTES_QT_CHILD="$<TARGET_FILE:failure_notes_qt_child>"
    VM_FAILURE_NOTES_GTEST_CHILD="$<TARGET_FILE:failure_notes_gtest_child>")
  add_dependencies(failure_notes_tests failure_notes_qt_child failure_notes_gtest_child)
  # Two runs of one build tree at once keep out of each other's way.
  vm_add_command_test(NAME overlapping_test_runs
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../tests/overlapping_runs/check.sh $<TARGET_FILE:own_tmp>
      $<TARGET_FILE:own_home> ${CMAKE_COMMAND} ${CMAKE_CTEST_COMMAND})
  # Test programs keep their temporary files in their own folders, and a
  # run's end finds what a test left elsewhere; the rows that need a /tmp
  # of the check's own are skipped where no mount table of its own can be had.
  vm_add_command_test(NAME tests_keep_to_their_folders
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../tests/own_folders/check.sh $<TARGET_FILE:own_tmp>
      $<TARGET_FILE:own_home> ${CMAKE_COMMAND} ${CMAKE_CTEST_COMMAND})
  set_tests_properties(tests_keep_to_their_folders PROPERTIES SKIP_RETURN_CODE 77)
endif()
