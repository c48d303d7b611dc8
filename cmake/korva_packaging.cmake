# korva_packaging.cmake -- where the script and binary packages go.
#
# The program's library search looks in lib/ext/<name><release> beside
# bin/, and the build tree has the layout of an installed tree, so the
# built shell runs in place. Tcl finds the same directories through
# TCLLIBPATH or, for a /usr install, its default /usr/lib.

set(KORVA_PACKAGE_ROOT lib/ext)

# korva_script_package(<directory> <file>...)
#   Copies the files into <directory> below lib/ext of the build tree and
#   installs them to the same place. @KC_RELEASE@ in a file becomes the
#   release, so a script states its version without spelling it out.
function(korva_script_package directory)
  set(build_dir ${CMAKE_BINARY_DIR}/${KORVA_PACKAGE_ROOT}/${directory})
  foreach(file IN LISTS ARGN)
    get_filename_component(name ${file} NAME)
    configure_file(${file} ${build_dir}/${name} @ONLY)
    install(FILES ${build_dir}/${name} DESTINATION ${KORVA_PACKAGE_ROOT}/${directory})
  endforeach()
endfunction()
