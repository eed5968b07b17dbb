// The engine's heap allocations: malloc, calloc and realloc behind one door,
// so that a test can make any one of them fail and watch the engine say so
// instead of crashing or leaking. A block from these is freed with free().
//
// The failure seam exists in builds other than Release (KOTAVE_ALLOC_SEAM,
// set by CMake): KtAllocFailAt(n) makes the nth allocation from then on
// answer nullptr once; the ones after it succeed again, so a test walks n
// over a whole operation and sees each allocation fail in turn.
#pragma once
#include <cstddef>

void *KtMalloc(size_t size);
void *KtCalloc(size_t count, size_t size);
void *KtRealloc(void *block, size_t size);

// 1: the seam is compiled in (KtAllocFailAt and KtAllocCalls work).
int KtAllocSeamPresent(void);
// The nth allocation from now (1 = the next) fails; 0 disarms the seam.
void KtAllocFailAt(long n);
// Allocations made through these functions since the process started.
long KtAllocCalls(void);
// 1 while an armed failure has not yet happened.
int KtAllocFailPending(void);
// For the platform's own allocation helpers: counts one allocation and
// answers 1 when it is the one to fail.
int KtAllocShouldFail(void);
