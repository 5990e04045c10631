# The version a build carries, in --version, the manual page, the package and
# its file name, and the metadata's newest release. The first of these that
# applies gives it:
#
# 1. -DTAVLO_VERSION=... when configuring: a packager's own version (a
#    snapshot's, say) wins over everything below.
# 2. The file VERSION at the top of the source tree, which only a source
#    archive made by `scripts/release.sh --tarball` holds: the version of the
#    commit it was made from, and that commit's time. A packaging repository
#    that imported such an archive keeps it too.
# 3. git, when the source folder is the top of its own git checkout (not a
#    tree unpacked inside another repository, such as a packager's, whose
#    history is not this project's). A release's commit carries X.Y.Z, the
#    project's version: the commit tagged vX.Y.Z, or the commit that gave the
#    release its heading in CHANGELOG.md, whatever the tags say, since clones
#    from a mirror and CI's often have no tags. Any other commit carries
#      X.Y.Z+gitN.HASH
#    the last release, N commits since the release (since the tag when there
#    is one, else since the heading's commit) and the commit's short hash:
#    Debian and AppStream order it after X.Y.Z, after the commits before it
#    and before the next release, and two commits never share it. (No date in
#    it: the manual page's footer line, the version twice and the date, must
#    fit in 80 columns.)
# 4. Otherwise nothing tells which commit the tree is of, and the build does
#    not pass for a release: it carries X.Y.Z+unknown, after the last release
#    and before the next.
#
# TAVLO_SOURCE_DATE_EPOCH is the commit's time (from git or the VERSION file),
# else SOURCE_DATE_EPOCH as set when configuring, else the newest release's
# day: the default for the package's time stamps, the manual page's date, and
# the date of a build's own changelog entry when it is not a release.
# TAVLO_SOURCE_DATE_ORIGIN says which: git, file, environment or release.
#
# The same file, run as a script, prints the version and time of the source
# tree (for scripts/release.sh, which makes the VERSION file):
#   cmake -DPROJECT_SOURCE_DIR=SOURCE_DIR -P cmake/version.cmake

if(CMAKE_SCRIPT_MODE_FILE AND NOT PROJECT_VERSION)
  file(STRINGS ${PROJECT_SOURCE_DIR}/CMakeLists.txt project_line REGEX "^project\\(tavlo VERSION ")
  string(REGEX REPLACE "^project\\(tavlo VERSION ([0-9.]+) .*" "\\1" PROJECT_VERSION "${project_line}")
endif()

set(tavlo_version_pattern "^[0-9][A-Za-z0-9.+~-]*$")
set(TAVLO_SOURCE_DATE_EPOCH "")
set(TAVLO_SOURCE_DATE_ORIGIN "")
set(version_from "")

# 1. A version given when configuring (a cache entry of the user's).
if(DEFINED CACHE{TAVLO_VERSION} AND NOT "$CACHE{TAVLO_VERSION}" STREQUAL "")
  set(given_version "$CACHE{TAVLO_VERSION}")
  if(NOT given_version MATCHES "${tavlo_version_pattern}")
    message(FATAL_ERROR "TAVLO_VERSION '${given_version}' is not a version: a digit first, "
                        "then letters, digits and . + ~ -")
  endif()
  set(version_from "-DTAVLO_VERSION")
endif()

# 2. The file a release archive carries.
set(version_file ${PROJECT_SOURCE_DIR}/VERSION)
if(EXISTS ${version_file})
  file(STRINGS ${version_file} file_version REGEX "^version=")
  file(STRINGS ${version_file} file_time REGEX "^commit_time=")
  string(REGEX REPLACE "^version=" "" file_version "${file_version}")
  string(REGEX REPLACE "^commit_time=" "" file_time "${file_time}")
  if(NOT file_version MATCHES "${tavlo_version_pattern}" OR NOT file_time MATCHES "^[0-9]+$")
    message(FATAL_ERROR "${version_file} lacks 'version=X.Y.Z...' or 'commit_time=SECONDS'")
  endif()
  set(TAVLO_SOURCE_DATE_EPOCH ${file_time})
  set(TAVLO_SOURCE_DATE_ORIGIN file)
  if(NOT version_from)
    set(version_from "the file VERSION")
    set(TAVLO_VERSION ${file_version})
  endif()
