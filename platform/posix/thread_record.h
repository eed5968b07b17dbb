// The record behind a PlatThread handle, shared by the thread functions and
// the clock (which names a thread by its id).
#pragma once
#include <thread>

struct PlatThread {
    std::thread thread;
};
