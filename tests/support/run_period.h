// Periods of the tests that run a whole program over many simulated days.
#pragma once

namespace fluvor::test {

// Set in the build with AddressSanitizer (the compiler defines the macro). Its
// runs of whole programs are there to find memory faults, which a few days of
// a basin show as well as weeks do, at ten to thirty times the cost: a test
// that runs a program over a long period keeps it in the plain build and runs
// a shorter one there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizerBuild = true;
#else
inline constexpr bool kSanitizerBuild = false;
#endif

// The simulated hours of a whole-program run: plain in the plain build,
// sanitized in the sanitizer build.
constexpr int RunHours(int plain, int sanitized) { return kSanitizerBuild ? sanitized : plain; }

}  // namespace fluvor::test
