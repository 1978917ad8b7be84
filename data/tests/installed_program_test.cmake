# Installs the build into a scratch prefix (with a space in its name) and
# checks what a user gets: the application and the two programs in bin/,
# running with the project's libraries from lib/ and nothing from the build
# tree; the desktop entry, valid and naming the installed application; the
# icon in every size of the theme.
# Arguments: -DBUILD_DIR=<build tree> [-DSCRATCH=<scratch folder>] -DDESKTOP_ID=<id>
#   -DDESKTOP_STAGING=<the build tree's folder of the desktop entry> -DEND_WHEN_UP=<the end_when_up program>
cmake_minimum_required(VERSION 3.25)
# By default in the home the test runs with (own_home), which two test runs
# of one build tree at the same time do not share.
if(NOT SCRATCH)
  set(SCRATCH "$ENV{HOME}/installed-program-test")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
set(prefix "${SCRATCH}/user home/.local")
set(config "${SCRATCH}/config")
# The programs must not lean on a library path the caller happens to have.
set(clean_env ${CMAKE_COMMAND} -E env --unset=DESTDIR --unset=LD_LIBRARY_PATH XDG_CONFIG_HOME=${config}
    XDG_DATA_HOME=${SCRATCH}/data
    ASAN_OPTIONS=detect_leaks=0)

execute_process(COMMAND ${clean_env} ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}\n${err}")
endif()
# The desktop entry written for the prefix is not left in the build tree.
string(MD5 prefix_key "${prefix}")
file(GLOB staged LIST_DIRECTORIES true "${DESKTOP_STAGING}/${prefix_key}*")
if(staged)
  message(FATAL_ERROR "the install left the desktop entry it wrote in the build tree: ${staged}")
endif()

set(programs VelumetricProDE velumetric_tonemap VelumetricCL)
set(libraries Velumetric25Lib Velumetric25Lib2 Velumetric25Lib3 Velumetric_jpg vmtf1 vmtf2 vmexr vmbm)
set(files "")
foreach(program IN LISTS programs)
  list(APPEND files "${prefix}/bin/${program}")
endforeach()
foreach(library IN LISTS libraries)
  list(APPEND files "${prefix}/lib/lib${library}.so")
endforeach()

# The scratch prefix lies in the build tree: the two compare as the loader's
# paths do once resolved.
get_filename_component(build_dir "${BUILD_DIR}" REALPATH)
get_filename_component(prefix_dir "${prefix}" REALPATH)

# check_resolved(<what> <text> <regex>): every library path the regex's
# first group finds in text (as the loader built it, e.g. bin/../lib) lies
# outside the build tree, and each of the project's libraries in <prefix>/lib.
function(check_resolved what text regex)
  string(REGEX MATCHALL "${regex}" found "${text}")
  set(ours 0)
  foreach(item IN LISTS found)
    string(REGEX REPLACE "${regex}" "\\1" path "${item}")
    get_filename_component(path "${path}" REALPATH)
    get_filename_component(name "${path}" NAME)
    string(FIND "${path}" "${build_dir}/" in_build)
    string(FIND "${path}" "${prefix_dir}/" in_prefix)
    if(in_build EQUAL 0 AND NOT in_prefix EQUAL 0)
      message(FATAL_ERROR "${what}: ${name} comes from the build tree:\n${text}")
    endif()
    string(REGEX REPLACE "^lib(.*)\\.so$" "\\1" library "${name}")
    if(library IN_LIST libraries)
      math(EXPR ours "${ours} + 1")
      if(NOT path STREQUAL "${prefix_dir}/lib/${name}")
        message(FATAL_ERROR "${what}: ${name} resolves to ${path}")
      endif()
    endif()
  endforeach()
  set(ours ${ours} PARENT_SCOPE)
endfunction()

