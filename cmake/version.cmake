# The version a build carries, in --version, the manual page, the package and
# its file name, and the metadata's newest release.
#
# A release's commit carries X.Y.Z, the project's version: the commit tagged
# vX.Y.Z, or the commit that gave the release its heading in CHANGELOG.md,
# whatever the tags say, since clones from a mirror and CI's often have no
# tags. Any other commit carries
#   X.Y.Z+gitN.HASH
# the last release, N commits since the release (since the tag when there is
# one, else since the heading's commit) and the commit's short hash: Debian
# and AppStream order it after X.Y.Z, after the commits before it and before
# the next release, and two commits never share it. (No date in it: the
# manual page's footer line, the version twice and the date, must fit in 80
# columns.) Outside a git checkout (a source archive) the version is the
# project's. scripts/release.sh makes a release.
#
# TAVLO_SOURCE_DATE_EPOCH is the commit's time: the default for the
# package's time stamps, and the date of a build's own changelog entry when
# it is not a release.

set(TAVLO_VERSION ${PROJECT_VERSION})
set(TAVLO_SOURCE_DATE_EPOCH "")

find_package(Git QUIET)
function(tavlo_git output)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} ${ARGN}
                  OUTPUT_VARIABLE out OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET RESULT_VARIABLE failed)
  if(failed)
    set(out "")
  endif()
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

if(GIT_FOUND)
  tavlo_git(head rev-parse --verify -q HEAD)
endif()
if(GIT_FOUND AND head)
  tavlo_git(TAVLO_SOURCE_DATE_EPOCH log -1 --format=%ct HEAD)
  set(tag v${PROJECT_VERSION})
  tavlo_git(tagged rev-parse --verify -q refs/tags/${tag}^{commit})
  string(REPLACE "." "\\." heading "^## ${PROJECT_VERSION} \\(")
  tavlo_git(headed log -1 --format=%H -G${heading} HEAD -- CHANGELOG.md)
  # The first commit of a shallow clone seems to add every line it holds, so
  # there only the release's own commit message tells.
  tavlo_git(shallow_file rev-parse --path-format=absolute --git-path shallow)
  set(cut_off FALSE)
  if(EXISTS "${shallow_file}")
    file(STRINGS ${shallow_file} shallow_commits)
    if(head IN_LIST shallow_commits)
      set(cut_off TRUE)
    endif()
  endif()
  if(tagged STREQUAL head)
    set(is_release TRUE)
  elseif(cut_off)
    tavlo_git(subject log -1 --format=%s HEAD)
    string(COMPARE EQUAL "${subject}" "Release ${PROJECT_VERSION}" is_release)
  else()
    string(COMPARE EQUAL "${headed}" "${head}" is_release)
  endif()
  if(NOT is_release)
    if(tagged)
      set(since ${tagged})
    else()
      set(since ${headed})
    endif()
    if(since)
      tavlo_git(count rev-list --count ${since}..HEAD)
    else()
      # A shallow clone may lack the release's commit.
      tavlo_git(count rev-list --count HEAD)
    endif()
    tavlo_git(hash rev-parse --short=7 HEAD)
    set(TAVLO_VERSION ${PROJECT_VERSION}+git${count}.${hash})
  endif()

  # A new commit, checkout or tag configures again, so that the version
  # follows.
  tavlo_git(git_dir rev-parse --path-format=absolute --git-dir)
  tavlo_git(common_dir rev-parse --path-format=absolute --git-common-dir)
  foreach(file ${git_dir}/HEAD ${git_dir}/logs/HEAD ${common_dir}/packed-refs
               ${common_dir}/refs/tags)
    if(EXISTS ${file})
      set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    endif()
  endforeach()
endif()
if(NOT GIT_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
  message(STATUS "git is not installed: this checkout is taken for the release ${PROJECT_VERSION}")
endif()
message(STATUS "TAVLO version: ${TAVLO_VERSION}")
