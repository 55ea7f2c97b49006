# dotfold for Linux on x86-64, linked statically against musl with the host's
# g++ (Debian packages g++ and musl-dev). See cmake/linux-musl.cmake.
set(DOTFOLD_MUSL_CPU x86_64)
set(DOTFOLD_GNU_PREFIX "")
include(${CMAKE_CURRENT_LIST_DIR}/linux-musl.cmake)
