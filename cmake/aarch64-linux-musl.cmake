# dotfold for Linux on aarch64, linked statically against musl with Debian's
# cross g++ (packages g++-aarch64-linux-gnu and musl-dev:arm64, after
# `dpkg --add-architecture arm64`). See cmake/linux-musl.cmake.
set(DOTFOLD_MUSL_CPU aarch64)
set(DOTFOLD_GNU_PREFIX aarch64-linux-gnu-)
include(${CMAKE_CURRENT_LIST_DIR}/linux-musl.cmake)
# The objcopy that knows aarch64 ELF files, for the embedded version resource.
find_program(DOTFOLD_OBJCOPY NAMES aarch64-linux-gnu-objcopy)
# The Debian architecture of the package (dotfold_<version>_arm64.deb).
set(DOTFOLD_DEBIAN_ARCHITECTURE arm64)
