# Installs the build into a scratch prefix, with XDG_CONFIG_HOME pointing at a
# scratch folder that already holds a settings file, and checks that the
# profiles arrive and that only the product key's Path line changes.
# Arguments: -DBUILD_DIR=<build tree> [-DSCRATCH=<scratch folder>]
# By default in the home the test runs with (own_home), which two test runs
# of one build tree at the same time do not share.
if(NOT SCRATCH)
  set(SCRATCH "$ENV{HOME}/install-test")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
set(prefix "${SCRATCH}/prefix")
set(config "${SCRATCH}/config")
set(settings "${config}/Quillmarsh/Velumetric/settings.ini")
file(MAKE_DIRECTORY "${config}/Quillmarsh/Velumetric")

set(before "; kept comment; with semicolon\nLastDir=sz:C:\\\\x;[y]\nPATH=sz:/somewhere/old\n\n[General]\nPath=sz:section value stays\nMainLeft=dword:1200\n")
file(WRITE "${settings}" "${before}")

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DESTDIR XDG_CONFIG_HOME=${config}
          ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}\n${err}")
endif()

foreach(name "sRGB Profile.icc" "AdobeRGB1998.icc" "ProPhoto.icm")
  set(installed "${prefix}/share/velumetric/ICCProfiles/${name}")
  if(NOT EXISTS "${installed}")
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
  file(SIZE "${installed}" size)
  if(size LESS 128)
    message(FATAL_ERROR "profile too small: ${installed} (${size} bytes)")
  endif()
endforeach()

file(READ "${settings}" after)
set(expected "; kept comment; with semicolon\nLastDir=sz:C:\\\\x;[y]\nPath=sz:${prefix}/share/velumetric\n\n[General]\nPath=sz:section value stays\nMainLeft=dword:1200\n")
if(NOT after STREQUAL expected)
  message(FATAL_ERROR "settings file after install:\n${after}\nexpected:\n${expected}")
endif()

# A second install finds its own line and leaves the file as it is.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DESTDIR XDG_CONFIG_HOME=${config}
          ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
file(READ "${settings}" again)
if(NOT rc EQUAL 0 OR NOT again STREQUAL expected)
  message(FATAL_ERROR "second install changed the settings file:\n${again}")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
