# GoogleTest for the tests: the installed library, through its CMake
# configuration, else built from the sources that Debian's googletest package
# installs in /usr/src/googletest.
#
# A sanitizer or fuzz build builds it from the sources first, so that it
# shares the flags of the code under test.
set(tavlo_gtest_sources /usr/src/googletest)
if(NOT TAVLO_SANITIZE AND NOT TAVLO_FUZZ)
  find_package(GTest CONFIG QUIET)
endif()
if(TARGET GTest::gtest_main)
  message(STATUS "GoogleTest: the installed library (${GTest_DIR})")
elseif(EXISTS ${tavlo_gtest_sources}/CMakeLists.txt)
  message(STATUS "GoogleTest: built from ${tavlo_gtest_sources}")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${tavlo_gtest_sources} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
  message(FATAL_ERROR
    "The tests need GoogleTest: install libgtest-dev (scripts/install-deps.sh --tests), "
    "or configure with -DTAVLO_TESTS=OFF")
endif()
