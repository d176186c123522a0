#pragma once

// Built as position-independent code, a member function may be replaced at load time, so the compiler
// does not inline it even within its own file: per-sample helpers shared by a stage's single-sample
// and block calls are forced inline instead.
#if defined(__GNUC__)
#define DRAVENHOLD_FORCE_INLINE inline __attribute__((always_inline))
#else
#define DRAVENHOLD_FORCE_INLINE inline
#endif
