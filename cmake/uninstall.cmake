# Removes what `cmake --install` wrote, as the build folder's
# install_manifest.txt lists it, then the folders that held those files once
# they are empty, up to the install prefix (the folder that all of them
# share), which stays. A folder that holds anything else stays too.
#   cmake -DMANIFEST=BUILD/install_manifest.txt -P uninstall.cmake
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "Nothing to remove: no ${MANIFEST} (install from this build folder first)")
endif()
file(STRINGS "${MANIFEST}" installed)
if(NOT installed)
  return()
endif()

# under(PATH FOLDER RESULT): whether PATH lies inside FOLDER.
function(under path folder result)
  string(LENGTH "${folder}/" length)
  string(SUBSTRING "${path}" 0 ${length} start)
  string(COMPARE EQUAL "${start}" "${folder}/" inside)
  set(${result} ${inside} PARENT_SCOPE)
endfunction()

list(GET installed 0 prefix)
get_filename_component(prefix "${prefix}" DIRECTORY)
foreach(file IN LISTS installed)
  under("${file}" "${prefix}" inside)
  while(NOT inside AND NOT prefix STREQUAL "/")
    get_filename_component(prefix "${prefix}" DIRECTORY)
    under("${file}" "${prefix}" inside)
  endwhile()
endforeach()

foreach(file IN LISTS installed)
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
  endif()
  get_filename_component(folder "${file}" DIRECTORY)
  under("${folder}" "${prefix}" inside)
  while(inside AND IS_DIRECTORY "${folder}")
    file(GLOB left LIST_DIRECTORIES true "${folder}/*" "${folder}/.*")
    if(left)
      break()
    endif()
    message(STATUS "Removing ${folder}/")
    file(REMOVE_RECURSE "${folder}")  # empty, as just seen
    get_filename_component(folder "${folder}" DIRECTORY)
    under("${folder}" "${prefix}" inside)
  endwhile()
endforeach()
