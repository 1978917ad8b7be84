# Functions of the install steps (the Path record in the per-user settings
# file, docs/settings-file.md, and the removal's record). The removal script
# the install writes carries a copy of this file: it must run without the
# source and build trees.

# vm_folders_to_make(<out> <folder>): the folders that making <folder> would
# create (it and those of its parents that do not exist), deepest first.
# Under DESTDIR the staged tree is looked at.
function(vm_folders_to_make out folder)
  set(made "")
  get_filename_component(folder "${folder}" ABSOLUTE)
  while(NOT IS_DIRECTORY "$ENV{DESTDIR}${folder}")
    list(APPEND made "${folder}")
    get_filename_component(parent "${folder}" DIRECTORY)
    if(parent STREQUAL folder)
      break()
    endif()
    set(folder "${parent}")
  endwhile()
  set(${out} "${made}" PARENT_SCOPE)
endfunction()

# vm_cmake_literal(<out> <value>): value as a bracket argument, which a CMake
# script reads back as it is (backslashes, quotes, semicolons kept).
function(vm_cmake_literal out value)
  set(eq "=")
  string(FIND "${value}" "]${eq}]" at)
  while(NOT at EQUAL -1)
    string(APPEND eq "=")
    string(FIND "${value}" "]${eq}]" at)
  endwhile()
  set(${out} "[${eq}[${value}]${eq}]" PARENT_SCOPE)
endfunction()

# vm_cmake_list_literal(<out> <items>...): the items as arguments of a set(),
# one a line.
function(vm_cmake_list_literal out)
  set(text "")
  foreach(item IN LISTS ARGN)
    vm_cmake_literal(item "${item}")
    string(APPEND text "\n  ${item}")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# vm_put_path_line(<text> <line> <out_text> <out_old_line>)
# Puts <line> in place of the first Path line of the product key (the lines
# before the first section; names compare without case), or adds it where the
# product key ends when there is none; an empty <line> takes the Path line
# out. Every other line stays as it is. <out_old_line> is the line replaced or
# taken out, "" when there was none.
function(vm_put_path_line text line out_text out_old_line)
  # Work on the lines as a CMake list: characters that CMake's list handling
  # would interpret are swapped for control characters and back at the end.
  string(ASCII 1 esc_backslash)
  string(ASCII 2 esc_semicolon)
  string(ASCII 3 esc_open)
  string(ASCII 4 esc_close)
  string(REPLACE "\\" "${esc_backslash}" text "${text}")
  string(REPLACE ";" "${esc_semicolon}" text "${text}")
  string(REPLACE "[" "${esc_open}" text "${text}")
  string(REPLACE "]" "${esc_close}" text "${text}")
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")

  set(replacement "")
  if(NOT line STREQUAL "")
    set(replacement "${line}\n")
  endif()
  set(out "")
  set(old "")
  set(in_product_key TRUE)
  set(done FALSE)
  foreach(item IN LISTS lines)
    string(STRIP "${item}" stripped)
    if(in_product_key AND stripped MATCHES "^${esc_open}")
      set(in_product_key FALSE)
      if(NOT done)
        string(APPEND out "${replacement}")
        set(done TRUE)
      endif()
    endif()
    if(in_product_key AND NOT done AND stripped MATCHES "^[Pp][Aa][Tt][Hh][ \t]*=")
      string(APPEND out "${replacement}")
      set(old "${item}")
      set(done TRUE)
    else()
      string(APPEND out "${item}\n")
    endif()
  endforeach()
  if(NOT done)
    string(APPEND out "${replacement}")
  endif()

  foreach(name out old)
    string(REPLACE "${esc_backslash}" "\\" ${name} "${${name}}")
    string(REPLACE "${esc_semicolon}" ";" ${name} "${${name}}")
    string(REPLACE "${esc_open}" "[" ${name} "${${name}}")
    string(REPLACE "${esc_close}" "]" ${name} "${${name}}")
  endforeach()
  set(${out_text} "${out}" PARENT_SCOPE)
  set(${out_old_line} "${old}" PARENT_SCOPE)
endfunction()
