# The first and the last test of every ctest run. Every test of a run keeps
# its temporary files, its own home folder among them, in the run's folder,
# <RUN_FOLDERS>-<process id of the ctest that runs it>: each run of a build
# tree has its own, also when two run at the same time.
#   cmake -DACTION=begin -DRUN_FOLDERS=<folder prefix> -P test_run.cmake
#     makes the run's folder afresh, removes those of the tree's runs whose
#     ctest has ended, and notes the settings files of the user who runs the
#     tests (an installation's Path, changed preferences);
#   cmake -DACTION=end -DRUN_FOLDERS=<folder prefix> -P test_run.cmake
#     fails when a test left its home folder behind, or when the user's
#     settings files are not byte for byte as they were; then removes the
#     run's folder (kept when the run left homes behind, to be looked at,
#     until a later run of the tree begins).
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
    message(STATUS "no test home left behind; the settings in ${settings} are as they were")
  endif()
else()
  message(FATAL_ERROR "ACTION must be begin or end")
endif()
