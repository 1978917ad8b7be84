# The first and the last test of every ctest run. Every test of a run keeps
# its temporary files, its own home folder among them, in the run's folder,
# <RUN_FOLDERS>-<process id of the ctest that runs it>: each run of a build
# tree has its own, also when two run at the same time.
#   cmake -DACTION=begin -DRUN_FOLDERS=<folder prefix> -P test_run.cmake
#     makes the run's folder afresh, removes those of the tree's runs whose
#     ctest has ended, and notes the settings files of the user who runs the
#     tests (an installation's Path, changed preferences);
#   cmake -DACTION=end -DRUN_FOLDERS=<folder prefix> -P test_run.cmake
#     fails when a test left its home folder behind, when the tests left
#     files in the system's temporary folders (made outside the run's
#     folder by a test that ignored TMPDIR, or that was killed), or when the
#     user's settings files are not byte for byte as they were; then
#     removes the run's folder (kept when the run left homes behind, to be
#     looked at, until a later run of the tree begins).
# The system's temporary folders are /tmp and the TMPDIR of the user who
# runs the tests; -DSYSTEM_TEMPORARY_FOLDERS=<list> names others instead.
cmake_minimum_required(VERSION 3.21)

if(NOT RUN_FOLDERS OR NOT IS_ABSOLUTE "${RUN_FOLDERS}")
  message(FATAL_ERROR "RUN_FOLDERS must name an absolute folder prefix")
endif()
# ctest starts this cmake itself, as it starts every test of the run.
file(READ "/proc/self/stat" own_status)
if(NOT own_status MATCHES "\\) [A-Za-z] ([0-9]+) ")
  message(FATAL_ERROR "cannot tell the ctest that runs this test: /proc/self/stat reads ${own_status}")
endif()
set(RUN_DIR "${RUN_FOLDERS}-${CMAKE_MATCH_1}")
set(noted "${RUN_DIR}/caller-settings.txt")
set(noted_traces "${RUN_DIR}/system-temporary-files.txt")

if(NOT DEFINED SYSTEM_TEMPORARY_FOLDERS)
  set(SYSTEM_TEMPORARY_FOLDERS /tmp)
  if(DEFINED ENV{TMPDIR} AND IS_ABSOLUTE "$ENV{TMPDIR}")
    list(APPEND SYSTEM_TEMPORARY_FOLDERS "$ENV{TMPDIR}")
  endif()
endif()

# The names the tests' files would have there: the test fixtures' folders,
# the test environment's homes, GoogleTest's captured output. (Qt's
# temporary files honour TMPDIR; those named after a test program found
# there are of other test runs, made by hand beside this one.)
set(trace_patterns vmtest* vm-* gtest_captured_stream.*)
# How long a file found there may take to go before it counts as left.
set(trace_patience_seconds 15)

