// Whether the build runs under AddressSanitizer, for the heap (memory.cc) and
// the layer's tests.
#ifndef DOTFOLD_PLATFORM_POSIX_SANITIZER_H
#define DOTFOLD_PLATFORM_POSIX_SANITIZER_H

// 1 in a build under AddressSanitizer (gcc or clang), which checks every block
// that malloc gives and so must see every block the heap hands out.
#if defined(__SANITIZE_ADDRESS__)
#define DOTFOLD_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DOTFOLD_UNDER_ASAN 1
#endif
#endif
#ifndef DOTFOLD_UNDER_ASAN
#define DOTFOLD_UNDER_ASAN 0
#endif

#endif  // DOTFOLD_PLATFORM_POSIX_SANITIZER_H
