// The variable-information command (slot 103): type, dimensions, character
// lengths and codes, searches and the smallest text of a variable.
#pragma once
#include <cstdint>

int8_t CmdVarInfo(void);
