# korva_install.cmake -- the installed tree beyond the program and its
# packages: examples, documentation, the manual page, and the Debian package.
include(CMakePackageConfigHelpers)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# docs/ keeps its name, so the README's links to docs/... hold where it is installed.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
        PATTERN korva.1 EXCLUDE)

# The Debian package's maintainer: a setting, else Debian's own DEBFULLNAME
# and DEBEMAIL, else the project's address. It signs the changelog too.
set(KORVA_MAINTAINER "" CACHE STRING "Maintainer of the Debian package: Name <address>")
set(korva_maintainer "${KORVA_MAINTAINER}")
if(korva_maintainer STREQUAL "" AND DEFINED ENV{DEBEMAIL})
  if(DEFINED ENV{DEBFULLNAME})
    set(korva_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  elseif("$ENV{DEBEMAIL}" MATCHES "<")
    set(korva_maintainer "$ENV{DEBEMAIL}")
  else()
    set(korva_maintainer "KORVA maintainers <$ENV{DEBEMAIL}>")
  endif()
endif()
if(korva_maintainer STREQUAL "")
  set(korva_maintainer "KORVA maintainers <maintainers@users.noreply.c-seed-b3843017.example>")
endif()
if(NOT korva_maintainer MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
  message(FATAL_ERROR "KORVA_MAINTAINER (or DEBFULLNAME and DEBEMAIL) gives \"${korva_maintainer}\": "
                      "expected \"Name <user@host.domain>\"")
endif()

# The copyright file (machine-readable) and the changelog, compressed as
# Debian has it, where Debian keeps them.
set(KORVA_MAINTAINER_TEXT "${korva_maintainer}")
set(debian_dir ${CMAKE_BINARY_DIR}/debian)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${debian_dir}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${debian_dir}/changelog @ONLY)
add_custom_command(OUTPUT ${debian_dir}/changelog.gz
  COMMAND gzip -9 -n -k -f ${debian_dir}/changelog
  DEPENDS ${debian_dir}/changelog
  COMMENT "Compressing the changelog" VERBATIM)
add_custom_target(korva_changelog ALL DEPENDS ${debian_dir}/changelog.gz)
install(FILES ${debian_dir}/copyright ${debian_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The manual page with the release written in, compressed as Debian has it.
if(NOT WIN32)
  set(man_page ${CMAKE_BINARY_DIR}/share/man/man1/korva.1)
  configure_file(${PROJECT_SOURCE_DIR}/docs/korva.1 ${man_page} @ONLY)
  add_custom_command(OUTPUT ${man_page}.gz
    COMMAND gzip -9 -n -k -f ${man_page}
    DEPENDS ${man_page}
    COMMENT "Compressing the manual page" VERBATIM)
  add_custom_target(korva_man_page ALL DEPENDS ${man_page}.gz)
  install(FILES ${man_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# find_package(korva): the model library, the targets exported with it.
set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/korva)
install(EXPORT korva_targets NAMESPACE korva:: FILE korvaTargets.cmake
        DESTINATION ${config_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/korvaConfig.cmake.in
  ${CMAKE_BINARY_DIR}/cmake/korvaConfig.cmake INSTALL_DESTINATION ${config_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/korvaConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/cmake/korvaConfig.cmake
              ${CMAKE_BINARY_DIR}/cmake/korvaConfigVersion.cmake
        DESTINATION ${config_dir})

# cpack -G DEB: the dependencies are the Debian packages of the libraries
# the program and the packages link (dpkg-shlibdeps), plus what scripts use.
set(CPACK_PACKAGE_NAME korva)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "KORVA developers")
set(CPACK_PACKAGE_CONTACT "${korva_maintainer}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "scripting shell for magnetic hysteresis modelling")
set(CPACK_PACKAGE_DESCRIPTION
    "A Tcl 8.6 interpreter with the Tk 8.6 toolkit and the packages Kc, Nb and hym,
which compute Preisach-type hysteresis curves; the packages also load into
tclsh8.6 and wish8.6, and the C++ model library links without Tcl.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The studies package reads CSV with tcllib and draws with tklib's
# Plotchart; gnuplot makes its PNG and PDF pictures; tclsh8.6 uses the
# packages outside korva. The program opens the toolkit's library and Xlib
# when it first needs them, so the package's links do not name them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "tcllib, tklib, libtk8.6 (>= 8.6.0), libx11-6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "tcl8.6, gnuplot-nox")
set(CPACK_STRIP_FILES ON)
include(CPack)
