# The native dotfold, linked statically against musl.
#
# A static glibc program spends most of a short run in the C library's own
# start-up (CPU feature detection, IRELATIVE relocations, TLS set-up) and in the
# page faults of a 700 KB file; musl's start-up is a handful of instructions and
# its static executables are small. The tool and its POSIX layer include only C
# headers and use nothing of the C++ run time (no exceptions, no RTTI, no
# operator new, no static guards), so the C++ compiler builds them against
# musl's headers alone (-nostdinc, then musl's include folder and the
# compiler's own freestanding headers such as stddef.h), and the link takes
# musl's start files, libc.a and libgcc with -nostdlib: no libstdc++ and no
# glibc can slip in, since a symbol of either would be an undefined reference.
#
# musl-gcc itself is a C driver; it is not used, only the files musl-tools
# installs. Where they are not found, or the configure-time check below cannot
# build and run a program with them, dotfold is linked statically against glibc
# and the configure says so.
#
#   DOTFOLD_MUSL                  ON: use musl where it works (default)
#   DOTFOLD_MUSL_INCLUDE_DIR      musl's headers
#   DOTFOLD_MUSL_LIBRARY_DIR      musl's crt1.o, crti.o, crtn.o and libc.a
# The two folders are found where Debian's musl-dev or a musl install from
# source puts them.
#
# Functions:
#   dotfold_musl_usable(result)   TRUE when this build can link against musl
#   dotfold_musl_executable(target sources...)
#                                 compiles the sources (and the target's own)
#                                 against musl and links target statically
#                                 against musl alone

option(DOTFOLD_MUSL "Link the static native dotfold against musl where it is available" ON)

# Compiler options that put musl's headers in place of the system's, as
# arguments of a command line (`out`) and as target options (`out`_target).
function(dotfold_musl_compile_options out)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
    OUTPUT_VARIABLE compiler_include OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${out} -nostdinc -isystem ${DOTFOLD_MUSL_INCLUDE_DIR} -isystem ${compiler_include} PARENT_SCOPE)
  # SHELL: keeps CMake from folding the repeated -isystem into one.
  set(${out}_target -nostdinc "SHELL:-isystem ${DOTFOLD_MUSL_INCLUDE_DIR}" "SHELL:-isystem ${compiler_include}"
    PARENT_SCOPE)
endfunction()

# The start files, before the objects, and the libraries and end files after them.
function(dotfold_musl_link_files before after)
  foreach(name crtbeginT.o crtend.o)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
      OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(MAKE_C_IDENTIFIER ${name} var)
    set(${var} ${path})
  endforeach()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
    OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(lib ${DOTFOLD_MUSL_LIBRARY_DIR})
  set(${before} ${lib}/crt1.o ${lib}/crti.o ${crtbeginT_o} PARENT_SCOPE)
  set(${after} ${lib}/libc.a ${libgcc} ${crtend_o} ${lib}/crtn.o PARENT_SCOPE)
endfunction()

# Builds and runs a small C++ program the way dotfold is built; TRUE in `result`
# when it prints what it should. `why` tells what failed otherwise.
function(dotfold_musl_check result why)
  set(${result} FALSE PARENT_SCOPE)
  set(dir ${CMAKE_BINARY_DIR}/musl-check)
  file(MAKE_DIRECTORY ${dir})
  file(WRITE ${dir}/check.cc [=[
#include <stdint.h>
#include <string.h>
#include <unistd.h>
template <uint32_t Count>
uint32_t Total(const uint32_t (&parts)[Count]) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < Count; ++i) sum += parts[i];
  return sum;
}
int main() {
  const char line[] = "musl 6\n";
  bool right = Total({1, 2, 3}) == 6 && strlen(line) == 7;
  return right && write(1, line, 7) == 7 ? 0 : 1;
}
]=])
  dotfold_musl_compile_options(options)
  dotfold_musl_link_files(before after)
  execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} -std=c++17 -fno-exceptions -fno-rtti ${options} -c check.cc -o check.o
    WORKING_DIRECTORY ${dir} RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    set(${why} "a C++ file does not compile against its headers: ${errors}" PARENT_SCOPE)
    return()
  endif()
  execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} -static -no-pie -nostdlib ${before} check.o ${after} -o check
    WORKING_DIRECTORY ${dir} RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    set(${why} "a program does not link against it alone: ${errors}" PARENT_SCOPE)
    return()
  endif()
  execute_process(COMMAND ${dir}/check RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_QUIET)
  if(NOT status EQUAL 0 OR NOT output STREQUAL "musl 6\n")
    set(${why} "a program linked against it does not run as it should (status ${status})" PARENT_SCOPE)
    return()
  endif()
  set(${result} TRUE PARENT_SCOPE)
