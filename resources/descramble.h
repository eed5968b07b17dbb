// The tables that undo the obfuscation of packs and compiled scripts, built
// once at start-up from the constants of resources/pack_format.h.
#pragma once
#include <cstdint>

extern uint8_t gPackNameLengthTable[256];  // plain name length by encoded byte
extern uint8_t gScriptSectionKey[4];       // CRC-32 of the key text, high byte first
extern uint8_t gDescrambleTablesBuilt;

// Builds both tables (again when called again); returns 0.
int InitDescrambleTables();
