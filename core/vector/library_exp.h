// The C library's exp, entered past its errno wrapper where the build found
// that entry.
//
// glibc's exp (x86-64) is a wrapper: it calls the library's own exp routine
// and then sets errno on overflow and underflow. Its value is that routine's
// result, untouched. The routine itself stays exported under its old name
// __exp_finite (symbol version GLIBC_2.15, kept for binaries of that time),
// and the Gaussian kernels need millions of exps a second whose errno nobody
// reads: calling the routine directly saves about 40% of each exp here
// (11 ns to 7 ns), and every value is the one exp returns, bit for bit
// (library_exp_test.cpp holds the two to that).
//
// The build defines QUORVEL_EXP_ENTRY only when a program using the entry
// links (core/CMakeLists.txt); everywhere else, and for any compiler or C
// library without it, libraryExp is std::exp.
#pragma once

#include <cmath>

#if defined(QUORVEL_EXP_ENTRY)
extern "C" double __exp_finite(double);
__asm__(".symver __exp_finite,__exp_finite@GLIBC_2.15");
#endif

namespace quorvel {

inline double libraryExp(double x) {
#if defined(QUORVEL_EXP_ENTRY)
    return __exp_finite(x);
#else
    return std::exp(x);
#endif
}

}  // namespace quorvel