endif()

# 3. git, in a checkout of this project's own.
find_program(GIT_EXECUTABLE git)
function(tavlo_git output)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} ${ARGN}
                  OUTPUT_VARIABLE out OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET RESULT_VARIABLE failed)
  if(failed)
    set(out "")
  endif()
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

set(own_checkout FALSE)
if(GIT_EXECUTABLE)
  tavlo_git(top rev-parse --show-toplevel)
  tavlo_git(head rev-parse --verify -q HEAD)
  if(top AND head)
    file(REAL_PATH ${PROJECT_SOURCE_DIR} source_real)
    file(REAL_PATH ${top} top_real)
    if(top_real STREQUAL source_real)
      set(own_checkout TRUE)
    else()
      message(STATUS "The source folder lies inside the git repository ${top}, "
                     "whose history is not its own: git is not asked for the version")
    endif()
  endif()
elseif(EXISTS ${PROJECT_SOURCE_DIR}/.git)
  message(STATUS "git is not installed: this checkout cannot tell which commit it is")
endif()

if(own_checkout AND NOT TAVLO_SOURCE_DATE_ORIGIN STREQUAL "file")
  tavlo_git(TAVLO_SOURCE_DATE_EPOCH log -1 --format=%ct HEAD)
  set(TAVLO_SOURCE_DATE_ORIGIN git)
  if(NOT version_from)
    set(version_from git)
  endif()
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
  if(is_release)
    set(TAVLO_VERSION ${PROJECT_VERSION})
  else()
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
endif()
if(own_checkout AND NOT CMAKE_SCRIPT_MODE_FILE)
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
if(EXISTS ${version_file} AND NOT CMAKE_SCRIPT_MODE_FILE)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${version_file})
endif()

# 4. Nothing tells.
if(NOT version_from)
  set(TAVLO_VERSION ${PROJECT_VERSION}+unknown)
  set(version_from "nothing: not a git checkout of its own, nor a release archive")
endif()
if(version_from STREQUAL "-DTAVLO_VERSION")
  set(TAVLO_VERSION ${given_version})
endif()

# The time, where neither git nor the VERSION file gave one.
if(NOT TAVLO_SOURCE_DATE_EPOCH AND "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  set(TAVLO_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
  set(TAVLO_SOURCE_DATE_ORIGIN environment)
endif()
if(NOT TAVLO_SOURCE_DATE_EPOCH)
  file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md newest_heading
       REGEX "^## [0-9]+\\.[0-9]+\\.[0-9]+ \\([0-9-]+\\)$" LIMIT_COUNT 1)
  string(REGEX REPLACE ".*\\(([0-9-]+)\\)$" "\\1" newest_day "${newest_heading}")
  execute_process(COMMAND env LC_ALL=C date -u -d "${newest_day}" +%s
                  OUTPUT_VARIABLE TAVLO_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed)
  if(failed OR NOT newest_heading)
    message(FATAL_ERROR "CHANGELOG.md has no release heading '## X.Y.Z (YYYY-MM-DD)'")
  endif()
  set(TAVLO_SOURCE_DATE_ORIGIN release)
endif()

if(CMAKE_SCRIPT_MODE_FILE)
  message("version=${TAVLO_VERSION}")
  message("commit_time=${TAVLO_SOURCE_DATE_EPOCH}")
else()
  message(STATUS "TAVLO version: ${TAVLO_VERSION}")
  message(STATUS "TAVLO version taken from ${version_from}")
endif()
