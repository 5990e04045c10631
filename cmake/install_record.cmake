# Run by `cmake --install` at its start (TAVLO_RECORD_STEP=begin) and at its
# end (end): records what the install put on this system, for the uninstall
# target (cmake/uninstall.cmake) to remove again and nothing else. The record,
# TAVLO_RECORD in the build folder, holds
#   prefix PATH            the install prefix
#   folder PATH            a folder that the install created
#   file SHA256 PATH       a file it wrote, with its contents' hash
# A folder counts as created when it was missing at the start (or when an
# earlier install into the same prefix created it and it is still there).
# A staged install (DESTDIR set, as a package build's) puts nothing on this
# system and is not recorded.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  if(TAVLO_RECORD_STEP STREQUAL "end")
    message(STATUS "A staged install (DESTDIR): not recorded for the uninstall target")
  endif()
  return()
endif()
cmake_path(SET _tavlo_prefix NORMALIZE "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "(.)/$" "\\1" _tavlo_prefix "${_tavlo_prefix}")

if(TAVLO_RECORD_STEP STREQUAL "begin")
  set(_tavlo_missing_folders "")
  foreach(_tavlo_dir IN LISTS TAVLO_RECORD_FOLDERS)
    if(NOT IS_ABSOLUTE "${_tavlo_dir}")
      set(_tavlo_dir "${_tavlo_prefix}/${_tavlo_dir}")
    endif()
    cmake_path(SET _tavlo_dir NORMALIZE "${_tavlo_dir}")
    while(NOT IS_DIRECTORY "${_tavlo_dir}")
      list(APPEND _tavlo_missing_folders "${_tavlo_dir}")
      get_filename_component(_tavlo_dir "${_tavlo_dir}" DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES _tavlo_missing_folders)
  return()
endif()

set(_tavlo_created "")
foreach(_tavlo_dir IN LISTS _tavlo_missing_folders)
  if(IS_DIRECTORY "${_tavlo_dir}")
    list(APPEND _tavlo_created "${_tavlo_dir}")
  endif()
endforeach()
if(EXISTS "${TAVLO_RECORD}")
  file(STRINGS "${TAVLO_RECORD}" _tavlo_earlier)
  if("prefix ${_tavlo_prefix}" IN_LIST _tavlo_earlier)
    foreach(_tavlo_line IN LISTS _tavlo_earlier)
      if(_tavlo_line MATCHES "^folder (.*)$" AND IS_DIRECTORY "${CMAKE_MATCH_1}")
        list(APPEND _tavlo_created "${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endif()
endif()
list(REMOVE_DUPLICATES _tavlo_created)

set(_tavlo_lines "prefix ${_tavlo_prefix}")
foreach(_tavlo_dir IN LISTS _tavlo_created)
  list(APPEND _tavlo_lines "folder ${_tavlo_dir}")
endforeach()
foreach(_tavlo_file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  cmake_path(SET _tavlo_file NORMALIZE "${_tavlo_file}")
  if(EXISTS "${_tavlo_file}" AND NOT IS_DIRECTORY "${_tavlo_file}")
    file(SHA256 "${_tavlo_file}" _tavlo_hash)
    list(APPEND _tavlo_lines "file ${_tavlo_hash} ${_tavlo_file}")
  endif()
endforeach()
list(REMOVE_DUPLICATES _tavlo_lines)
list(JOIN _tavlo_lines "\n" _tavlo_lines)
file(WRITE "${TAVLO_RECORD}" "${_tavlo_lines}\n")
message(STATUS "Recorded for the uninstall target: ${TAVLO_RECORD}")
