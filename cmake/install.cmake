# Installation and packages.
#
# Windows (Dotfold.exe): the executable, README.txt (for Windows users, from
# packaging/windows/README.txt.in), NEWS.txt and LICENSE.txt, all three with
# CR LF line ends; `cpack -G ZIP` makes Dotfold-<version>-win64.zip with the
# four files in one folder, Dotfold-<version>/.
#
# Native (dotfold, the target of cmake/native_executable.cmake): bin/dotfold,
# the man page (from man/dotfold.1.in) gzipped in share/man/man1, and in
# share/doc/dotfold the licence as a machine-readable copyright file; the .deb
# adds the Debian changelog, NEWS as the upstream changelog (changelog.gz) and
# lintian's overrides (packaging/debian/), which `cmake --install` leaves out. `cpack -G DEB` makes
# dotfold_<version>-<release>_<architecture>.deb, with the architecture that
# dpkg reports.
#
# The version of both packages is the project version, which the build writes
# into the man page and README.txt as it makes them from their templates; the
# .deb adds its Debian release, which must match the top entry of
# packaging/debian/changelog.
# The native executable is linked statically by default (DOTFOLD_STATIC), so
# the .deb declares no dependencies (packaging/debian/lintian-overrides.static
# says the static link is meant); a dynamic build lets dpkg-shlibdeps work
# them out, and carries the overrides of lintian-overrides.dynamic instead.
#
# Every folder in a package is 0755 and every file 0644 (0755 for the
# executable), whatever the umask of the build (packaging/staging_modes.cmake):
# a package built under umask 077 must not hold folders that only root can
# enter. CMake makes the folders of an installation with the umask's modes;
# `cmake --install` then lets everyone into those that hold its files.

set(CPACK_PACKAGE_NAME Dotfold)
set(CPACK_PACKAGE_VENDOR "Dotfold developers")
set(DOTFOLD_MAINTAINER "Dotfold developers <dotfold@example.org>")
set(CPACK_PACKAGE_CONTACT ${DOTFOLD_MAINTAINER})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Convert an IPv4 address written as one number to dotted-quad text")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/")
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/staging_modes.cmake)

