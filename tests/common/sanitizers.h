// Whether this build runs under AddressSanitizer or ThreadSanitizer, whose
// shadow memory has a size of its own: a test that caps or measures a
// program's memory cannot tell that size from the program's, and skips.
#ifndef KCX_TESTS_COMMON_SANITIZERS_H
#define KCX_TESTS_COMMON_SANITIZERS_H

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KCX_SANITIZER_SHADOW 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KCX_SANITIZER_SHADOW 1
#endif
#endif

#endif  // KCX_TESTS_COMMON_SANITIZERS_H
