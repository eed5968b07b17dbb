// The string and array utility command: number <-> text, taking and
// deleting characters by code page 932 character position, ASCII and
// code-page case, half-width <-> full-width, resizing a one-dimensional
// array and inserting or deleting one of its elements, and resetting
// variables of chosen categories to their initial values.
#pragma once
#include <cstdint>

int8_t CmdStringArrayUtil(void);

// Inserts an empty element at index k of a one-dimensional variable (every
// element from k on moves up one; the last one's value is lost) or deletes
// element k (every element after it moves down one; the last becomes
// empty). An index outside the variable changes nothing. 0, or -1 when
// nothing was changed.
int InsertArrayElement(uint32_t variable, int64_t k);
int DeleteArrayElement(uint32_t variable, int64_t k);
