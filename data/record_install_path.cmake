# Install step: records the installed data folder as the value Path of the
# product key in the per-user settings file (docs/settings-file.md), so the
# library finds ICCProfiles/ there. Every other line of the file is kept.
# Staged installs (DESTDIR) are not the user's installation and write nothing.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  message(STATUS "DESTDIR is set: the settings value Path is not recorded")
  return()
endif()

if(NOT "$ENV{XDG_CONFIG_HOME}" STREQUAL "")
  set(config_home "$ENV{XDG_CONFIG_HOME}")
elseif(NOT "$ENV{HOME}" STREQUAL "")
  set(config_home "$ENV{HOME}/.config")
else()
  message(WARNING "Neither XDG_CONFIG_HOME nor HOME is set: the settings value Path is not recorded")
  return()
endif()
set(settings_dir "${config_home}/Quillmarsh/Velumetric")
set(settings_file "${settings_dir}/settings.ini")

# The value as the file stores text: a backslash doubled, a line feed as \n.
get_filename_component(data_dir "${CMAKE_INSTALL_PREFIX}/share/velumetric" ABSOLUTE)
string(REPLACE "\\" "\\\\" value "${data_dir}")
string(REPLACE "\n" "\\n" value "${value}")
set(path_line "Path=sz:${value}")

set(content "")
if(EXISTS "${settings_file}")
  file(READ "${settings_file}" content)
endif()

# Work on the lines as a CMake list: characters that CMake's list handling
# would interpret are swapped for control characters and back at the end.
string(ASCII 1 esc_backslash)
string(ASCII 2 esc_semicolon)
string(ASCII 3 esc_open)
string(ASCII 4 esc_close)
string(REPLACE "\\" "${esc_backslash}" content "${content}")
string(REPLACE ";" "${esc_semicolon}" content "${content}")
string(REPLACE "[" "${esc_open}" content "${content}")
string(REPLACE "]" "${esc_close}" content "${content}")
string(REGEX REPLACE "\n$" "" content "${content}")
string(REPLACE "\n" ";" lines "${content}")

# Replace the first Path line of the product key (names compare without
# case), or add one where the product key ends.
set(out "")
set(in_product_key TRUE)
set(recorded FALSE)
foreach(line IN LISTS lines)
  string(STRIP "${line}" item)
  if(in_product_key AND item MATCHES "^${esc_open}")
    set(in_product_key FALSE)
    if(NOT recorded)
      string(APPEND out "${path_line}\n")
      set(recorded TRUE)
    endif()
  endif()
  if(in_product_key AND NOT recorded AND item MATCHES "^[Pp][Aa][Tt][Hh][ \t]*=")
    string(APPEND out "${path_line}\n")
    set(recorded TRUE)
  else()
    string(APPEND out "${line}\n")
  endif()
endforeach()
if(NOT recorded)
  string(APPEND out "${path_line}\n")
endif()

string(REPLACE "${esc_backslash}" "\\" out "${out}")
string(REPLACE "${esc_semicolon}" ";" out "${out}")
string(REPLACE "${esc_open}" "[" out "${out}")
string(REPLACE "${esc_close}" "]" out "${out}")

# Written whole through a temporary file and a rename, as the store does.
file(MAKE_DIRECTORY "${settings_dir}")
file(WRITE "${settings_file}.tmp" "${out}")
file(RENAME "${settings_file}.tmp" "${settings_file}")
message(STATUS "Recorded Path=${data_dir} in ${settings_file}")
