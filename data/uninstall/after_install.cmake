# Last install step: writes <data folder>/uninstall.cmake, which removes the
# installation again without the build tree: every file installed (by this
# install and an earlier one into the prefix), the product's own folders
# and the folders the install made once they are empty (never a folder that
# was there before, such as share/icons/hicolor, which other programs
# share), and the Path line recorded in the settings file, putting back the
# line it replaced.
# Expects what before_install.cmake and record_install_path.cmake left, and
# VM_INSTALL_DATA_DIR.
include("${CMAKE_CURRENT_LIST_DIR}/../install_steps.cmake")
get_filename_component(vm_prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(data_dir "${vm_prefix}/${VM_INSTALL_DATA_DIR}")
set(script "${data_dir}/uninstall.cmake")

# The install's list names the files as the installed system does (without
# a staged install's DESTDIR).
set(files ${CMAKE_INSTALL_MANIFEST_FILES} ${VM_EARLIER_FILES} "${script}")
list(REMOVE_DUPLICATES files)

# The product's own folders: the data folder and every folder in it that
# holds an installed file, whoever made them.
set(folders ${VM_FOLDERS_MADE} "${data_dir}")
foreach(file IN LISTS files)
  get_filename_component(folder "${file}" DIRECTORY)
  string(FIND "${folder}" "${data_dir}/" at)
  while(at EQUAL 0)
    list(APPEND folders "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
    string(FIND "${folder}" "${data_dir}/" at)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES folders)

foreach(name files folders VM_FOLDERS_MADE VM_SETTINGS_FOLDERS_MADE)
  vm_cmake_list_literal(VM_RECORD_${name} ${${name}})
endforeach()
foreach(name VM_SETTINGS_FILE VM_SETTINGS_PATH_LINE VM_SETTINGS_REPLACED_LINE)
  vm_cmake_literal(VM_RECORD_${name} "${${name}}")
endforeach()
if(VM_SETTINGS_FILE_MADE)
  set(VM_RECORD_VM_SETTINGS_FILE_MADE TRUE)
else()
  set(VM_RECORD_VM_SETTINGS_FILE_MADE FALSE)
endif()
file(READ "${CMAKE_CURRENT_LIST_DIR}/../install_steps.cmake" VM_INSTALL_STEPS)
vm_cmake_literal(VM_RECORD_PREFIX "${vm_prefix}")
# For the script's opening comment.
string(REPLACE "\n" "\\n" VM_PRESENTED_PREFIX "${vm_prefix}")
string(REPLACE "\n" "\\n" VM_PRESENTED_SCRIPT "${script}")

message(STATUS "Installing: $ENV{DESTDIR}${script}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/uninstall.cmake.in" "$ENV{DESTDIR}${script}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${script}")
