// The assembler standing in for the script compiler of a debug run: started
// by the engine as "system/KTCom/KTCom kt", it assembles the sources (game.txt
// and the scripts) of the folder the engine names in the shared block and
// hands the compiled files over through the blocks of
// resources/compiler_link_format.h.
#pragma once

// The exit status: 0 when the files were handed over, 1 when the sources did
// not assemble (the engine is told so), 2 when there was no engine to talk to.
int RunCompilerMode(void);
