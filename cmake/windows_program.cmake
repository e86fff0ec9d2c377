# Windows programs of ours that run under Wine (the charging-program watcher
# inside a Wine prefix, and the tests' Win32 charging program), compiled with
# mingw-w64 as part of the normal build.
#
#   varnok_add_windows_program(<name> SOURCES <c files> [LIBS <-lfoo ...>] [FLAGS <flags>])
#
# makes ${CMAKE_BINARY_DIR}/bin/<name>.exe and a target <name> that builds it.
# Without x86_64-w64-mingw32-gcc (package gcc-mingw-w64-x86-64) nothing is
# made and VARNOK_HAVE_MINGW is off.
find_program(VARNOK_MINGW_CC x86_64-w64-mingw32-gcc)
if(VARNOK_MINGW_CC)
  set(VARNOK_HAVE_MINGW ON)
else()
  set(VARNOK_HAVE_MINGW OFF)
  message(STATUS "x86_64-w64-mingw32-gcc not found: the Wine watcher is not built")
endif()

function(varnok_add_windows_program name)
  cmake_parse_arguments(W "" "" "SOURCES;LIBS;FLAGS" ${ARGN})
  if(NOT VARNOK_HAVE_MINGW)
    return()
  endif()
  set(out ${CMAKE_BINARY_DIR}/bin/${name}.exe)
  set(srcs)
  foreach(s ${W_SOURCES})
    list(APPEND srcs ${CMAKE_CURRENT_SOURCE_DIR}/${s})
  endforeach()
  add_custom_command(OUTPUT ${out}
    COMMAND ${VARNOK_MINGW_CC} -O2 -Wall -Wextra -s ${W_FLAGS} -o ${out} ${srcs} ${W_LIBS}
    DEPENDS ${srcs}
    COMMENT "Building the Windows program ${name}.exe"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${out})
  set_property(TARGET ${name} PROPERTY VARNOK_EXE ${out})
endfunction()
