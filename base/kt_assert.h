// KT_ASSERT: states an invariant of the engine's own making (an index kept
// sorted, a stride that matches its picture, a depth inside its stack, a lock
// held), never a check of outside input, which gets its numbered error.
//
// Active in Debug builds and under the sanitizers (KOTAVE_ASSERTS, set by
// CMakeLists.txt), where a broken invariant prints the file, the line and the
// condition and aborts. Other builds compile the condition out: it is never
// evaluated, so it may cost what it likes.
#pragma once

#if defined(KOTAVE_ASSERTS) && KOTAVE_ASSERTS
#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void KtAssertFailed(const char *file, int line, const char *condition)
{
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
    std::fflush(stderr);
    std::abort();
}

#define KT_ASSERT(condition)                                \
    do {                                                    \
        if (!(condition))                                   \
            KtAssertFailed(__FILE__, __LINE__, #condition); \
    } while (0)
#else
#define KT_ASSERT(condition) ((void)sizeof(!(condition)))
#endif