endfunction()

function(dotfold_musl_usable result)
  set(${result} FALSE PARENT_SCOPE)
  set(fallback "dotfold: linking statically against glibc")
  if(NOT DOTFOLD_MUSL)
    message(STATUS "${fallback} (DOTFOLD_MUSL is OFF)")
    return()
  endif()
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR CMAKE_CROSSCOMPILING OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    message(STATUS "${fallback}: musl is used for a native Linux build with g++ only")
    return()
  endif()
  set(arch ${CMAKE_SYSTEM_PROCESSOR})
  find_path(DOTFOLD_MUSL_INCLUDE_DIR NAMES stdio.h
    PATHS /usr/include/${arch}-linux-musl /usr/lib/musl/include /usr/local/musl/include /usr/${arch}-linux-musl/include
    NO_DEFAULT_PATH)
  find_path(DOTFOLD_MUSL_LIBRARY_DIR NAMES libc.a
    PATHS /usr/lib/${arch}-linux-musl /usr/lib/musl/lib /usr/local/musl/lib /usr/${arch}-linux-musl/lib
    NO_DEFAULT_PATH)
  if(NOT DOTFOLD_MUSL_INCLUDE_DIR OR NOT DOTFOLD_MUSL_LIBRARY_DIR)
    message(STATUS "${fallback}: musl was not found (Debian: apt-get install musl-tools, "
      "or set DOTFOLD_MUSL_INCLUDE_DIR and DOTFOLD_MUSL_LIBRARY_DIR)")
    return()
  endif()
  dotfold_musl_check(works why)
  if(NOT works)
    message(STATUS "${fallback}: musl in ${DOTFOLD_MUSL_LIBRARY_DIR} cannot be used, ${why}")
    return()
  endif()
  message(STATUS "dotfold: linking statically against musl (${DOTFOLD_MUSL_LIBRARY_DIR})")
  set(${result} TRUE PARENT_SCOPE)
endfunction()

function(dotfold_musl_executable target)
  dotfold_musl_compile_options(flags)
  # Nothing here unwinds (no exceptions, no debugger in the shipped file): no
  # unwind tables, which would be a tenth of the executable.
  set(options ${flags_target} -fno-asynchronous-unwind-tables -fno-unwind-tables)
  dotfold_musl_link_files(before after)
  string(MAKE_C_IDENTIFIER "${target}_musl_objects" objects)
  add_library(${objects} OBJECT ${ARGN})
  target_include_directories(${objects} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${objects} PRIVATE ${DOTFOLD_TOOL_FLAGS} ${options})
  target_compile_options(${target} PRIVATE ${DOTFOLD_TOOL_FLAGS} ${options})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  # Two segments (code with its constants, and data) rather than four: fewer
  # mappings for exec to make and fewer pages to fault in. musl's static
  # start-up never write-protects a RELRO segment, so none is laid out.
  target_link_options(${target} PRIVATE -static -no-pie -nostdlib -Wl,--gc-sections
    -Wl,-z,noseparate-code -Wl,-z,norelro -Wl,--build-id=none ${before})
  target_link_libraries(${target} PRIVATE ${objects} ${after})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${before} ${after})
endfunction()
