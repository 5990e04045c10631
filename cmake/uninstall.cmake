# Removes what `cmake --install` from this build folder put on this system,
# as cmake/install_record.cmake recorded it, and nothing else:
# - a file only while it is the one the install wrote (the same contents) and
#   no installed package owns it (dpkg's database, where there is one): a
#   package's files are its package manager's to remove;
# - a folder only if the install created it, it is empty once the files are
#   gone, and no package owns it.
# Whatever it keeps it names, with the reason. A file kept makes it end with
# an error, and it stays recorded (with the folders kept), so that the target
# can be run again once the reason is gone.
#   cmake -DRECORD=BUILD/install_record.txt -P uninstall.cmake
if(NOT EXISTS "${RECORD}")
  message(STATUS "Nothing to remove: no install from this build folder is recorded "
                 "(${RECORD}). A package built here is removed by the package manager "
                 "(apt-get remove tavlo), and a staged install (DESTDIR) with its folder.")
  return()
endif()
file(STRINGS "${RECORD}" record)

find_program(DPKG_QUERY dpkg-query)
# owner(PATH RESULT): the packages that own PATH, or nothing.
function(owner path result)
  set(owners "")
  if(DPKG_QUERY)
    execute_process(COMMAND ${DPKG_QUERY} -S "${path}" OUTPUT_VARIABLE found ERROR_QUIET
                    RESULT_VARIABLE failed)
    # Lines "PACKAGE[, PACKAGE...]: PATH"; those of diversions say more.
    string(REPLACE "\n" ";" lines "${found}")
    set(ending ": ${path}")
    string(LENGTH "${ending}" ending_length)
    foreach(line IN LISTS lines)
      string(LENGTH "${line}" length)
      math(EXPR start "${length} - ${ending_length}")
      if(NOT failed AND start GREATER 0 AND NOT line MATCHES "^diversion ")
        string(SUBSTRING "${line}" ${start} -1 end)
        if(end STREQUAL ending)
          string(SUBSTRING "${line}" 0 ${start} owners)
        endif()
      endif()
    endforeach()
  endif()
  set(${result} "${owners}" PARENT_SCOPE)
endfunction()

set(kept "")
set(kept_folders "")
set(folders "")
foreach(line IN LISTS record)
  if(line MATCHES "^folder (.*)$")
    list(APPEND folders "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^file ([0-9a-f]+) (.*)$")
    set(hash "${CMAKE_MATCH_1}")
    set(file "${CMAKE_MATCH_2}")
    if(NOT EXISTS "${file}" AND NOT IS_SYMLINK "${file}")
      continue()
    endif()
    owner("${file}" owners)
    if(owners)
      message(STATUS "Keeping ${file}: it belongs to the package ${owners}")
      list(APPEND kept "${line}")
      continue()
    endif()
    file(SHA256 "${file}" now)
    if(NOT now STREQUAL hash)
      message(STATUS "Keeping ${file}: it changed since it was installed")
      list(APPEND kept "${line}")
      continue()
    endif()
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
  endif()
endforeach()

# The deepest folders first, so that a parent is empty when its turn comes.
list(SORT folders ORDER DESCENDING)
foreach(folder IN LISTS folders)
  if(NOT IS_DIRECTORY "${folder}")
    continue()
  endif()
  owner("${folder}" owners)
  file(GLOB left LIST_DIRECTORIES true "${folder}/*" "${folder}/.*")
  if(owners)
    message(STATUS "Keeping ${folder}/: it belongs to the package ${owners}")
  elseif(left)
    message(STATUS "Keeping ${folder}/: it holds what the install did not put there")
  else()
    message(STATUS "Removing ${folder}/")
    file(REMOVE_RECURSE "${folder}")  # empty, as just seen
    continue()
  endif()
  list(APPEND kept_folders "folder ${folder}")
endforeach()

list(FILTER kept INCLUDE REGEX "^file ")
if(kept)
  file(STRINGS "${RECORD}" prefix_line REGEX "^prefix ")
  list(JOIN kept "\n" kept_lines)
  list(JOIN kept_folders "\n" folder_lines)
  file(WRITE "${RECORD}" "${prefix_line}\n${folder_lines}\n${kept_lines}\n")
  message(FATAL_ERROR "Files installed from this build folder stay, for the reasons above")
endif()
file(REMOVE "${RECORD}")
