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
# One staging folder per prefix: installs into several prefixes at once
# (the tests do) must not share the file.
string(MD5 prefix_key "${prefix}")
set(entry "${VM_DESKTOP_STAGING}/${prefix_key}/${VM_DESKTOP_ID}.desktop")
configure_file("${VM_DESKTOP_TEMPLATE}" "${entry}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE FILES "${entry}")
