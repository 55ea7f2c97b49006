# Hardening of the shipped executables, and the Debian build flags.
#
# Both: the stack protector for functions with arrays or address-taken locals
# (-fstack-protector-strong), a compile option only. The test programs are
# built with the same compiler options.
#
# Native (dotfold): position-independent code and a static-pie link (no
# program interpreter, loaded at a random address), RELRO with BIND_NOW (the
# relocated data is write-protected before the tool runs), a stack that is not
# executable, and code in segments of its own. Measured: as fast at start-up
# as the static non-PIE link (scripts/bench.sh). The C library provides the
# protector's guard and failure call.
#
# Dotfold.exe: ASLR with a high-entropy 64-bit base and DEP (DYNAMIC_BASE,
# HIGH_ENTROPY_VA, NX_COMPAT), which binutils' PE linker sets by default and
# which are named here so that they stay. The protector's guard and failure
# call are the tool's own (src/platform/windows/stack_guard.cc), on kernel32
# alone: GCC's driver, given the flag at link time, would add mingw-w64's
# libssp, which seeds its guard with CryptGenRandom and so would add
# advapi32.dll to the system DLLs that Dotfold.exe imports.
#
# DOTFOLD_DPKG_BUILDFLAGS (default ON where dpkg-buildflags is found, for the
# static builds that the .debs come from): the compiler and linker flags that
# dpkg-buildflags gives Debian packages (CPPFLAGS with CFLAGS or CXXFLAGS, and
# LDFLAGS) are added to everything built, after the build type's own. They are
# asked for in the source folder, so that -ffile-prefix-map maps its path to
# "." and the path of the checkout leaves no trace in the files.
#
#   DOTFOLD_STACK_PROTECTOR                 the protector's compiler option
#   DOTFOLD_NATIVE_HARDENING_LINK_OPTIONS   link options of the native dotfold

set(DOTFOLD_STACK_PROTECTOR -fstack-protector-strong)
add_compile_options(${DOTFOLD_STACK_PROTECTOR})

if(WIN32)
  add_link_options(-Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat)
  return()
endif()

add_compile_options(-fPIE)
set(DOTFOLD_NATIVE_HARDENING_LINK_OPTIONS
  -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack -Wl,-z,separate-code)

find_program(DOTFOLD_DPKG_BUILDFLAGS_PROGRAM dpkg-buildflags)
if(DOTFOLD_DPKG_BUILDFLAGS_PROGRAM AND DOTFOLD_STATIC AND NOT DOTFOLD_FUZZ)
  set(default ON)
else()
  set(default OFF)
endif()
option(DOTFOLD_DPKG_BUILDFLAGS "Add the flags of dpkg-buildflags (Debian's package build flags)" ${default})
if(DOTFOLD_DPKG_BUILDFLAGS)
  if(NOT DOTFOLD_DPKG_BUILDFLAGS_PROGRAM)
    message(FATAL_ERROR "DOTFOLD_DPKG_BUILDFLAGS is ON, but dpkg-buildflags was not found (Debian package dpkg-dev)")
  endif()
  # The flags of the architecture built for, not the build machine's: a cross
  # build to aarch64 takes arm64's (x86-64's -fcf-protection is no aarch64 flag).
  set(host_arch "")
  if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(host_arch DEB_HOST_ARCH=arm64)
  elseif(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|amd64|AMD64)$")
    set(host_arch DEB_HOST_ARCH=amd64)
  endif()
  foreach(name CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${host_arch} ${DOTFOLD_DPKG_BUILDFLAGS_PROGRAM} --get ${name}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${name} failed")
    endif()
    separate_arguments(DOTFOLD_DPKG_${name} UNIX_COMMAND "${flags}")
  endforeach()
  add_compile_options(${DOTFOLD_DPKG_CPPFLAGS}
    "$<$<COMPILE_LANGUAGE:C>:${DOTFOLD_DPKG_CFLAGS}>" "$<$<COMPILE_LANGUAGE:CXX>:${DOTFOLD_DPKG_CXXFLAGS}>")
  add_link_options(${DOTFOLD_DPKG_LDFLAGS})
  # The link-time optimisation compiles again at the link, and the debugging
  # information it writes names the folders it was given: the path maps go to
  # the link too.
  if(CMAKE_INTERPROCEDURAL_OPTIMIZATION)
    set(maps ${DOTFOLD_DPKG_CFLAGS})
    list(FILTER maps INCLUDE REGEX "^-f(file|debug|macro)-prefix-map=")
    add_link_options(${maps})
  endif()
  string(JOIN " " shown ${DOTFOLD_DPKG_CPPFLAGS} ${DOTFOLD_DPKG_CXXFLAGS} ${DOTFOLD_DPKG_LDFLAGS})
  message(STATUS "dotfold: with dpkg-buildflags: ${shown}")
endif()
