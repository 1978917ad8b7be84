# The first and the last test of every ctest run. Every test of a run keeps
# its temporary files, its own home folder among them, in the run's folder,
# <temporary folder>/<RUN_NAME>-<process id of the ctest that runs it>, where
# the temporary folder is the TMPDIR ctest was given, else /tmp: each run of
# a build tree has its own, also when two run at the same time. Each test
# runs with a /tmp and a /var/tmp of its own, folders of the run's folder
# (tests/own_tmp.cpp); where the machine gives it none, with the machine's.
#   cmake -DACTION=begin -DRUN_NAME=<name> [-DBUILD_TREE=<tree>] -P test_run.cmake
#     makes the run's folder afresh (failing, with the folder and the
#     reason, where it cannot be made or the temporary folder has no room
#     left), removes those of the tree's runs whose ctest has ended, notes
#     what the machine's temporary folders hold and the settings files of
#     the user who runs the tests (an installation's Path, changed
#     preferences);
#   cmake -DACTION=end -DRUN_NAME=<name> [-DBUILD_TREE=<tree>] -P test_run.cmake
#     fails when a test left its home folder behind, when a test left a file
#     or folder in its /tmp or /var/tmp (naming the test; run by hand, it
#     would leave it in the machine's), when the tests that ran with the
#     machine's folders left one there (made during the run outside the
#     run's folder, by a test that ignored TMPDIR, or that was killed), or
#     when the user's settings files are not byte for byte as they were;
#     puts back the build tree's list of installed files as it was (the
#     install tests write theirs); then removes the run's folder (kept when
#     the run left something behind, to be looked at, until a later run of
#     the tree begins).
# The machine's temporary folders are /tmp, /var/tmp and the TMPDIR ctest
# was given; -DSYSTEM_TEMPORARY_FOLDERS=<list> names others instead.
cmake_minimum_required(VERSION 3.21)

if(NOT RUN_NAME OR RUN_NAME MATCHES "/")
  message(FATAL_ERROR "RUN_NAME must name the run's folder, without a path")
endif()
if(DEFINED ENV{TMPDIR} AND IS_ABSOLUTE "$ENV{TMPDIR}")
  set(given_temporary_folder "$ENV{TMPDIR}")
else()
  set(given_temporary_folder /tmp)
endif()
# ctest starts this cmake itself, as it starts every test of the run.
file(READ "/proc/self/stat" own_status)
if(NOT own_status MATCHES "\\) [A-Za-z] ([0-9]+) ")
  message(FATAL_ERROR "cannot tell the ctest that runs this test: /proc/self/stat reads ${own_status}")
endif()
set(ctest_process ${CMAKE_MATCH_1})
set(RUN_DIR "${given_temporary_folder}/${RUN_NAME}-${ctest_process}")
set(noted "${RUN_DIR}/caller-settings.txt")
set(noted_entries "${RUN_DIR}/system-temporary-files.txt")
set(noted_manifest "${RUN_DIR}/install_manifest.txt")
# Written by the first test that ran with the machine's temporary folders:
# why (tests/own_tmp.cpp).
set(shared_note "${RUN_DIR}/shared-tmp.txt")
# Each test's own folders, <process id>-<test>/tmp and var-tmp, with the
# test's name in "test" and its mount table's in "namespace"; "made" names
# the folders own_tmp made in them to keep what the test is given in view.
set(own_folders "${RUN_DIR}/tests")

if(NOT DEFINED SYSTEM_TEMPORARY_FOLDERS)
  set(SYSTEM_TEMPORARY_FOLDERS /tmp /var/tmp "${given_temporary_folder}")
endif()
set(folders "")
foreach(folder IN LISTS SYSTEM_TEMPORARY_FOLDERS)
  get_filename_component(folder "${folder}" REALPATH)
  list(APPEND folders "${folder}")
