# The native dotfold: the executable that users run, that `cmake --install`
# installs and the packages ship, and that the end-to-end suites test. The
# target `dotfold` stands for it, however it is made; DOTFOLD_NATIVE_LIBC says
# what it is linked against:
#
#   musl     DOTFOLD_STATIC (the default) on Linux with g++, where Debian's
#            musl-dev for the CPU is installed: a build of its own in
#            <build>/musl with the toolchain file cmake/<cpu>-linux-musl.cmake,
#            started from here as an external project on every build. Its
#            executable lands here, at <build>/dotfold, and `dotfold` is an
#            imported target for that file. DOTFOLD_MUSL=OFF asks for glibc.
#   glibc    DOTFOLD_STATIC without musl: built here, static-pie.
#   dynamic  DOTFOLD_STATIC=OFF (the sanitizer builds): built here against the
#            system's shared C library.
#
# The test programs link the same code against the system's C library in
# every case.

option(DOTFOLD_MUSL "Link the static native dotfold against musl where it is installed" ON)

# The options of the shipped executable's link, wherever it is linked: the
# hardening of cmake/hardening.cmake, unused sections dropped, no build ID.
set(DOTFOLD_NATIVE_LINK_OPTIONS -Wl,--gc-sections ${DOTFOLD_NATIVE_HARDENING_LINK_OPTIONS} -Wl,--build-id=none)

# What the static link took from Debian's packages (musl, libgcc), listed
# after each link by packaging/static_parts.py from the linker's map: the
# .deb's Static-Built-Using field and the licence test read it.
if(NOT DOTFOLD_NATIVE_PARTS)
  set(DOTFOLD_NATIVE_PARTS ${PROJECT_BINARY_DIR}/dotfold.static-parts)
endif()
find_program(DOTFOLD_PYTHON3 python3 REQUIRED)
function(dotfold_list_static_parts target map parts)
  target_link_options(${target} PRIVATE -Wl,-Map=${map})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${DOTFOLD_PYTHON3} ${PROJECT_SOURCE_DIR}/packaging/static_parts.py ${map} ${parts}
    COMMENT "Listing what the link of ${target} took from Debian packages"
    VERBATIM)
endfunction()

if(DOTFOLD_MUSL_TOOLCHAIN)
  # The musl build itself (cmake/linux-musl.cmake).
  set(DOTFOLD_NATIVE_LIBC musl)
  add_executable(dotfold src/main/posix_main.cc)
  target_compile_options(dotfold PRIVATE ${DOTFOLD_TOOL_FLAGS})
  target_link_libraries(dotfold PRIVATE dotfold_core dotfold_posix)
  target_link_options(dotfold PRIVATE ${DOTFOLD_NATIVE_LINK_OPTIONS})
  # The read-only data in the first segment, with the headers that every run
  # reads (cmake/read-only-first.ld): one page fault less a run.
  set(layout ${PROJECT_SOURCE_DIR}/cmake/read-only-first.ld)
  target_link_options(dotfold PRIVATE -Wl,-T,${layout})
  set_property(TARGET dotfold APPEND PROPERTY LINK_DEPENDS ${layout})
  dotfold_list_static_parts(dotfold ${PROJECT_BINARY_DIR}/dotfold.map ${DOTFOLD_NATIVE_PARTS})
  dotfold_embed_resource(dotfold)
  return()
endif()

# Whether musl can be used here; `why` says why not.
set(musl_toolchain ${PROJECT_SOURCE_DIR}/cmake/${CMAKE_SYSTEM_PROCESSOR}-linux-musl.cmake)
set(musl_libc /usr/lib/${CMAKE_SYSTEM_PROCESSOR}-linux-musl/libc.a)  # as the toolchain file finds it
set(why "")
if(NOT DOTFOLD_STATIC)
  set(DOTFOLD_NATIVE_LIBC dynamic)
elseif(NOT DOTFOLD_MUSL)
  set(why "DOTFOLD_MUSL is OFF")
elseif(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(why "musl is used for Linux with g++ only")
elseif(NOT EXISTS ${musl_toolchain})
  set(why "there is no toolchain file for ${CMAKE_SYSTEM_PROCESSOR} (${musl_toolchain})")
elseif(NOT EXISTS ${musl_libc})
  set(why "musl was not found at ${musl_libc} (Debian package musl-dev for this architecture)")
else()
  set(DOTFOLD_NATIVE_LIBC musl)
endif()

if(DOTFOLD_NATIVE_LIBC STREQUAL "musl")
  message(STATUS "dotfold: linking statically against musl (${musl_libc}), in ${PROJECT_BINARY_DIR}/musl")
  include(ExternalProject)
  ExternalProject_Add(dotfold_musl
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${PROJECT_BINARY_DIR}/musl
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${musl_toolchain}
      -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
      -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${PROJECT_BINARY_DIR}
      -DBUILD_TESTING=OFF
      -DDOTFOLD_DPKG_BUILDFLAGS=${DOTFOLD_DPKG_BUILDFLAGS}
      -DDOTFOLD_SOURCE_DATE_EPOCH=${DOTFOLD_SOURCE_DATE_EPOCH}
      -DDOTFOLD_NATIVE_PARTS=${DOTFOLD_NATIVE_PARTS}
    BUILD_ALWAYS TRUE
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${PROJECT_BINARY_DIR}/dotfold ${DOTFOLD_NATIVE_PARTS})
  add_executable(dotfold IMPORTED GLOBAL)
  set_target_properties(dotfold PROPERTIES IMPORTED_LOCATION ${PROJECT_BINARY_DIR}/dotfold)
  # Whatever depends on dotfold depends on the musl build.
  add_dependencies(dotfold dotfold_musl)
  return()
endif()

add_executable(dotfold src/main/posix_main.cc)
target_compile_options(dotfold PRIVATE ${DOTFOLD_TOOL_FLAGS})
target_link_libraries(dotfold PRIVATE dotfold_core dotfold_posix)
target_link_options(dotfold PRIVATE ${DOTFOLD_NATIVE_LINK_OPTIONS})
if(DOTFOLD_STATIC)
  message(STATUS "dotfold: linking statically against glibc: ${why}")
  set(DOTFOLD_NATIVE_LIBC glibc)
  target_link_options(dotfold PRIVATE -static-pie)
  dotfold_list_static_parts(dotfold ${PROJECT_BINARY_DIR}/dotfold.map ${DOTFOLD_NATIVE_PARTS})
else()
  target_link_options(dotfold PRIVATE -pie)
endif()
dotfold_embed_resource(dotfold)
