# The native dotfold: the executable that users run, that `cmake --install`
# installs and the packages ship, and that the end-to-end suites test. Each
# tree builds it with its own toolchain, and DOTFOLD_NATIVE_LIBC says what it
# is linked against:
#
#   musl     the musl and aarch64 presets (cmake/<cpu>-linux-musl.cmake): the
#            executable that ships, static-pie, with the layout of
#            cmake/read-only-first.ld
#   glibc    DOTFOLD_STATIC (the default) with the host's C library (the dev
#            preset): static-pie
#   dynamic  DOTFOLD_STATIC=OFF (the sanitizer builds): against the system's
#            shared C library
#
# A test tree that sets DOTFOLD_NATIVE_EXE builds none and tests that file
# (the release preset takes the musl preset's); it reads the C library from
# the file <folder>/dotfold.libc beside it, which the building tree writes.
# Either way this sets, for the tests and the packages' checks:
#   DOTFOLD_NATIVE_FILE   the executable's path
#   DOTFOLD_NATIVE_DIR    the build tree that made it (its man page, its
#                         install rules, its .deb)
#   DOTFOLD_NATIVE_PARTS  what its static link took from Debian's packages

set(DOTFOLD_NATIVE_EXE "" CACHE FILEPATH
  "The native dotfold to test, built by another tree; empty: this tree builds its own")

if(DOTFOLD_NATIVE_EXE AND NOT DOTFOLD_MUSL_TOOLCHAIN)
  get_filename_component(DOTFOLD_NATIVE_DIR ${DOTFOLD_NATIVE_EXE} DIRECTORY)
  if(NOT EXISTS ${DOTFOLD_NATIVE_DIR}/dotfold.libc)
    message(FATAL_ERROR "DOTFOLD_NATIVE_EXE is ${DOTFOLD_NATIVE_EXE}, but ${DOTFOLD_NATIVE_DIR} is no "
      "configured build tree of dotfold (no dotfold.libc): configure and build that tree first, "
      "e.g. cmake --workflow --preset musl, or run cmake -P cmake/chain.cmake release")
  endif()
  file(READ ${DOTFOLD_NATIVE_DIR}/dotfold.libc DOTFOLD_NATIVE_LIBC)
  set(DOTFOLD_NATIVE_FILE ${DOTFOLD_NATIVE_EXE})
  set(DOTFOLD_NATIVE_PARTS ${DOTFOLD_NATIVE_DIR}/dotfold.static-parts)
  message(STATUS "dotfold: testing ${DOTFOLD_NATIVE_EXE} (${DOTFOLD_NATIVE_LIBC})")
  return()
endif()

set(DOTFOLD_NATIVE_FILE ${PROJECT_BINARY_DIR}/dotfold)
set(DOTFOLD_NATIVE_DIR ${PROJECT_BINARY_DIR})
set(DOTFOLD_NATIVE_PARTS ${PROJECT_BINARY_DIR}/dotfold.static-parts)

add_executable(dotfold src/main/posix_main.cc)
target_compile_options(dotfold PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${DOTFOLD_TOOL_FLAGS}>")
target_link_libraries(dotfold PRIVATE dotfold_core dotfold_posix)
# The hardening of cmake/hardening.cmake, unused sections dropped, no build ID.
target_link_options(dotfold PRIVATE
  -Wl,--gc-sections ${DOTFOLD_NATIVE_HARDENING_LINK_OPTIONS} -Wl,--build-id=none)

# What the static link took from Debian's packages (musl or glibc, libgcc),
# listed after each link by packaging/static_parts.py from the linker's map:
# the .deb's Static-Built-Using field and the licence test read it.
find_program(DOTFOLD_PYTHON3 python3 REQUIRED)
function(dotfold_list_static_parts target)
  set(map ${PROJECT_BINARY_DIR}/${target}.map)
  target_link_options(${target} PRIVATE -Wl,-Map=${map})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${DOTFOLD_PYTHON3} ${PROJECT_SOURCE_DIR}/packaging/static_parts.py ${map} ${DOTFOLD_NATIVE_PARTS}
    COMMENT "Listing what the link of ${target} took from Debian packages"
    VERBATIM)
endfunction()

if(DOTFOLD_MUSL_TOOLCHAIN)
  # The toolchain file links static-pie against musl.
  set(DOTFOLD_NATIVE_LIBC musl)
  # Its own process entry, in place of the start files, which brought the
  # addresses that needed relocating at start (src/main/static_entry.c).
  target_sources(dotfold PRIVATE src/main/static_entry.c)
  # The read-only data in the first segment, with the headers that every run
  # reads: one page fault less per run; the RELRO region read-only where
  # nothing in it needs relocating; the C library's one reference to
  # _DYNAMIC renamed, so that the linker resolves it in the code
  # (cmake/read-only-first.ld).
  set(layout ${PROJECT_SOURCE_DIR}/cmake/read-only-first.ld)
  target_link_options(dotfold PRIVATE -Wl,-T,${layout} -Wl,--wrap=_DYNAMIC)
  set_property(TARGET dotfold APPEND PROPERTY LINK_DEPENDS ${layout})
  dotfold_list_static_parts(dotfold)
elseif(DOTFOLD_STATIC)
  set(DOTFOLD_NATIVE_LIBC glibc)
  target_link_options(dotfold PRIVATE -static-pie)
  dotfold_list_static_parts(dotfold)
else()
  set(DOTFOLD_NATIVE_LIBC dynamic)
  target_link_options(dotfold PRIVATE -pie)
endif()
message(STATUS "dotfold: linking against ${DOTFOLD_NATIVE_LIBC} (${CMAKE_CXX_COMPILER})")
dotfold_embed_resource(dotfold)
# For a test tree that takes this executable by path.
file(WRITE ${PROJECT_BINARY_DIR}/dotfold.libc ${DOTFOLD_NATIVE_LIBC})
