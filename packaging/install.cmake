# SPDX-License-Identifier: MIT
# Helpers for the install rules of the top-level CMakeLists.txt, run by
# cmake --install (make install, and dh_auto_install when debian/rules builds the package).
# Paths are absolute; DESTDIR, when set, goes before them.

# Installs `source` as `folder`/`name`, unless a file is there already: a
# sysop's edited configuration is never overwritten.
function(tulix_install_config source folder name)
  set(target "$ENV{DESTDIR}${folder}/${name}")
  if(EXISTS "${target}")
    message(STATUS "Kept: ${target}")
  else()
    file(INSTALL "${source}" DESTINATION "${folder}" RENAME "${name}"
         PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endfunction()

# Creates `folder` when it is missing. Only root installing into the system
# itself (no DESTDIR), with the user ftn there, gives it to `owner`:`group`
# with `mode`; a folder that is already there stays as it is, and no user is
# ever added here.
function(tulix_install_folder folder owner group mode)
  if(EXISTS "$ENV{DESTDIR}${folder}")
    return()
  endif()
  message(STATUS "Creating: $ENV{DESTDIR}${folder}")
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${folder}")
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND id -u ftn RESULT_VARIABLE noFtn OUTPUT_QUIET ERROR_QUIET)
  if("$ENV{DESTDIR}" STREQUAL "" AND uid STREQUAL "0" AND noFtn EQUAL 0)
    execute_process(COMMAND chown "${owner}:${group}" "${folder}" COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND chmod "${mode}" "${folder}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
endfunction()
