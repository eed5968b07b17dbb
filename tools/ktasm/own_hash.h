// The assembler's own MurmurHash2 and CRC-32, kept apart from the engine's so
// that a fault in either cannot hide behind a shared routine.
#pragma once
#include <cstddef>
#include <cstdint>

uint32_t AsmMurmurHash2(const void *data, size_t len, uint32_t seed);
uint32_t AsmCrc32(const void *data, size_t len);
// The 4-byte script section key: CRC-32 of the project's key text, most
// significant byte first.
void AsmSectionKey(uint8_t key[4]);
