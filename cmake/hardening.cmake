# Debian's hardening build flags, as dpkg-buildflags gives them with
# DEB_BUILD_MAINT_OPTIONS=hardening=+all: format-string checks, the stack
# protector, fortified C library calls, a read-only relocation table bound at
# start (relro, now) and a position-independent program.
#
# Sanitizer and fuzz builds go without them: those instrument the same calls
# and memory themselves, and the fortified calls would hide faults from them.
option(TAVLO_HARDENING "Build with Debian's hardening flags" ON)
if(TAVLO_HARDENING AND NOT TAVLO_SANITIZE AND NOT TAVLO_FUZZ)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  # The fortified calls need the optimiser; a Debug build has none.
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
endif()
