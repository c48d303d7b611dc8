# korva_windows.cmake -- what the Windows tree ships beyond the program and
# its libraries: the licences of everything in it and the README as text.

# {name file}: the licence of each work the program ships or links in.
# run-windows puts Tcl's, Tk's and Ceres' beside their builds; the rest
# are the Debian packages' copyright files of what the build took.
set(korva_licences
  KORVA         ${PROJECT_SOURCE_DIR}/cmake/win/KORVA-licence.txt
  Tcl           ${KORVA_TCLTK_ROOT}/licenses/tcl.txt
  Tk            ${KORVA_TCLTK_ROOT}/licenses/tk.txt
  Ceres-Solver  ${KORVA_CERES_ROOT}/licenses/ceres.txt
  zlib          /usr/share/doc/libz-mingw-w64/copyright
  tcllib        /usr/share/doc/tcllib/copyright
  tklib         /usr/share/doc/tklib/copyright
  Eigen         /usr/share/doc/libeigen3-dev/copyright
  mingw-w64     /usr/share/doc/mingw-w64-x86-64-dev/copyright)
while(korva_licences)
  list(POP_FRONT korva_licences name file)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "No licence of ${name} at ${file} (tests/run-windows puts it there)")
  endif()
  install(FILES ${file} DESTINATION licenses RENAME ${name}.txt)
endwhile()

# Windows has no manual pages and no viewer for Markdown by default.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . RENAME README.txt)
