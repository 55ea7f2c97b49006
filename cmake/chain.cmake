# The build trees of a chain, each by its own workflow preset, in order; it
# stops at the first that fails. A workflow preset holds one build tree, so
# the trees that make the shipped files and the tree that tests them are
# chained here:
#   cmake -P cmake/chain.cmake release   musl, windows, then the release tests' tree
#   cmake -P cmake/chain.cmake aarch64   musl, windows, aarch64, then the aarch64-tests tree
# and then `ctest --preset release` (or aarch64). CMAKE_BUILD_PARALLEL_LEVEL
# in the environment sets the build jobs.
set(chain_release musl windows release)
set(chain_aarch64 musl windows aarch64 aarch64-tests)

set(name "${CMAKE_ARGV3}")
if(NOT DEFINED chain_${name})
  message(FATAL_ERROR "usage: cmake -P cmake/chain.cmake release|aarch64")
endif()
get_filename_component(source ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
foreach(preset IN LISTS chain_${name})
  message(STATUS "chain ${name}: cmake --workflow --preset ${preset}")
  execute_process(COMMAND ${CMAKE_COMMAND} --workflow --preset ${preset}
    WORKING_DIRECTORY ${source} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "chain ${name}: the workflow preset ${preset} failed")
  endif()
endforeach()
