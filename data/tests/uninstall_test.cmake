# Installs the build into a scratch prefix, deletes the build's list of the
# installed files (as deleting the build tree would) and removes the
# installation with the README's command: the prefix and the per-user
# settings file must be as they were before. Rows: a prefix that holds other
# programs' files and empty folders, a profile of the user's among ours and
# an empty product folder an earlier removal left (which goes), with a
# settings file without Path; no prefix yet, with a settings file whose Path
# the install replaces, installed twice; no settings file at all.
# Arguments: -DBUILD_DIR=<build tree> [-DSCRATCH=<scratch folder>] -DREADME=<README.md>
cmake_minimum_required(VERSION 3.25)
file(READ "${README}" readme)
if(NOT readme MATCHES "\ncmake --install build/release --prefix ~/\\.local\n")
  message(FATAL_ERROR "the README shows no install into ~/.local")
endif()
if(NOT readme MATCHES "\ncmake -P ~/\\.local/([^\n]+)\n")
  message(FATAL_ERROR "the README shows no removal command for that install")
endif()
set(removal "${CMAKE_MATCH_1}")

# Every file and folder below root, each file with its checksum.
function(snapshot out root)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${root}" "${root}/*")
  list(SORT entries)
  set(text "")
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY "${root}/${entry}")
      string(APPEND text "${entry}/\n")
    else()
      file(MD5 "${root}/${entry}" sum)
      string(APPEND text "${entry} ${sum}\n")
    endif()
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
endfunction()

# By default in the home the test runs with (own_home), which two test runs
# of one build tree at the same time do not share.
if(NOT SCRATCH)
  set(SCRATCH "$ENV{HOME}/removal-test")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
foreach(row "others' files" "earlier Path, installed twice" "no settings file")
  set(root "${SCRATCH}/${row}")
  set(prefix "${root}/home/.local")
  set(config "${root}/home/.config")
  set(settings_dir "${config}/Quillmarsh/Velumetric")
  file(MAKE_DIRECTORY "${config}")
  set(installs 1)
  set(gone "")
  if(row STREQUAL "others' files")
    file(WRITE "${prefix}/bin/other-tool" "#!/bin/sh\n")
    file(WRITE "${prefix}/share/icons/hicolor/index.theme" "[Icon Theme]\n")
    file(WRITE "${prefix}/share/velumetric/ICCProfiles/Custom.icc" "the user's own profile")
    file(MAKE_DIRECTORY "${prefix}/lib" "${prefix}/share/applications" "${prefix}/share/velumetric/Tutorial")
    set(gone "home/.local/share/velumetric/Tutorial/\n")
    file(WRITE "${settings_dir}/settings.ini"
      "; kept comment; with semicolon\nLastDir=sz:C:\\\\x;[y]\n\n[General]\nPath=sz:section value stays\nMainLeft=dword:1200\n")
  elseif(row STREQUAL "earlier Path, installed twice")
    file(WRITE "${settings_dir}/settings.ini" "PATH=sz:/somewhere/old\n[General]\nMainLeft=dword:1\n")
    set(installs 2)
  endif()
  snapshot(before "${root}")
  string(REPLACE "${gone}" "" expected "${before}")

  set(user_env ${CMAKE_COMMAND} -E env --unset=DESTDIR "HOME=${root}/home" "XDG_CONFIG_HOME=${config}")
  foreach(i RANGE 1 ${installs})
    run("${row}: cmake --install" ${user_env} ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
  endforeach()
  file(STRINGS "${settings_dir}/settings.ini" recorded REGEX "^Path=sz:.*/share/velumetric$")
  if(NOT EXISTS "${prefix}/bin/VelumetricProDE" OR NOT recorded)
    message(FATAL_ERROR "${row}: the install did not happen")
  endif()

  file(REMOVE "${BUILD_DIR}/install_manifest.txt")
  run("${row}: cmake -P ~/.local/${removal}" ${user_env} ${CMAKE_COMMAND} -P "${prefix}/${removal}")
  snapshot(after "${root}")
  if(NOT after STREQUAL expected)
    set(settings "(none)")
    if(EXISTS "${settings_dir}/settings.ini")
      file(READ "${settings_dir}/settings.ini" settings)
    endif()
    message(FATAL_ERROR "${row}: after the removal\n${after}\nexpected\n${expected}\n"
                        "settings file after the removal:\n${settings}")
  endif()
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
