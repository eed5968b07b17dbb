// The two shared blocks through which the script compiler hands a debug run
// its compiled files, shared by the engine and the compiler in tools/.
// Everything here is a constant: no engine state. Integers are little-endian.
//
// Block one (kCompilerBlockOneSize bytes), made by the engine:
//   0x00 u32 done          compiler: 1 once the count and size are valid
//   0x04 u32 acknowledge   engine: 1 once block two exists and is zeroed
//   0x0C u8  result        compiler: 1 compiled; anything else failed
//   0x10 u32 file count    compiler
//   0x14 u32 data size     compiler: the size of block two (0 means 16)
//   0x80 u32 protocol      engine: kCompilerProtocolValue
//   0x84 380 bytes folder  engine: its program folder; compiler: the
//                          project's working folder (zero-terminated)
// Block two (data size bytes), made by the engine after done: file count
// records back to back, each u32 name length, the name (its length counts
// its terminating zero; "ktbin\ktcfg.kbn" in normal form), u32 data length,
// the data.
#pragma once
#include <cstdint>

constexpr const char kCompilerBlockOneName[] = "KOTAVECompilerFileMapObject";
constexpr const char kCompilerBlockTwoName[] = "KOTAVECompilerFileMapObject2";
constexpr uint32_t kCompilerBlockOneSize = 512;
constexpr uint32_t kCompilerBlockTwoMinimum = 16;  // a data size of 0 gives this

constexpr uint32_t kCompilerDoneOffset = 0x00;
constexpr uint32_t kCompilerAcknowledgeOffset = 0x04;
constexpr uint32_t kCompilerResultOffset = 0x0C;
constexpr uint32_t kCompilerFileCountOffset = 0x10;
constexpr uint32_t kCompilerDataSizeOffset = 0x14;
constexpr uint32_t kCompilerProtocolOffset = 0x80;
constexpr uint32_t kCompilerFolderOffset = 0x84;
constexpr uint32_t kCompilerFolderSize = 380;

// "KTCL" read as a little-endian u32: a compiler that finds another value
// is not speaking to this engine.
constexpr uint32_t kCompilerProtocolValue = 0x4C43544Bu;

// The compiler's argument and its place under the program folder.
constexpr const char kCompilerArgument[] = "kt";
constexpr const char kCompilerEnginePath[] = "system\\KTCom\\KTCom.exe";
