// The repair of a damaged pack entry from the trailer after its data: one
// damaged block of the data can be rebuilt.
#pragma once
#include <cstdint>

struct PackFile;

// 0 intact, 1 repaired (data fixed in place), -1 not repairable. Reads the
// trailer at the pack's current position (right after the data region).
int VerifyAndRepairData(PackFile *pack, uint8_t *data, uint32_t length, uint32_t expectedHash,
                        const char *name);
uint32_t ComputeCrc32(const uint8_t *data, uint32_t length);