if(WIN32)
  install(TARGETS Dotfold RUNTIME DESTINATION . COMPONENT Dotfold)
  # The licence as LICENSE.txt with CR LF line ends, like README.txt: a file
  # with no extension makes Explorer ask which program should open it.
  # Dotfold's licence, then those of what the static link put in
  # (packaging/windows/THIRD-PARTY.txt, which packaging/licences.py writes).
  set(licence_parts ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/packaging/windows/THIRD-PARTY.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${licence_parts})
  set(licence "")
  foreach(part IN LISTS licence_parts)
    file(READ ${part} text)
    string(APPEND licence "${text}\n\n")
  endforeach()
  string(STRIP "${licence}" licence)
  string(REPLACE "\n" "\r\n" licence "${licence}\n")
  file(WRITE ${PROJECT_BINARY_DIR}/LICENSE.txt "${licence}")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in ${PROJECT_BINARY_DIR}/README.txt
    @ONLY NEWLINE_STYLE CRLF)
  # NEWS as NEWS.txt, with CR LF line ends too.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/NEWS)
  file(READ ${PROJECT_SOURCE_DIR}/NEWS news)
  string(REPLACE "\n" "\r\n" news "${news}")
  file(WRITE ${PROJECT_BINARY_DIR}/NEWS.txt "${news}")
  install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/NEWS.txt ${PROJECT_BINARY_DIR}/LICENSE.txt
    DESTINATION . COMPONENT Dotfold)

  set(CPACK_GENERATOR ZIP)
  # Everything in one folder, Dotfold-<version>/, as Windows users expect of a
  # ZIP: extracting it never scatters files into the folder it lands in. The
  # folder takes the package file name; the archive's own name, with -win64,
  # can only be set for a component, so the files form one component.
  set(CPACK_PACKAGE_FILE_NAME Dotfold-${PROJECT_VERSION})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL Dotfold)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_ARCHIVE_DOTFOLD_FILE_NAME Dotfold-${PROJECT_VERSION}-win64)
  # The ZIP without its entries' Unix owner (packaging/windows/zip_post_build.cmake).
  set(CPACK_DOTFOLD_PYTHON3 ${DOTFOLD_PYTHON3})
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/windows/zip_post_build.cmake)
else()
  include(GNUInstallDirs)
  # The installed dotfold, and so the one in the .deb, is stripped in every
  # configuration: the build tree's copy keeps its symbols for the tests and
  # for profiling. Stripping leaves the .dotfold.res section alone, so the
  # version line still shows.
  # `cmake -DCMAKE_INSTALL_DO_STRIP=0 -P cmake_install.cmake` keeps them.
  install(CODE "if(NOT DEFINED CMAKE_INSTALL_DO_STRIP)\n  set(CMAKE_INSTALL_DO_STRIP TRUE)\nendif()")

  set(debian ${PROJECT_SOURCE_DIR}/packaging/debian)

  # The man page, the Debian changelog and NEWS (the upstream changelog, which
  # Debian ships as changelog.gz), gzipped as Debian wants them: best
  # compression, and no name or time stamp in the gzip header (-n), so that the
  # same sources give the same bytes.
  find_program(DOTFOLD_GZIP gzip REQUIRED)
  set(gzipped ${PROJECT_BINARY_DIR}/gzipped)
  set(gzipped_files)
  configure_file(${PROJECT_SOURCE_DIR}/man/dotfold.1.in ${PROJECT_BINARY_DIR}/man/dotfold.1 @ONLY)
  foreach(pair "${PROJECT_BINARY_DIR}/man/dotfold.1|dotfold.1" "${debian}/changelog|changelog.Debian"
               "${PROJECT_SOURCE_DIR}/NEWS|changelog")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 source)
    list(GET pair 1 name)
    add_custom_command(OUTPUT ${gzipped}/${name}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${gzipped}
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${gzipped}/${name}
      COMMAND ${DOTFOLD_GZIP} -9nf ${gzipped}/${name}
      DEPENDS ${source}
      COMMENT "Compressing ${name}"
      VERBATIM)
    list(APPEND gzipped_files ${gzipped}/${name}.gz)
  endforeach()
  add_custom_target(dotfold_gzipped_docs ALL DEPENDS ${gzipped_files})

  # Installed as a program, and stripped here, with the compilers' version
  # notes (.comment) too.
  install(PROGRAMS $<TARGET_FILE:dotfold> DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/dotfold\"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR \"${CMAKE_STRIP} failed on the installed dotfold\")
  endif()
endif()")
  install(FILES ${gzipped}/dotfold.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # The copyright file of this build: Dotfold's paragraphs, then the licences
  # of the Debian packages the static link takes from, read from the
  # toolchain's own copyright files (packaging/licences.py), so that it names
  # the gcc and musl this machine links with.
  find_program(DOTFOLD_PYTHON3 python3 REQUIRED)
  execute_process(COMMAND ${DOTFOLD_PYTHON3} ${PROJECT_SOURCE_DIR}/packaging/licences.py debian
                          ${PROJECT_BINARY_DIR}/copyright
    OUTPUT_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "packaging/licences.py could not write the copyright file")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/packaging/licences.py ${debian}/copyright.dotfold)
  install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/dotfold)
  # Last: every folder below the prefix that holds an installed file may be
  # entered and read by everyone (go+rx, which takes no permission away), as
  # CMake made it with the modes of the umask, which may be 077.
  install(CODE [[
  set(dotfold_top "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/")
  set(dotfold_dirs "")
  foreach(dotfold_file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    get_filename_component(dotfold_dir "$ENV{DESTDIR}${dotfold_file}" DIRECTORY)
    string(FIND "${dotfold_dir}/" "${dotfold_top}" dotfold_at)
    while(dotfold_at EQUAL 0 AND NOT "${dotfold_dir}/" STREQUAL "${dotfold_top}")
      list(APPEND dotfold_dirs "${dotfold_dir}")
      get_filename_component(dotfold_dir "${dotfold_dir}" DIRECTORY)
      string(FIND "${dotfold_dir}/" "${dotfold_top}" dotfold_at)
    endwhile()
  endforeach()
  if(dotfold_dirs)
    list(REMOVE_DUPLICATES dotfold_dirs)
    execute_process(COMMAND chmod go+rx ${dotfold_dirs} COMMAND_ERROR_IS_FATAL ANY)
  endif()
]])
  # What only the .deb carries: the Debian and upstream changelogs and what
  # lintian is told to let pass, each with its reason: the overrides of every
  # build (lintian-overrides), then those of its linkage (.static or .dynamic)
  # and, in a static build for a lintian that does not know the field
  # Static-Built-Using, that field's (.static-built-using), so that no
  # package carries an override that it does not use.
  # `cmake --install` leaves them out; CPack installs this component beside the
  # others (CPACK_INSTALL_CMAKE_PROJECTS).
  install(FILES ${gzipped}/changelog.Debian.gz ${gzipped}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/dotfold COMPONENT debian EXCLUDE_FROM_ALL)
  if(DOTFOLD_STATIC)
    set(linkage static)
  else()
    set(linkage dynamic)
  endif()
  set(override_parts ${debian}/lintian-overrides ${debian}/lintian-overrides.${linkage})
  # The override of Static-Built-Using, only for a lintian that does not know
  # the field: the one on this machine, which checks the package built here.
  # lintian reads the fields it knows from data/fields/binary-fields of its
  # base folder, the one above the folder of the real lintian program.
  if(DOTFOLD_STATIC)
    find_program(DOTFOLD_LINTIAN lintian)
    if(DOTFOLD_LINTIAN)
      file(REAL_PATH ${DOTFOLD_LINTIAN} lintian_program)
      get_filename_component(lintian_base ${lintian_program} DIRECTORY)
      get_filename_component(lintian_base ${lintian_base} DIRECTORY)
      set(lintian_fields ${lintian_base}/data/fields/binary-fields)
      if(EXISTS ${lintian_fields})
        # Read again when lintian is upgraded.
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${lintian_fields})
        file(STRINGS ${lintian_fields} known_fields)
        string(TOLOWER "${known_fields}" known_fields)
        if(NOT "static-built-using" IN_LIST known_fields)
          list(APPEND override_parts ${debian}/lintian-overrides.static-built-using)
          message(STATUS "dotfold: ${DOTFOLD_LINTIAN} does not know the field Static-Built-Using: the .deb overrides its tag")
        endif()
      else()
        message(WARNING "dotfold: ${lintian_fields}, lintian's list of the fields it knows, is missing: "
          "the .deb carries no override for Static-Built-Using")
      endif()
    else()
      message(STATUS "dotfold: no lintian here: the .deb carries no override for Static-Built-Using, "
        "which a lintian that knows the field would report as unused")
    endif()
  endif()
  set(overrides "")
  foreach(part IN LISTS override_parts)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${part})
    file(READ ${part} text)
    string(APPEND overrides "${text}")
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/lintian-overrides "${overrides}")
  install(FILES ${PROJECT_BINARY_DIR}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
    RENAME dotfold COMPONENT debian EXCLUDE_FROM_ALL)
  set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/"
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};debian;/")

  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(CPACK_GENERATOR DEB)
  else()
    set(CPACK_GENERATOR TGZ)
  endif()

  set(CPACK_DEBIAN_PACKAGE_NAME dotfold)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_DEBIAN_PACKAGE_RELEASE ${DOTFOLD_DEBIAN_RELEASE})
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${DOTFOLD_MAINTAINER})
  # Shipped executables carry no symbols.
  set(CPACK_STRIP_FILES ON)
  # The paragraph under the summary line; without it CPack would repeat the
  # summary there.
  string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "dotfold turns an IPv4 address written as one number, such as 3232235521,\n"
    "into dotted-quad text, such as 192.168.0.1, and writes it alone to standard\n"
    "output. It reads decimal numbers with sign, fraction and exponent, and\n"
    "hexadecimal, octal and binary numbers after an ampersand.")
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
  if(DOTFOLD_STATIC)
    # Static-Built-Using: the exact musl and gcc that went in.
    set(CPACK_DOTFOLD_STATIC_PARTS ${DOTFOLD_NATIVE_PARTS})
    set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_static_built_using.cmake)
  endif()
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # CPACK_DEBIAN_PACKAGE_ARCHITECTURE is left to CPack, which asks dpkg, except in
  # a cross build, whose toolchain file names it (cmake/aarch64-linux-gnu.cmake: arm64).
  if(DOTFOLD_DEBIAN_ARCHITECTURE)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${DOTFOLD_DEBIAN_ARCHITECTURE})
  endif()
  if(DOTFOLD_STATIC)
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
