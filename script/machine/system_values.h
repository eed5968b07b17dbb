// System values: variable numbers 0-999 are computed from the engine's state.
// Each value's type comes from the game's variable definitions; its reader
// and writer come from the subsystem that owns it, through the registration
// below. Numbers without a reader read 0, 0.0 or the empty text; numbers
// without a writer cannot be assigned (kErrSystemValueReadOnly).
#pragma once
#include <cstdint>

constexpr int kSystemValueCount = 1000;

struct SystemValueEntry {
    int64_t (*readInt)(uint32_t number, int64_t element);
    double (*readDouble)(uint32_t number, int64_t element);
    // Writes at most 4095 bytes and a terminator into out.
    void (*readText)(uint32_t number, char *out, int64_t element);
    // op is the assignment operator (0-8); iv, dv or text carries the value
    // by the value's type. 0, or -1 after a report.
    int (*write)(uint32_t number, int64_t element, int op, int64_t iv, double dv, const char *text);
};

extern SystemValueEntry gSystemValues[kSystemValueCount];
extern uint8_t gKeyVariableMap[256];
extern uint32_t gVariableTableValue;

// Sets the functions of one number (null members keep what is there); 0, or -1
// for a number outside 0..999.
int RegisterSystemValue(uint32_t number, const SystemValueEntry &entry);
// The values this module computes itself (10, 11, 49, 50-52, 70, 108, 124, 127).
void InstallCoreSystemValues(void);

int64_t ReadSystemValue(uint32_t number, int64_t element);
double FetchNumericValue(uint32_t number, int64_t element);
void GetSystemStringValue(uint32_t number, char *out, int64_t element);
// Assignment; kErrSystemValueReadOnly when the number has no writer.
int WriteSystemValue(uint32_t number, int64_t element, int op, int64_t iv, double dv, const char *text);
