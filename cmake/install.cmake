# Installation and packages.
#
# Windows (Dotfold.exe): the executable, README.md and LICENSE at the root of
# the installation; `cpack -G ZIP` makes Dotfold-<version>-win64.zip with the
# three files at the top of the archive.
#
# Native (dotfold): bin/dotfold, the man page in share/man/man1 and the licence
# as share/doc/dotfold/copyright; `cpack -G DEB` makes
# dotfold_<version>_<architecture>.deb, with the architecture that dpkg reports.
#
# The version of both packages is the project version. The native executable is
# linked statically by default (DOTFOLD_STATIC), so the .deb declares no
# dependencies; a dynamic build lets dpkg-shlibdeps work them out instead.

set(CPACK_PACKAGE_NAME Dotfold)
set(CPACK_PACKAGE_VENDOR "Dotfold developers")
set(CPACK_PACKAGE_CONTACT "Dotfold developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Convert an IPv4 address written as one number to dotted-quad text")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/")

if(WIN32)
  install(TARGETS Dotfold RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  # The files at the top of the archive, not in a folder named after it.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  include(GNUInstallDirs)
  # The installed dotfold, and so the one in the .deb, is stripped in every
  # configuration: the build tree's copy keeps its symbols for the tests and
  # for profiling. Stripping leaves the .dotfold.res section alone, so the
  # version line still shows.
  # `cmake -DCMAKE_INSTALL_DO_STRIP=0 -P cmake_install.cmake` keeps them.
  install(CODE "if(NOT DEFINED CMAKE_INSTALL_DO_STRIP)\n  set(CMAKE_INSTALL_DO_STRIP TRUE)\nendif()")
  install(TARGETS dotfold RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/man/dotfold.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/dotfold RENAME copyright)

  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(CPACK_GENERATOR DEB)
  else()
    set(CPACK_GENERATOR TGZ)
  endif()

  set(CPACK_DEBIAN_PACKAGE_NAME dotfold)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Dotfold developers")
  # The paragraph under the summary line; without it CPack would repeat the
  # summary there.
  string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "dotfold turns an IPv4 address written as one number, such as 3232235521,\n"
    "into dotted-quad text, such as 192.168.0.1, and writes it alone to standard\n"
    "output. It reads decimal numbers with sign, fraction and exponent, and\n"
    "hexadecimal, octal and binary numbers after an ampersand.")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # CPACK_DEBIAN_PACKAGE_ARCHITECTURE is left to CPack, which asks dpkg, except in
  # a cross build, whose toolchain file names it (cmake/aarch64-linux-gnu.cmake: arm64).
  if(DOTFOLD_DEBIAN_ARCHITECTURE)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${DOTFOLD_DEBIAN_ARCHITECTURE})
  endif()
  if(DOTFOLD_STATIC AND NOT APPLE)
    # A static executable needs no shared library: no Depends field at all.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  else()
    find_program(DOTFOLD_DPKG_SHLIBDEPS dpkg-shlibdeps)
    if(DOTFOLD_DPKG_SHLIBDEPS)
      set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    endif()
  endif()
endif()

include(CPack)
