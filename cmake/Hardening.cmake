# Debian's hardening for the program as it ships: the flags dpkg-buildflags gives with every
# feature on (stack protector, format checks, _FORTIFY_SOURCE, RELRO, BIND_NOW) and a
# position-independent executable. The build type keeps its own optimisation and debug
# flags. Sanitizer builds go without: their checks cover what these guard, and the fortified
# wrappers would hide calls from AddressSanitizer.
option(VM_HARDEN "Build with Debian's hardening flags (ignored with sanitizers)" ON)
if(VM_HARDEN AND NOT VM_SANITIZE AND NOT VM_BUILD_FUZZERS)
  find_program(DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT DPKG_BUILDFLAGS)
    message(FATAL_ERROR "dpkg-buildflags not found (apt-get install dpkg-dev)")
  endif()
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            "${DPKG_BUILDFLAGS}" --get ${kind}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^(-O.*|-g.*|-f(file|debug|macro)-prefix-map=.*)$")
    set(VM_HARDENING_${kind} ${flags})
  endforeach()
  foreach(flag IN LISTS VM_HARDENING_CPPFLAGS VM_HARDENING_CXXFLAGS)
    if(flag MATCHES "^-D_FORTIFY_SOURCE")
      # Fortifying needs the optimiser (glibc warns and drops it at -O0).
      add_compile_options("$<$<NOT:$<CONFIG:Debug>>:${flag}>")
    else()
      add_compile_options("${flag}")
    endif()
  endforeach()
  add_link_options(${VM_HARDENING_LDFLAGS})
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()
