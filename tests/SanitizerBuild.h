#pragma once

// Whether the tests run under AddressSanitizer or ThreadSanitizer: builds that check memory and
// threads, not sound, and run the signal paths some ten to twenty times slower (long tables of
// renders run a thinner selection there), and whose runtimes do work of their own.
#if defined(__has_feature)
  #define TRUBAXON_TEST_HAS_FEATURE(feature) __has_feature(feature)
#else
  #define TRUBAXON_TEST_HAS_FEATURE(feature) 0
#endif

#if defined(__SANITIZE_ADDRESS__) || TRUBAXON_TEST_HAS_FEATURE(address_sanitizer)
constexpr bool addressSanitizerBuild = true;
#else
constexpr bool addressSanitizerBuild = false;
#endif
#if defined(__SANITIZE_THREAD__) || TRUBAXON_TEST_HAS_FEATURE(thread_sanitizer)
constexpr bool threadSanitizerBuild = true;
#else
constexpr bool threadSanitizerBuild = false;
#endif
constexpr bool sanitizerBuild = addressSanitizerBuild || threadSanitizerBuild;
