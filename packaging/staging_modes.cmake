# CPack pre-build script (CPACK_PRE_BUILD_SCRIPTS) for every package: the
# staged folders 0755 and files 0644, or 0755 where anyone may run them,
# whatever the umask that the installation into the staging folder ran under
# (CMake makes folders with the umask's modes), before the package records
# them.
if(NOT IS_DIRECTORY "${CPACK_TEMPORARY_DIRECTORY}")
  message(FATAL_ERROR "CPack names no staging folder (CPACK_TEMPORARY_DIRECTORY)")
endif()
execute_process(COMMAND chmod -R u=rwX,go=rX ${CPACK_TEMPORARY_DIRECTORY} COMMAND_ERROR_IS_FATAL ANY)
