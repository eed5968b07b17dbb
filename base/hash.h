// Hashes with no engine state: MurmurHash2 (object-tree name keys, labels, pack
// entries) and CRC-32 (pack block checks, the script section key, the
// mathematics command).
#pragma once
#include <cstddef>
#include <cstdint>

// The published 32-bit MurmurHash2 of Austin Appleby (m = 0x5bd1e995, r = 24):
// the state starts at seed ^ len, the body is read as little-endian 32-bit
// words, the 1-3 tail bytes are mixed in little-endian order. The engine always
// passes seed 0. Callers that need a name key mask the result themselves (the
// object trees keep the low 31 bits). data may be null when len is 0.
uint32_t MurmurHash2(const void *data, size_t len, uint32_t seed);

// The standard reflected CRC-32 (polynomial 0xEDB88320, initial and final value
// complemented; the one of zlib and PNG). Crc32("123456789") = 0xCBF43926.
uint32_t Crc32(const void *data, size_t len);

// Texts of 64 bytes or more are folded with the processor's carry-less
// multiply where it has one; with 0 every text goes through the tables (the
// reference the folding is tested against; tests only, not while other
// threads compute CRCs). 1 when folding is in use.
int Crc32UseFolding(int enabled);

// Streaming form, as zlib's crc32(): pass 0 for the first piece and the
// previous result for each following one, so that
// Crc32Update(Crc32(a), b) == Crc32(a followed by b).
uint32_t Crc32Update(uint32_t crc, const void *data, size_t len);