# Such files in the system's temporary folders, one path a line, sorted.
function(find_traces out)
  set(found "")
  foreach(folder IN LISTS SYSTEM_TEMPORARY_FOLDERS)
    get_filename_component(folder "${folder}" REALPATH)
    foreach(pattern IN LISTS trace_patterns)
      file(GLOB matches LIST_DIRECTORIES true "${folder}/${pattern}")
      list(APPEND found ${matches})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES found)
  list(SORT found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The settings of the product's maker: the application's and the library's
# settings file and anything beside it.
if(DEFINED ENV{XDG_CONFIG_HOME} AND IS_ABSOLUTE "$ENV{XDG_CONFIG_HOME}")
  set(settings "$ENV{XDG_CONFIG_HOME}/Quillmarsh")
else()
  set(settings "$ENV{HOME}/.config/Quillmarsh")
endif()

# One line per file under the settings folder, its SHA-256 and its path.
function(describe_settings out)
  set(text "folder ${settings}\n")
  if(IS_DIRECTORY "${settings}")
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${settings}" "${settings}/*")
    list(SORT files)
    foreach(f IN LISTS files)
      file(SHA256 "${settings}/${f}" hash)
      string(APPEND text "${hash}  ${f}\n")
    endforeach()
  elseif(EXISTS "${settings}")
    string(APPEND text "not a folder\n")
  else()
    string(APPEND text "none\n")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

if(ACTION STREQUAL "begin")
  # Folders of runs that ended early or left homes behind; the folder of a
  # run under way stays. A folder of this run's number is an ended run's.
  file(GLOB earlier_runs LIST_DIRECTORIES true "${RUN_FOLDERS}-*")
  foreach(folder IN LISTS earlier_runs)
    if(folder MATCHES "-([0-9]+)$")
      if(NOT EXISTS "/proc/${CMAKE_MATCH_1}")
        file(REMOVE_RECURSE "${folder}")
      endif()
    endif()
  endforeach()
  file(REMOVE_RECURSE "${RUN_DIR}")
  file(MAKE_DIRECTORY "${RUN_DIR}/tmp")
  # As /tmp: a test's runs as another user make their files here too.
  execute_process(COMMAND chmod 1777 "${RUN_DIR}/tmp" RESULT_VARIABLE chmod_result)
  if(NOT chmod_result EQUAL 0)
    message(FATAL_ERROR "cannot open ${RUN_DIR}/tmp to every user")
  endif()
  describe_settings(before)
  file(WRITE "${noted}" "${before}")
  # What lies there already is no trace of this run.
  find_traces(traces)
  list(JOIN traces "\n" traces)
  file(WRITE "${noted_traces}" "${traces}")
  message(STATUS "test run folder ${RUN_DIR}; settings noted from ${settings}")
elseif(ACTION STREQUAL "end")
  set(failed FALSE)
  file(GLOB homes LIST_DIRECTORIES true "${RUN_DIR}/tmp/vm-test-home-*")
  if(homes)
    list(LENGTH homes count)
    list(SUBLIST homes 0 10 named)
    list(JOIN named "\n  " names)
    message(SEND_ERROR "${count} test home folder(s) left behind by the tests, such as:\n  ${names}")
    set(failed TRUE)
    set(keep TRUE)
  endif()
  if(EXISTS "${noted_traces}")
    file(STRINGS "${noted_traces}" earlier)
    # What a program at work beside this run (another run, a test run by
    # hand) has there goes when it ends: what stays a while after this run's
    # tests have all ended is left behind.
    string(TIMESTAMP patience_ends "%s")
    math(EXPR patience_ends "${patience_ends} + ${trace_patience_seconds}")
    while(TRUE)
      find_traces(traces)
      set(left "")
      foreach(trace IN LISTS traces)
        # The home of a test program at work is no trace yet; one that names
        # no process is an older build's, not this run's.
        if(trace MATCHES "/vm-test-home-([0-9]+)-[^/]*$")
          if(EXISTS "/proc/${CMAKE_MATCH_1}")
            continue()
          endif()
        elseif(trace MATCHES "/vm-test-home-[^/]*$")
          continue()
        endif()
        if(NOT trace IN_LIST earlier)
          list(APPEND left "${trace}")
        endif()
      endforeach()
      string(TIMESTAMP now "%s")
      if(NOT left OR now GREATER_EQUAL patience_ends)
        break()
      endif()
      execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 0.5)
    endwhile()
    if(left)
      list(LENGTH left count)
      list(SUBLIST left 0 10 named)
      list(JOIN named "\n  " names)
      list(JOIN SYSTEM_TEMPORARY_FOLDERS ", " folders)
      message(SEND_ERROR "${count} file(s) or folder(s) made during the run in the system's temporary "
                         "folders (${folders}) and still there ${trace_patience_seconds} s after its tests "
                         "ended: a test ignored TMPDIR, or was killed (or a program run at the same time "
                         "left them), such as:\n  ${names}")
      set(failed TRUE)
    endif()
  else()
    message(SEND_ERROR "the run's beginning noted no temporary files (${noted_traces} is missing)")
    set(failed TRUE)
  endif()
  if(NOT EXISTS "${noted}")
    message(SEND_ERROR "the run's beginning noted no settings (${noted} is missing)")
    set(failed TRUE)
  else()
    file(READ "${noted}" before)
    describe_settings(after)
    if(NOT before STREQUAL after)
      # Each file by name: changed, made or removed.
      string(REPLACE "\n" ";" before_lines "${before}")
      string(REPLACE "\n" ";" after_lines "${after}")
      set(told "")
      foreach(line IN LISTS before_lines after_lines)
        if(line MATCHES "^[0-9a-f]+  (.*)$")
          set(name "${CMAKE_MATCH_1}")
          if(name IN_LIST told)
            continue()
          endif()
          list(APPEND told "${name}")
          list(FIND before_lines "${line}" in_before)
          list(FIND after_lines "${line}" in_after)
          if(in_before EQUAL -1 OR in_after EQUAL -1)
            list(APPEND differences "${name}")
          endif()
        endif()
      endforeach()
      list(JOIN differences ", " differences)
      message(SEND_ERROR "the tests changed the settings of the user who ran them in ${settings}: "
                         "${differences}\nBefore the run:\n${before}After the run:\n${after}")
      set(failed TRUE)
    endif()
  endif()
  if(keep)
    message(STATUS "the run's folder is kept: ${RUN_DIR}")
  else()
    file(REMOVE_RECURSE "${RUN_DIR}")
  endif()
  if(NOT failed)
    message(STATUS "no test home left behind, nothing left in the system's temporary folders; "
                   "the settings in ${settings} are as they were")
  endif()
else()
  message(FATAL_ERROR "ACTION must be begin or end")
endif()