# Each finds the project's libraries through $ORIGIN/../lib alone, and the
# loader resolves every library it needs without the build tree.
foreach(file IN LISTS files)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
  execute_process(COMMAND readelf -d "${file}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT dynamic MATCHES "\\((RUNPATH|RPATH)\\)[^\n]*\\[\\$ORIGIN/\\.\\./lib\\]\n")
    message(FATAL_ERROR "${file}: the run path is not $ORIGIN/../lib:\n${dynamic}")
  endif()
  execute_process(COMMAND ${clean_env} ldd "${file}" OUTPUT_VARIABLE needed RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR needed MATCHES "not found")
    message(FATAL_ERROR "${file}: not every library it needs is found:\n${needed}")
  endif()
  check_resolved("${file}" "${needed}" "=> ([^\n]*) \\(0x")
endforeach()

# The programs run from the prefix; the loader names what it loaded. The
# two command-line programs get a command line they refuse, so they end at
# once with their result line; the application starts offscreen and ends
# cleanly at the session's signal, sent once it has said it is up.
foreach(program IN LISTS programs)
  set(run env LD_DEBUG=files "${prefix}/bin/${program}")
  if(program STREQUAL "VelumetricProDE")
    set(run "${END_WHEN_UP}" env QT_QPA_PLATFORM=offscreen ${run})
  endif()
  execute_process(COMMAND ${clean_env} ${run}
    OUTPUT_VARIABLE out ERROR_VARIABLE loaded RESULT_VARIABLE rc)
  set(ran FALSE)
  if(program STREQUAL "VelumetricProDE" AND rc EQUAL 0)
    set(ran TRUE)
  elseif(NOT program STREQUAL "VelumetricProDE" AND out MATCHES "result -?[0-9]+\n?$")
    set(ran TRUE)
  endif()
  if(NOT ran)
    message(FATAL_ERROR "${program} did not run from the prefix (${rc}):\n${out}\n${loaded}")
  endif()
  check_resolved("${program} run" "${loaded}" "calling init: ([^\n]*)")
  if(program STREQUAL "VelumetricProDE" AND ours EQUAL 0)
    message(FATAL_ERROR "VelumetricProDE loaded none of the project's libraries:\n${loaded}")
  endif()
endforeach()

# The desktop entry: valid, starting the installed application (quoted, as
# the prefix holds a space) with the files it is given, with the icon.
set(entry "${prefix}/share/applications/${DESKTOP_ID}.desktop")
if(NOT EXISTS "${entry}")
  message(FATAL_ERROR "not installed: ${entry}")
endif()
find_program(validate desktop-file-validate)
if(NOT validate)
  message(FATAL_ERROR "desktop-file-validate is missing: install desktop-file-utils (scripts/install-deps)")
endif()
execute_process(COMMAND ${validate} "${entry}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
  message(FATAL_ERROR "desktop-file-validate ${entry} (${rc}):\n${out}")
endif()
file(STRINGS "${entry}" lines)
foreach(expected "Exec=\"${prefix}/bin/VelumetricProDE\" %F" "Icon=${DESKTOP_ID}"
                 "Categories=Graphics;Photography;")
  list(FIND lines "${expected}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${entry} lacks the line ${expected}:\n${lines}")
  endif()
endforeach()

# The icon: scalable, and a PNG of its nominal size in each size folder.
set(icons "${prefix}/share/icons/hicolor")
if(NOT EXISTS "${icons}/scalable/apps/${DESKTOP_ID}.svg")
  message(FATAL_ERROR "not installed: ${icons}/scalable/apps/${DESKTOP_ID}.svg")
endif()
foreach(size 16 32 48 256)
  set(png "${icons}/${size}x${size}/apps/${DESKTOP_ID}.png")
  if(NOT EXISTS "${png}")
    message(FATAL_ERROR "not installed: ${png}")
  endif()
  # The PNG signature, then the header chunk's width and height.
  file(READ "${png}" head LIMIT 24 HEX)
  string(SUBSTRING "${head}" 0 16 signature)
  string(SUBSTRING "${head}" 32 8 width)
  string(SUBSTRING "${head}" 40 8 height)
  math(EXPR width "0x${width}")
  math(EXPR height "0x${height}")
  if(NOT signature STREQUAL "89504e470d0a1a0a" OR NOT width EQUAL size OR NOT height EQUAL size)
    message(FATAL_ERROR "${png} is no ${size} x ${size} PNG (${head})")
  endif()
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
