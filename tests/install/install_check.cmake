cmake_minimum_required(VERSION 3.25)

# Installs the build into ${SCRATCH} with the prefix /usr and checks what
# landed: exactly the files below, the launcher executable and the same one
# that was built, and a desktop entry whose program and icon are the
# installed ones.

file(REMOVE_RECURSE ${SCRATCH})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${SCRATCH} ${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix /usr
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result}):\n${output}")
endif()

set(id games.maravelvorlen.launcher)
set(expected
  usr/bin/vorlen-launcher
  usr/share/applications/${id}.desktop
  usr/share/icons/hicolor/16x16/apps/${id}.png
  usr/share/icons/hicolor/24x24/apps/${id}.png
  usr/share/icons/hicolor/256x256/apps/${id}.png
  usr/share/icons/hicolor/32x32/apps/${id}.png
  usr/share/icons/hicolor/48x48/apps/${id}.png
  usr/share/icons/hicolor/64x64/apps/${id}.png
  usr/share/icons/hicolor/scalable/apps/${id}.svg)
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${SCRATCH} ${SCRATCH}/*)
list(SORT installed)
list(SORT expected)
if(NOT installed STREQUAL expected)
  string(REPLACE ";" "\n  " installed_lines "${installed}")
  string(REPLACE ";" "\n  " expected_lines "${expected}")
  message(FATAL_ERROR "Installed files:\n  ${installed_lines}\nexpected:\n  ${expected_lines}")
endif()

# Each icon is the size its folder names: a PNG's width and height sit at
# bytes 16 to 23 of its header.
foreach(size 16 24 32 48 64 256)
  file(READ ${SCRATCH}/usr/share/icons/hicolor/${size}x${size}/apps/${id}.png header LIMIT 24 HEX)
  string(SUBSTRING "${header}" 32 16 dimensions)
  math(EXPR side "${size}" OUTPUT_FORMAT HEXADECIMAL)
  string(REGEX REPLACE "^0x" "" side "${side}")
  string(LENGTH "${side}" digits)
  math(EXPR pad "8 - ${digits}")
  string(REPEAT "0" ${pad} zeros)
  if(NOT dimensions STREQUAL "${zeros}${side}${zeros}${side}")
    message(FATAL_ERROR "The ${size}x${size} icon is not ${size} pixels square (header ${dimensions})")
  endif()
endforeach()

set(launcher ${SCRATCH}/usr/bin/vorlen-launcher)
execute_process(COMMAND test -x ${launcher} RESULT_VARIABLE not_executable)
if(NOT not_executable EQUAL 0)
  message(FATAL_ERROR "The installed launcher is not executable")
endif()
file(SHA256 ${launcher} installed_digest)
file(SHA256 ${BINARY_DIR}/vorlen-launcher built_digest)
if(NOT installed_digest STREQUAL built_digest)
  message(FATAL_ERROR "The installed launcher is not the one the build made")
endif()

set(entry ${SCRATCH}/usr/share/applications/${id}.desktop)
file(STRINGS ${entry} lines)
foreach(wanted "Exec=vorlen-launcher" "Icon=${id}" "StartupWMClass=${id}" "Type=Application")
  if(NOT wanted IN_LIST lines)
    message(FATAL_ERROR "The desktop entry lacks ${wanted}")
  endif()
endforeach()
if(DESKTOP_FILE_VALIDATE)
  execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} ${entry} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0 OR NOT output STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate refuses the entry:\n${output}")
  endif()
endif()
file(REMOVE_RECURSE ${SCRATCH})
message(STATUS "Installed: ${installed}")
