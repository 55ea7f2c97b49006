# CPack post-build script (CPACK_POST_BUILD_SCRIPTS) for the .deb: adds the
# control field Static-Built-Using, which CPack's DEB generator cannot write.
# It names the source packages, with their exact versions, that the static link
# took files from (CPACK_DOTFOLD_STATIC_PARTS, the list that
# packaging/static_parts.py made from the linker's map), and puts the package
# together again with dpkg-deb, which stamps it with SOURCE_DATE_EPOCH as
# CPack does (cmake/reproducible.cmake sets it for every CPack run).
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  file(STRINGS ${CPACK_DOTFOLD_STATIC_PARTS} parts)
  set(sources)
  foreach(part IN LISTS parts)
    string(REPLACE "\t" ";" part "${part}")
    list(GET part 1 source)
    list(GET part 2 version)
    list(APPEND sources "${source} (= ${version})")
  endforeach()
  list(REMOVE_DUPLICATES sources)
  list(SORT sources)
  list(JOIN sources ", " field)
  if(field STREQUAL "")
    message(FATAL_ERROR "${CPACK_DOTFOLD_STATIC_PARTS} names no package: nothing for Static-Built-Using")
  endif()

  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb -R ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  file(READ ${tree}/DEBIAN/control control)
  # Before the description, which ends the paragraph.
  string(REPLACE "\nDescription:" "\nStatic-Built-Using: ${field}\nDescription:" control "${control}")
  file(WRITE ${tree}/DEBIAN/control "${control}")
  # Folders 0755, files 0644 and the executable 0755, whatever the umask that
  # the extraction and the control file were made under.
  execute_process(COMMAND chmod -R u=rwX,go=rX ${tree} COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build ${tree} ${deb}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
