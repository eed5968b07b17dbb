/*
 * Fills the pack name-length substitution table, then the four-byte script section key (the CRC-32
 * of the key text, highest byte first), and only then sets the built flag.
 */
#include "resources/descramble.h"

#include <cstring>

#include "base/hash.h"
#include "resources/pack_format.h"

uint8_t gPackNameLengthTable[256];
uint8_t gScriptSectionKey[4];
uint8_t gDescrambleTablesBuilt;

int InitDescrambleTables()
{
    BuildPackLengthTable(gPackNameLengthTable);
    uint32_t crc = Crc32(kScriptSectionKeyText, std::strlen(kScriptSectionKeyText));
    gScriptSectionKey[0] = (uint8_t)(crc >> 24);
    gScriptSectionKey[1] = (uint8_t)(crc >> 16);
    gScriptSectionKey[2] = (uint8_t)(crc >> 8);
    gScriptSectionKey[3] = (uint8_t)crc;
    gDescrambleTablesBuilt = 1;
    return 0;
}
