# First install step: notes what the removal must know of the prefix before
# anything is installed: the folders the install is about to make, and what
# an earlier install into this prefix recorded in its removal script, so
# that installing again forgets nothing it must undo.
# Expects VM_INSTALL_FOLDERS (every folder the install puts files into, below
# the prefix) and VM_INSTALL_DATA_DIR; leaves VM_FOLDERS_MADE, VM_EARLIER_FILES
# and VM_EARLIER_SETTINGS_*.
include("${CMAKE_CURRENT_LIST_DIR}/../install_steps.cmake")
get_filename_component(vm_prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)

set(VM_FOLDERS_MADE "")
foreach(folder IN LISTS VM_INSTALL_FOLDERS)
  vm_folders_to_make(made "${vm_prefix}/${folder}")
  list(APPEND VM_FOLDERS_MADE ${made})
endforeach()

set(VM_EARLIER_FILES "")
set(VM_EARLIER_SETTINGS_FILE "")
set(VM_EARLIER_SETTINGS_REPLACED_LINE "")
set(VM_EARLIER_SETTINGS_FILE_MADE FALSE)
set(VM_EARLIER_SETTINGS_FOLDERS_MADE "")
set(earlier "$ENV{DESTDIR}${vm_prefix}/${VM_INSTALL_DATA_DIR}/uninstall.cmake")
if(EXISTS "${earlier}")
  set(VM_READ_REMOVAL_RECORD TRUE)
  include("${earlier}")
  unset(VM_READ_REMOVAL_RECORD)
  list(APPEND VM_FOLDERS_MADE ${removal_folders_made})
  set(VM_EARLIER_FILES ${removal_files})
  set(VM_EARLIER_SETTINGS_FILE "${removal_settings_file}")
  set(VM_EARLIER_SETTINGS_REPLACED_LINE "${removal_replaced_line}")
  set(VM_EARLIER_SETTINGS_FILE_MADE ${removal_settings_file_made})
  set(VM_EARLIER_SETTINGS_FOLDERS_MADE ${removal_settings_folders_made})
endif()
list(REMOVE_DUPLICATES VM_FOLDERS_MADE)
