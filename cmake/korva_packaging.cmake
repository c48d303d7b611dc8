# korva_packaging.cmake -- where the script and binary packages go.
#
# The program's library search looks in lib/ext/<name><release> beside
# bin/, and the build tree has the layout of an installed tree, so the
# built shell runs in place. Tcl finds the same directories through
# TCLLIBPATH or, for a /usr install, its default /usr/lib.

include(GNUInstallDirs)

# Not CMAKE_INSTALL_LIBDIR: the library search of the program looks in
# lib/ext itself, whatever the platform's own library directory.
set(KORVA_PACKAGE_ROOT lib/ext)

# korva_script_package(<directory> <file>...)
#   Copies the files into <directory> below lib/ext of the build tree and
#   installs them to the same place. @KC_RELEASE@ in a file becomes the
#   release, so a script states its version without spelling it out.
function(korva_script_package directory)
  foreach(file IN LISTS ARGN)
    get_filename_component(name ${file} NAME)
    korva_package_file(${directory} ${file} ${name})
  endforeach()
endfunction()

# korva_package_file(<directory> <file> <name>)
#   The same for one file that is shipped under another name.
function(korva_package_file directory file name)
  set(build_dir ${CMAKE_BINARY_DIR}/${KORVA_PACKAGE_ROOT}/${directory})
  configure_file(${file} ${build_dir}/${name} @ONLY)
  install(FILES ${build_dir}/${name} DESTINATION ${KORVA_PACKAGE_ROOT}/${directory})
endfunction()

# korva_loadable_packages(<target> FROM <static library>... LINK <library>...)
#   Builds the packages once more as a library that any Tcl 8.6 loads: the
#   sources of the FROM libraries compiled against the Tcl and Tk stubs,
#   linked with the LINK libraries (which must call no Tcl), with a
#   pkgIndex.tcl beside it in the Kc library directory and a name for each
#   package. Inside the shell the packages stay linked in.
function(korva_loadable_packages target)
  cmake_parse_arguments(arg "" "" "FROM;LINK" ${ARGN})
  add_library(${target} MODULE)
  foreach(library IN LISTS arg_FROM)
    get_target_property(sources ${library} SOURCES)
    get_target_property(directory ${library} SOURCE_DIR)
    foreach(source IN LISTS sources)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${directory})
      target_sources(${target} PRIVATE ${source})
    endforeach()
    target_include_directories(${target} PRIVATE
      $<TARGET_PROPERTY:${library},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE
      $<TARGET_PROPERTY:${library},COMPILE_DEFINITIONS>)
    target_compile_options(${target} PRIVATE $<TARGET_PROPERTY:${library},COMPILE_OPTIONS>)
  endforeach()
  find_package(TclStub REQUIRED)
  target_compile_definitions(${target} PRIVATE
    USE_TCL_STUBS USE_TK_STUBS KORVA_LOADABLE_PACKAGE)
  # Everything from Tcl and Tk must come through the stubs. Only the entry
  # points Tcl's load looks up are exported: the library's calls to itself
  # are then bound when it is linked, not looked up by every load.
  set(exports ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports)
  file(WRITE ${exports} "{ global: *_Init; *_SafeInit; *_Unload; *_SafeUnload; local: *; };\n")
  target_link_options(${target} PRIVATE LINKER:--no-undefined LINKER:--version-script=${exports})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${exports})
  target_link_libraries(${target} PRIVATE ${arg_LINK} ${TK_STUB_LIBRARY} ${TCL_STUB_LIBRARY})
  set(package_dir ${KORVA_PACKAGE_ROOT}/kc${KC_RELEASE})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME korva PREFIX lib
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${package_dir})
  # Tcl refuses a second package from a file name it loaded one from.
  set(module libkorva${CMAKE_SHARED_MODULE_SUFFIX})
  foreach(package kc nb hym)
    set(link ${CMAKE_BINARY_DIR}/${package_dir}/lib${package}${CMAKE_SHARED_MODULE_SUFFIX})
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/${package_dir})
    file(CREATE_LINK ${module} ${link} SYMBOLIC)
    install(FILES ${link} DESTINATION ${package_dir})
  endforeach()
  korva_package_index()
  install(TARGETS ${target} LIBRARY DESTINATION ${package_dir})
endfunction()

# korva_package_index()
#   The pkgIndex.tcl files of Kc, Nb and hym: in the Kc library directory and
#   one above it that forwards to the package directories.
function(korva_package_index)
  korva_package_file(kc${KC_RELEASE} ${PROJECT_SOURCE_DIR}/ext/pkgIndex.tcl.in pkgIndex.tcl)
  korva_package_file(. ${PROJECT_SOURCE_DIR}/ext/pkgIndex-all.tcl pkgIndex.tcl)
endfunction()
