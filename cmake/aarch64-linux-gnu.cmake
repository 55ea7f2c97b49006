# Cross build of the native dotfold for Linux on aarch64 with Debian's
# g++-aarch64-linux-gnu. The executables run on this host under qemu-user
# (qemu-aarch64), which CTest puts in front of every test command.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(DOTFOLD_CROSS_PREFIX aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${DOTFOLD_CROSS_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${DOTFOLD_CROSS_PREFIX}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${DOTFOLD_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Every executable is static, the test binaries too, so qemu needs no library path.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
find_program(DOTFOLD_QEMU NAMES qemu-aarch64 qemu-aarch64-static)
if(DOTFOLD_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DOTFOLD_QEMU})
endif()
# GoogleTest from the sources Debian's libgtest-dev ships, built with this compiler.
set(DOTFOLD_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
# The objcopy that knows aarch64 ELF files, for the embedded version resource.
find_program(DOTFOLD_OBJCOPY NAMES ${DOTFOLD_CROSS_PREFIX}-objcopy)
# The Debian architecture of the package (dotfold_<version>_arm64.deb).
set(DOTFOLD_DEBIAN_ARCHITECTURE arm64)
