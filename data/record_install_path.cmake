# Install step: records the installed data folder as the value Path of the
# product key in the per-user settings file (docs/settings-file.md), so the
# library finds ICCProfiles/ there. Every other line of the file is kept.
# Staged installs (DESTDIR) are not the user's installation and write nothing.
# For the removal it leaves VM_SETTINGS_FILE, VM_SETTINGS_PATH_LINE (the line
# written), VM_SETTINGS_REPLACED_LINE (the line it replaced, "" for none),
# VM_SETTINGS_FILE_MADE and VM_SETTINGS_FOLDERS_MADE; installed again, it
# keeps what the first install found (VM_EARLIER_SETTINGS_*).
include("${CMAKE_CURRENT_LIST_DIR}/install_steps.cmake")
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
set(file_made TRUE)
if(EXISTS "${settings_file}")
  file(READ "${settings_file}" content)
  set(file_made FALSE)
endif()
vm_folders_to_make(folders_made "${settings_dir}")
vm_put_path_line("${content}" "${path_line}" out replaced)

get_filename_component(recorded_file "${settings_file}" ABSOLUTE)
string(STRIP "${replaced}" replaced_stripped)
if(replaced_stripped STREQUAL path_line AND recorded_file STREQUAL VM_EARLIER_SETTINGS_FILE)
  # Installed again: what to put back is what the first install found.
  set(replaced "${VM_EARLIER_SETTINGS_REPLACED_LINE}")
  set(file_made ${VM_EARLIER_SETTINGS_FILE_MADE})
  set(folders_made ${VM_EARLIER_SETTINGS_FOLDERS_MADE})
endif()

# Written whole through a temporary file and a rename, as the store does.
file(MAKE_DIRECTORY "${settings_dir}")
file(WRITE "${settings_file}.tmp" "${out}")
file(RENAME "${settings_file}.tmp" "${settings_file}")
message(STATUS "Recorded Path=${data_dir} in ${settings_file}")

set(VM_SETTINGS_FILE "${recorded_file}")
set(VM_SETTINGS_PATH_LINE "${path_line}")
set(VM_SETTINGS_REPLACED_LINE "${replaced}")
set(VM_SETTINGS_FILE_MADE ${file_made})
set(VM_SETTINGS_FOLDERS_MADE ${folders_made})
