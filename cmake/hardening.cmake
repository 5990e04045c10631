# Debian's hardening build flags, as dpkg-buildflags gives them with
# DEB_BUILD_MAINT_OPTIONS=hardening=+all: format-string checks, the stack
# protector, fortified C library calls, a read-only relocation table bound at
# start (relro, now) and a position-independent program.
#
# A distribution's build gives its own flags (CXXFLAGS, LDFLAGS, or
# CMAKE_CXX_FLAGS and the linker flags directly): a flag it has already set,
# in either sense, is not added again, so that its choice stands (a fortify
# level of 3, say) and no macro is defined twice.
#
# Sanitizer and fuzz builds go without them: those instrument the same calls
# and memory themselves, and the fortified calls would hide faults from them.
option(TAVLO_HARDENING "Build with Debian's hardening flags" ON)

# tavlo_flags_given(REGEX RESULT): whether the flags given for compiling (or
# linking) this build type already hold a match of REGEX.
function(tavlo_flags_given regex result)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" type)
  set(given " ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${type}} ${CMAKE_EXE_LINKER_FLAGS} ")
  string(APPEND given "${CMAKE_EXE_LINKER_FLAGS_${type}} ")
  if(given MATCHES "${regex}")
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

if(TAVLO_HARDENING AND NOT TAVLO_SANITIZE AND NOT TAVLO_FUZZ)
  tavlo_flags_given(" -f(no-)?stack-protector" stack_protector_given)
  if(NOT stack_protector_given)
    add_compile_options(-fstack-protector-strong)
  endif()
  tavlo_flags_given(" -Wformat[ =]" format_given)
  if(NOT format_given)
    add_compile_options(-Wformat)
  endif()
  tavlo_flags_given(" -W(no-)?(error=)?format-security" format_security_given)
  if(NOT format_security_given)
    add_compile_options(-Werror=format-security)
  endif()
  tavlo_flags_given(" -[DU] *_FORTIFY_SOURCE" fortify_given)
  if(NOT fortify_given)
    # The fortified calls need the optimiser; a Debug build has none. A
    # compiler that defines the macro itself has it undefined first.
    add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  endif()
  tavlo_flags_given("[-,]z,relro[ ,]" relro_given)
  if(NOT relro_given)
    add_link_options(LINKER:-z,relro)
  endif()
  tavlo_flags_given("[-,]z,now[ ,]" now_given)
  if(NOT now_given)
    add_link_options(LINKER:-z,now)
  endif()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
endif()
