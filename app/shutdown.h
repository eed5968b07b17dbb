// Engine shutdown: takes the engine down in a fixed order so that no thread
// is left running and no lock is left held. Each step adds its name to the
// platform's release log.
#pragma once
#include <cstdint>

enum { kShutdownStepCount = 16 };

struct ShutdownStep {
    int number;        // 1..16
    const char *name;  // also the release-log line
    void (*run)(void);
    uint8_t placeholder;  // the subsystem it releases is not built yet
};
extern const ShutdownStep gShutdownSteps[kShutdownStepCount];

void ShutdownEngine(void);
// Frees what start-up allocated for itself after the release steps (the
// copy of the command line, the records and buffers); safe to call twice.
void FreeStartupAllocations(void);
