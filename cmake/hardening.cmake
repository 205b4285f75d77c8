# Debian's hardening flags (dpkg-buildflags with every hardening feature: fortified string and
# memory functions, stack protector, format checks, read-only relocations bound at start) on
# every optimised build of this tree. The package is made from the same build tree the tests
# ran on, so the packaged programs are the tested ones and packaging rebuilds nothing.
#
# The build type keeps its say over optimisation and debug information: -g, -O and the
# file-prefix maps of dpkg-buildflags are left out. A build without optimisation (Debug, or no
# build type) gets no _FORTIFY_SOURCE: it needs optimisation and says so in a warning. The
# sanitizer builds get none of it, as the fortified functions bypass the sanitizers' checks.
option(TAVRIN_HARDENING "Build with Debian's hardening flags (dpkg-buildflags)" ON)
if(NOT TAVRIN_HARDENING OR TAVRIN_SANITIZE OR TAVRIN_TSAN OR TAVRIN_FUZZ)
  return()
endif()
find_program(TAVRIN_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT TAVRIN_DPKG_BUILDFLAGS)
  message(STATUS "dpkg-buildflags not found: built without Debian's hardening flags")
  return()
endif()

function(tavrin_buildflags name out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${TAVRIN_DPKG_BUILDFLAGS} --get ${name}
    OUTPUT_VARIABLE flags
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    set(flags "")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-g|^-O|prefix-map=")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

tavrin_buildflags(CPPFLAGS tavrin_cppflags)
tavrin_buildflags(CXXFLAGS tavrin_cxxflags)
tavrin_buildflags(LDFLAGS tavrin_ldflags)
foreach(flag IN LISTS tavrin_cppflags tavrin_cxxflags)
  if(flag MATCHES "^-D_FORTIFY_SOURCE")
    if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
      add_compile_options(${flag})
    endif()
  else()
    add_compile_options(${flag})
  endif()
endforeach()
add_link_options(${tavrin_ldflags})
string(JOIN " " tavrin_shown ${tavrin_cppflags} ${tavrin_cxxflags} ${tavrin_ldflags})
message(STATUS "Hardening flags: ${tavrin_shown}")
