// The script compiler link of a debug run (one whose packs hold no project
// settings): the engine starts the compiler beside it, builds its own tables
// while it works, and takes the compiled files from two shared blocks
// (resources/compiler_link_format.h). The files then serve as the compiler's
// file source (gCompilerFiles) for the whole run.
#pragma once
#include <cstddef>
#include <cstdint>

// 0 when "system\KTCom\KTCom.exe" (".exe" may be left out) lies in the
// program folder, found whatever the letter case, and may be run; else 1.
int CheckCompilerPresent(void);

// Runs the compiler and takes its files: 0 when it compiled (the working
// folder it wrote is then gWorkFolder and the current folder); 1 when it is
// missing, cannot be started, ended before it was done, failed, or wrote
// blocks that do not hold together; -1 when a shared block cannot be made.
int RunScriptCompiler(void);

// Takes the records of a copy of block two into gCompilerFiles (the entries
// point into data, which must live as long as they are used). Every record
// must lie inside the size and each name must end with its zero byte.
// 0, or -1 (gCompilerFiles left empty).
int TakeCompilerFiles(uint8_t *data, size_t size, uint32_t count);

// The engine's two steps on block two, which RunScriptCompiler takes in
// turn: making it (size bytes, zeroed) before the compiler fills it, and
// taking the count records the compiler wrote into a copy of the engine's
// own (TakeCompilerFiles). Both 0 or -1.
struct PlatSharedMemory;
int MakeCompilerBlockTwo(uint32_t size, PlatSharedMemory **out);
int CopyCompilerFiles(PlatSharedMemory *two, uint32_t count);

// Frees what the link took (tests; a run keeps it to the end).
void ReleaseCompilerFiles(void);
