// Walks an operation over every allocation it makes through the engine's
// allocation door (base/alloc.h): one run counts them, then the operation
// runs again once for each n, with the nth allocation failing.
//
//   WalkAllocationFailures([&] { return Load(); },
//                          [&](long n, int result) { ...checks... });
//
// `run` returns the operation's result; `check` sees n (0 for the counting
// run, where nothing fails) and that result. `prepare`, where given, runs
// before each run with nothing armed: what it allocates never fails. Under the sanitizer build a
// failure path that leaks or touches freed memory is reported.
#pragma once
#include <gtest/gtest.h>

#include "base/alloc.h"

template <class Prepare, class Run, class Check>
void WalkAllocationFailures(Prepare prepare, Run run, Check check)
{
    if (!KtAllocSeamPresent())
        GTEST_SKIP() << "a Release build has no allocation failure seam";
    prepare();
    long before = KtAllocCalls();
    check(0, run());
    long count = KtAllocCalls() - before;
    ASSERT_GT(count, 0) << "the operation allocates nothing through the engine";
    for (long n = 1; n <= count; n++) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(count) + " fails");
        prepare();
        KtAllocFailAt(n);
        int result = run();
        bool failed = !KtAllocFailPending();
        KtAllocFailAt(0);
        // Another thread's allocation may take the failure in a run that
        // allocates on more than one; the walk only judges runs where the
        // failure happened.
        if (failed)
            check(n, result);
    }
}

template <class Run, class Check>
void WalkAllocationFailures(Run run, Check check)
{
    WalkAllocationFailures([] {}, run, check);
}
