#pragma once

// Whether the tests run under AddressSanitizer or ThreadSanitizer: a build that checks memory and
// threads, not sound, and runs the signal paths some ten to twenty times slower. Long tables of
// renders run a thinner selection there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitizerBuild = true;
#elif defined(__has_feature)
  #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool sanitizerBuild = true;
  #else
constexpr bool sanitizerBuild = false;
  #endif
#else
constexpr bool sanitizerBuild = false;
#endif