endforeach()
list(REMOVE_DUPLICATES folders)
set(SYSTEM_TEMPORARY_FOLDERS "${folders}")
get_filename_component(run_dir_real "${RUN_DIR}" REALPATH)
# How long a file found there may take to go before it counts as left.
set(patience_seconds 15)
# The room the tests need at least to begin: a temporary folder with less
# fails the run here, saying why, not the tests on wrong values later.
set(room_needed_kib 1024)

# What lies directly in the machine's temporary folders, one entry a line:
# its inode, its owner's user id and its path, sorted. A test that ignores
# TMPDIR makes its file right there (QDir::tempPath(), mkstemp on /tmp, a
# name written out); the folders inside are other programs', and looking
# through them would take long on a busy machine. A file put in place of
# one that was there has another inode, and so counts as made.
function(list_entries out)
  set(found "")
  foreach(folder IN LISTS SYSTEM_TEMPORARY_FOLDERS)
    if(IS_DIRECTORY "${folder}")
      execute_process(COMMAND find "${folder}" -mindepth 1 -maxdepth 1 -printf "%i %U %p\\n"
                      OUTPUT_VARIABLE entries ERROR_QUIET)
      string(REPLACE ";" "\\;" entries "${entries}")
      string(REPLACE "\n" ";" entries "${entries}")
      list(APPEND found ${entries})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES found)
  list(SORT found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# What the processes at work use, as text: the files they hold open, their
# working folders and their command lines. A path found in it is another
# program's, made beside the run (a build's temporary files, a program's
# log), and goes when that program ends: when this check runs, every test
# of the run has ended, and the run's ctest uses none of the tests' files.
function(what_processes_use out)
  file(GLOB processes LIST_DIRECTORIES true "/proc/[0-9]*")
  set(places "")
  foreach(process IN LISTS processes)
    list(APPEND places "${process}/fd" "${process}/cwd")
  endforeach()
  # Processes end while they are looked at: what is gone uses nothing.
  execute_process(COMMAND find ${places} -maxdepth 1 -type l -printf "%l\\n"
                  OUTPUT_VARIABLE held ERROR_QUIET)
  execute_process(COMMAND sh -c "cat /proc/[0-9]*/cmdline 2>/dev/null | tr '\\0' '\\n'"
                  OUTPUT_VARIABLE named ERROR_QUIET)
  set(${out} "${held}\n${named}\n" PARENT_SCOPE)
endfunction()

# The mount tables processes at work have, one a line.
function(mount_tables_at_work out)
  execute_process(COMMAND sh -c "find /proc/[0-9]*/ns/mnt -printf '%l\\n' 2>/dev/null"
                  OUTPUT_VARIABLE tables ERROR_QUIET)
  set(${out} "\n${tables}" PARENT_SCOPE)
endfunction()

# What the tests left in their own /tmp and /var/tmp, as <test's folder>
# <path as the test saw it> (a folder's with a slash at its end), one per
# file or folder left directly there. ids: the tests' folders to look in,
# every one when empty.
function(left_in_own_folders out ids)
  set(places "")
  foreach(id IN LISTS ids)
    list(APPEND places "${own_folders}/${id}")
  endforeach()
  if(NOT places)
    set(places "${own_folders}")
    set(depth 3)
  else()
    set(depth 2)
  endif()
  set(found "")
  if(IS_DIRECTORY "${own_folders}")
    execute_process(COMMAND find ${places} -mindepth ${depth} -printf "%y %p\\n"
                    OUTPUT_VARIABLE entries ERROR_QUIET)
    string(REPLACE ";" "\\;" entries "${entries}")
    string(REPLACE "\n" ";" entries "${entries}")
    set(known_id "")
    string(LENGTH "${own_folders}/" skip)
    foreach(entry IN LISTS entries)
      if(NOT entry MATCHES "^. ")
        continue()
      endif()
      string(SUBSTRING "${entry}" 2 -1 path)
      string(SUBSTRING "${path}" ${skip} -1 path)
      if(NOT path MATCHES "^([^/]+)/(tmp|var-tmp)/(.+)$")
        continue()
      endif()
      set(id "${CMAKE_MATCH_1}")
      set(area "${CMAKE_MATCH_2}")
      set(inside "${CMAKE_MATCH_3}")
      if(NOT id STREQUAL known_id)
        set(known_id "${id}")
        set(made "")
        if(EXISTS "${own_folders}/${id}/made")
          file(STRINGS "${own_folders}/${id}/made" made)
        endif()
      endif()
      # Only what lies directly in the folder, or beside what own_tmp made.
      get_filename_component(parent "${area}/${inside}" DIRECTORY)
      if("${area}/${inside}" IN_LIST made OR NOT (parent STREQUAL area OR parent IN_LIST made))
        continue()
      endif()
      if(area STREQUAL "tmp")
        set(seen "/tmp/${inside}")
      else()
        set(seen "/var/tmp/${inside}")
      endif()
      if(entry MATCHES "^d ")
        string(APPEND seen "/")
      endif()
      list(APPEND found "${id} ${seen}")
    endforeach()
  endif()
  list(SORT found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The user this runs as; run as root, the tests also run programs as other
# users (who may write in /tmp too).
file(STRINGS "/proc/self/status" uid_line REGEX "^Uid:")
string(REGEX MATCH "[0-9]+" run_user "${uid_line}")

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

# The run cannot begin: says why, leaving no folder of its own behind (by
# which the run's end knows there was no beginning).
function(cannot_begin)
  string(JOIN "" why ${ARGV})
  file(REMOVE_RECURSE "${RUN_DIR}")
  message(FATAL_ERROR "${why}: TMPDIR, when ctest starts, names another temporary folder")
endfunction()

# Writes a note of the run's beginning, which its end compares with: a
# note cut short by a full disk would blame the tests for what they did not
# do. CMake does not say when a write falls short, so it is read back.
function(write_note file text)
  file(WRITE "${file}" "${text}")
  file(READ "${file}" written)
  if(NOT written STREQUAL text)
    cannot_begin("cannot write ${file} in the temporary folder ${given_temporary_folder}: it came back "
                 "cut short")
  endif()
endfunction()

# The build tree's list of installed files, which every install into it
# writes: the install tests' (into their homes, or into a staging folder
# under /opt) go with the run, and one of the user's comes back.
if(BUILD_TREE)
  set(manifest "${BUILD_TREE}/install_manifest.txt")
endif()

if(ACTION STREQUAL "begin")
  # Folders of runs that ended early or left something behind; the folder of
  # a run under way stays. A folder of this run's number is an ended run's.
  file(GLOB earlier_runs LIST_DIRECTORIES true "${given_temporary_folder}/${RUN_NAME}-*")
  foreach(folder IN LISTS earlier_runs)
    if(folder MATCHES "-([0-9]+)$")
      if(NOT EXISTS "/proc/${CMAKE_MATCH_1}")
        file(REMOVE_RECURSE "${folder}")
      endif()
    endif()
  endforeach()
  file(REMOVE_RECURSE "${RUN_DIR}")
  # The tests can run only where their run's folder can be made: say which
  # folder, why not, and how to give another.
  # (No parents: a temporary folder that is missing is not made.)
  foreach(folder IN ITEMS "${RUN_DIR}" "${RUN_DIR}/tmp")
    execute_process(COMMAND mkdir "${folder}" RESULT_VARIABLE made ERROR_VARIABLE why)
    if(NOT made EQUAL 0)
      string(STRIP "${why}" why)
      cannot_begin("cannot make the run's folder ${RUN_DIR} in the temporary folder "
                   "${given_temporary_folder} (${why})")
    endif()
  endforeach()
  # As /tmp: a test's runs as another user make their files here too.
  execute_process(COMMAND chmod 1777 "${RUN_DIR}/tmp" RESULT_VARIABLE chmod_result)
  if(NOT chmod_result EQUAL 0)
    cannot_begin("cannot open ${RUN_DIR}/tmp to every user")
  endif()
  # A folder made on a full disk (out of room, not of inodes) takes none of
  # it: the room is written for.
  execute_process(COMMAND dd if=/dev/zero "of=${RUN_DIR}/room" bs=1024 count=${room_needed_kib} conv=fsync
                          status=none
                  RESULT_VARIABLE written ERROR_VARIABLE why)
  if(NOT written EQUAL 0)
    string(STRIP "${why}" why)
    string(REGEX REPLACE "^.*: " "" why "${why}")
    cannot_begin("no room for the tests' files in the temporary folder ${given_temporary_folder}: "
                 "${room_needed_kib} KiB could not be written there (${why})")
  endif()
  file(REMOVE "${RUN_DIR}/room")
  describe_settings(before)
  write_note("${noted}" "${before}")
  # What lies there already is not this run's.
  list_entries(entries)
  list(JOIN entries "\n" entries)
  write_note("${noted_entries}" "${entries}\n")
  if(manifest AND EXISTS "${manifest}")
    file(READ "${manifest}" listed)
    write_note("${noted_manifest}" "${listed}")
  endif()
  message(STATUS "test run folder ${RUN_DIR}; settings noted from ${settings}")
elseif(ACTION STREQUAL "end")
  if(NOT IS_DIRECTORY "${RUN_DIR}")
    # Nothing of the tests to check: none ran.
    message(STATUS "the run did not begin (test_run_begins says why): ${RUN_DIR} is missing")
    return()
  endif()
  set(failed FALSE)
  set(keep FALSE)
  file(GLOB homes LIST_DIRECTORIES true "${RUN_DIR}/tmp/vm-test-home-*")
  if(homes)
    list(LENGTH homes count)
    list(SUBLIST homes 0 10 named)
    list(JOIN named "\n  " names)
    message(SEND_ERROR "${count} test home folder(s) left behind by the tests, such as:\n  ${names}")
    set(failed TRUE)
    set(keep TRUE)
  endif()

  # What a test left in its own folders is its own, unless a program it
  # started is still at work there (in its mount table) and about to
  # remove it.
  left_in_own_folders(left "")
  string(TIMESTAMP patience_ends "%s")
  math(EXPR patience_ends "${patience_ends} + ${patience_seconds}")
  while(left)
    set(ids "")
    foreach(entry IN LISTS left)
      string(REGEX REPLACE " .*" "" id "${entry}")
      list(APPEND ids "${id}")
    endforeach()
    list(REMOVE_DUPLICATES ids)
    mount_tables_at_work(tables)
    set(at_work FALSE)
    foreach(id IN LISTS ids)
      file(STRINGS "${own_folders}/${id}/namespace" table LIMIT_COUNT 1)
      string(FIND "${tables}" "\n${table}\n" in_use)
      if(table AND NOT in_use EQUAL -1)
        set(at_work TRUE)
      endif()
    endforeach()
    string(TIMESTAMP now "%s")
    if(NOT at_work OR now GREATER_EQUAL patience_ends)
      break()
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 0.5)
    left_in_own_folders(left "${ids}")
  endwhile()
  if(left)
    set(told "")
    set(tests 0)
    set(known_id "")
    foreach(entry IN LISTS left)
      string(REGEX MATCH "^([^ ]+) (.*)$" entry "${entry}")
      if(NOT CMAKE_MATCH_1 STREQUAL known_id)
        set(known_id "${CMAKE_MATCH_1}")
        file(STRINGS "${own_folders}/${known_id}/test" test LIMIT_COUNT 1)
        string(APPEND told "\n  ${test}:")
        math(EXPR tests "${tests} + 1")
      endif()
      string(APPEND told " ${CMAKE_MATCH_2}")
    endforeach()
    message(SEND_ERROR "${tests} test(s) left files or folders in their /tmp or /var/tmp (each test has its "
                       "own, in ${own_folders}; run by hand, it would leave them in the machine's):${told}")
    set(failed TRUE)
    set(keep TRUE)
  endif()

  if(EXISTS "${shared_note}")
    file(STRINGS "${shared_note}" why LIMIT_COUNT 1)
    list(JOIN SYSTEM_TEMPORARY_FOLDERS ", " folders)
    message(STATUS "tests ran with the machine's temporary folders, ${why}: what other programs made in "
                   "${folders} during the run and left counts as the tests'")
  endif()
  if(NOT EXISTS "${shared_note}")
    # Every test had folders of its own.
  elseif(NOT EXISTS "${noted_entries}")
    message(SEND_ERROR "the run's beginning noted no temporary files (${noted_entries} is missing)")
    set(failed TRUE)
  else()
    file(STRINGS "${noted_entries}" earlier)
    # What was made after the run began and before its tests ended (this
    # check is the run's last test), by the user who runs the tests (or by
    # anyone, when root runs them), and still lies there a while later, is
    # taken for the tests'. Nothing tells a test's file from one another
    # program made meanwhile and left, so those are named too; what other
    # programs make and remove while this check waits is not. Left out:
    # this run's own folder, the folders of runs and of test programs still
    # at work (named after their process), and whatever a process at work
    # uses, which goes when its program ends.
    set(made "")
    list_entries(entries)
    foreach(entry IN LISTS entries)
      if(entry IN_LIST earlier OR NOT entry MATCHES "^[0-9]+ ([0-9]+) (.*)$")
        continue()
      endif()
      set(owner "${CMAKE_MATCH_1}")
      set(path "${CMAKE_MATCH_2}")
      if(NOT run_user EQUAL 0 AND NOT owner EQUAL run_user)
        continue()
      endif()
      if(path STREQUAL run_dir_real)
        continue()
      endif()
      list(APPEND made "${entry}")
    endforeach()
    set(left "")
    while(made)
      list_entries(entries)
      set(still "")
      set(left "")
      foreach(entry IN LISTS made)
        if(NOT entry IN_LIST entries)
          continue()
        endif()
        list(APPEND still "${entry}")
        string(REGEX REPLACE "^[0-9]+ [0-9]+ " "" path "${entry}")
        if(path MATCHES "/(vm-test-home-|velumetric-test-run-[0-9a-f]+-)([0-9]+)[^/]*$")
          if(EXISTS "/proc/${CMAKE_MATCH_2}")
            continue()
          endif()
        endif()
        list(APPEND left "${path}")
      endforeach()
      set(made "${still}")
      if(left)
        what_processes_use(used)
        set(unused "")
        foreach(path IN LISTS left)
          string(FIND "${used}" "${path}" at)
          if(at EQUAL -1)
            list(APPEND unused "${path}")
          endif()
        endforeach()
        set(left "${unused}")
      endif()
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
      message(SEND_ERROR "${count} file(s) or folder(s) made during the run in the machine's temporary "
                         "folders (${folders}) and still there ${patience_seconds} s after its tests "
                         "ended: a test ignored TMPDIR, or was killed (or a program run at the same time "
                         "left them), such as:\n  ${names}")
      set(failed TRUE)
    endif()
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

  # The list as it was when the run began.
  if(manifest AND EXISTS "${noted_manifest}")
    file(COPY_FILE "${noted_manifest}" "${manifest}")
  elseif(manifest)
    file(REMOVE "${manifest}")
  endif()

  if(keep)
    message(STATUS "the run's folder is kept: ${RUN_DIR}")
  else()
    file(REMOVE_RECURSE "${RUN_DIR}")
  endif()
  if(NOT failed)
    message(STATUS "no test home left behind, nothing left in /tmp or /var/tmp; "
                   "the settings in ${settings} are as they were")
  endif()
else()
  message(FATAL_ERROR "ACTION must be begin or end")
endif()
