# CPack post-build script (CPACK_POST_BUILD_SCRIPTS) for the ZIP: writes it
# again without the owner of its entries (zip_without_owners.py), so that the
# same sources give the same ZIP whoever builds it.
foreach(zip IN LISTS CPACK_PACKAGE_FILES)
  if(zip MATCHES "\\.zip$")
    execute_process(COMMAND ${CPACK_DOTFOLD_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/zip_without_owners.py ${zip}
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
