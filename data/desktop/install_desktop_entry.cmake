# Install step: writes the desktop entry with Exec naming the installed
# application, so the desktop's menu starts it from wherever the prefix is.
# Expects VM_DESKTOP_TEMPLATE, VM_DESKTOP_ID, VM_DESKTOP_STAGING (a folder of
# the build tree), VM_INSTALL_BIN_DIR and the install's CMAKE_INSTALL_PREFIX.
get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(program "${prefix}/${VM_INSTALL_BIN_DIR}/VelumetricProDE")
if(program MATCHES "[\n\r\t]")
  message(FATAL_ERROR "The install prefix holds a line break or tab, which a desktop entry cannot name: ${prefix}")
endif()

# An argument with a character the launcher's command line reserves is
# quoted, with ", `, $ and \ escaped inside the quotes; % is doubled,
# and the value's own escaping then doubles every backslash.
set(exec "${program}")
if(exec MATCHES "[ \"'\\\\><~|&;$*?#()`]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
string(REPLACE "%" "%%" exec "${exec}")
string(REPLACE "\\" "\\\\" exec "${exec}")

set(VM_DESKTOP_EXEC "${exec}")
# Staged in a folder of this install's own (installs into several prefixes
# at once, as the tests do, must not share the file), which goes once the
# entry is installed: installs leave nothing in the build tree but its list
# of installed files.
string(MD5 prefix_key "${prefix}")
string(RANDOM LENGTH 12 this_install)
set(staging "${VM_DESKTOP_STAGING}/${prefix_key}-${this_install}")
configure_file("${VM_DESKTOP_TEMPLATE}" "${staging}/${VM_DESKTOP_ID}.desktop" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE
     FILES "${staging}/${VM_DESKTOP_ID}.desktop")
file(REMOVE_RECURSE "${staging}")
