# Toolchain for the native dotfold linked statically against musl, shared by
# cmake/x86_64-linux-musl.cmake and cmake/aarch64-linux-musl.cmake, which set
#   DOTFOLD_MUSL_CPU      the CPU, as Debian's multiarch names spell it
#   DOTFOLD_GNU_PREFIX    the prefix of the g++ that compiles for that CPU
#                         ("" for the host's own, "aarch64-linux-gnu-")
# before they include this file. The musl and aarch64 presets build with it:
#   cmake --workflow --preset musl      (build/musl/dotfold)
#
# A static glibc program spends most of a short run in the C library's own
# start-up (CPU feature detection, IRELATIVE relocations, TLS set-up) and in
# the page faults of a 700 KB file; musl's start-up is a handful of
# instructions and its static executables are small.
#
# musl-gcc is a C driver only, and Debian's `musl-gcc -static-pie` makes
# executables that crash. So g++ compiles against musl's headers alone
# (-nostdinc, then musl's include folder and the compiler's own freestanding
# headers such as stddef.h), and the link rules below name musl's start files,
# libc.a and libgcc by hand, with -nostdlib: no libstdc++ and no glibc can slip
# in, since a symbol of either would be an undefined reference. That holds for
# code that includes only C headers and uses nothing of the C++ run time (no
# exceptions, no RTTI, no operator new, no static guards), as the tool and its
# POSIX layer do.
#
# The files are where Debian's musl-dev puts them (the package of the CPU:
# musl-dev:arm64 for aarch64).

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${DOTFOLD_MUSL_CPU})
set(CMAKE_C_COMPILER ${DOTFOLD_GNU_PREFIX}gcc)
set(CMAKE_CXX_COMPILER ${DOTFOLD_GNU_PREFIX}g++)
# A tree that makes the shipped executable alone (cmake/native_executable.cmake).
set(DOTFOLD_MUSL_TOOLCHAIN ON)

set(DOTFOLD_MUSL_INCLUDE_DIR /usr/include/${DOTFOLD_MUSL_CPU}-linux-musl)
set(DOTFOLD_MUSL_LIBRARY_DIR /usr/lib/${DOTFOLD_MUSL_CPU}-linux-musl)
if(NOT EXISTS ${DOTFOLD_MUSL_LIBRARY_DIR}/libc.a OR NOT EXISTS ${DOTFOLD_MUSL_INCLUDE_DIR}/stdio.h)
  message(FATAL_ERROR "musl for ${DOTFOLD_MUSL_CPU} is not installed in ${DOTFOLD_MUSL_LIBRARY_DIR} "
    "and ${DOTFOLD_MUSL_INCLUDE_DIR} (Debian package musl-dev for that architecture)")
endif()

# What the compiler brings itself: its freestanding headers and libgcc.
macro(dotfold_compiler_file var option)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${option}
    OUTPUT_VARIABLE ${var} OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT IS_ABSOLUTE "${${var}}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} ${option} gives no file: is ${CMAKE_CXX_COMPILER} installed?")
  endif()
endmacro()
dotfold_compiler_file(dotfold_compiler_include -print-file-name=include)
dotfold_compiler_file(dotfold_libgcc -print-libgcc-file-name)

# Nothing built here unwinds (no C++ run time, no debugger in a shipped file):
# no unwind tables, which would be a tenth of the executable.
set(dotfold_flags "-nostdinc -isystem ${DOTFOLD_MUSL_INCLUDE_DIR} -isystem ${dotfold_compiler_include}")
string(APPEND dotfold_flags " -fno-asynchronous-unwind-tables -fno-unwind-tables")
set(CMAKE_C_FLAGS_INIT "${dotfold_flags}")
set(CMAKE_CXX_FLAGS_INIT "${dotfold_flags}")

# The link: a static position-independent executable (-static-pie: no program
# interpreter, loaded at a random address like any PIE). The objects, then
# musl's libc.a and libgcc, in that order and nothing else: no start files, the
# executable brings its own process entry (src/main/static_entry.c), which needs
# no relocation at start.
set(dotfold_end "${DOTFOLD_MUSL_LIBRARY_DIR}/libc.a ${dotfold_libgcc}")
foreach(lang C CXX)
  set(CMAKE_${lang}_LINK_EXECUTABLE "<CMAKE_${lang}_COMPILER> <FLAGS> <CMAKE_${lang}_LINK_FLAGS> <LINK_FLAGS> \
-static-pie -nostdlib <OBJECTS> -o <TARGET> <LINK_LIBRARIES> ${dotfold_end}")
endforeach()

