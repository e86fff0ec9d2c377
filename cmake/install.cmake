# What `cmake --install` puts where, and the helpers every installed part
# calls. The program and the commands go to the standard folders of
# GNUInstallDirs; the reader library and the libraries the program loads at
# run time go to one private folder, found from the program through an
# $ORIGIN-relative run path, so an installed tree works wherever it lies and
# holds no path of the build.
#
#   varnok_install_command(<target>)
#       a program a user runs: into bin, finding the private libraries.
#   varnok_install_private_library(<target>)
#       a library linked by the program (the reader library) or loaded by
#       it at run time (hook, web service): into the private folder under the
#       file name the build gives it, which must be the default name the
#       program loads (set OUTPUT_NAME: libWebService.so, libKeyHook.so).
#   Both record the target in the global property VARNOK_INSTALLED_TARGETS,
#   so the tests can look at every program and library the tree holds.
#   varnok_install_manpage(<source.1>)
#       a manual page, compressed as Debian wants it. Every page in docs/man
#       is installed by cmake/install_files.cmake; every installed command
#       needs one (lintian warns otherwise, and the install tests fail).
#
# The install tests (tests/install) check the package against the tree
# `cmake --install` makes, run lintian on it, and run the installed program:
# a private library of the tree is loaded by its default name there.
include(GNUInstallDirs)

# On Debian the private folder lies in the multiarch folder whatever the
# prefix, as Debian's own packages have theirs (no ldconfig run is needed
# for it there).
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(_varnok_libdir "lib/${CMAKE_LIBRARY_ARCHITECTURE}/varnok")
else()
  set(_varnok_libdir "${CMAKE_INSTALL_LIBDIR}/varnok")
endif()
set(VARNOK_PRIVATE_LIBDIR "${_varnok_libdir}" CACHE PATH "The private library folder, relative to the prefix")
set(VARNOK_DOCDIR "${CMAKE_INSTALL_DATADIR}/doc/varnok")
file(RELATIVE_PATH _varnok_bin_to_lib "/${CMAKE_INSTALL_BINDIR}" "/${VARNOK_PRIVATE_LIBDIR}")
set(VARNOK_COMMAND_RPATH "$ORIGIN/${_varnok_bin_to_lib}")

# Debug information and __FILE__ name files relative to the tree, not by the
# build machine's absolute paths.
add_compile_options("-ffile-prefix-map=${CMAKE_BINARY_DIR}/=" "-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=")

# The hardening Debian builds its packages with.
add_compile_options($<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
add_link_options(LINKER:-z,relro LINKER:-z,now)

function(varnok_install_command target)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${VARNOK_COMMAND_RPATH}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set_property(GLOBAL APPEND PROPERTY VARNOK_INSTALLED_TARGETS ${target})
endfunction()

function(varnok_install_private_library target)
  get_target_property(soversion ${target} SOVERSION)
  if(soversion)
    message(FATAL_ERROR "${target}: a private library is installed under its plain name, without SOVERSION")
  endif()
  # Private libraries may need each other.
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${target} LIBRARY DESTINATION ${VARNOK_PRIVATE_LIBDIR} NAMELINK_SKIP)
  set_property(GLOBAL APPEND PROPERTY VARNOK_INSTALLED_TARGETS ${target})
endfunction()

function(varnok_install_manpage source)
  get_filename_component(name ${source} NAME)
  get_filename_component(abs ${source} ABSOLUTE)
  string(REGEX MATCH "[0-9]$" section ${name})
  set(gz ${CMAKE_BINARY_DIR}/man/${name}.gz)
  add_custom_command(OUTPUT ${gz} COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
                     COMMAND gzip -9nc ${abs} > ${gz} DEPENDS ${abs} VERBATIM)
  string(MAKE_C_IDENTIFIER ${name} id)
  add_custom_target(manpage_${id} ALL DEPENDS ${gz})
  install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
