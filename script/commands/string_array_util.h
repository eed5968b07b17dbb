// The string and array utility command: number <-> text, taking and
// deleting characters by code page 932 character position, ASCII and
// code-page case, half-width <-> full-width, resizing a one-dimensional
// array and inserting or deleting one of its elements, and resetting
// variables of chosen categories to their initial values.
#pragma once
#include <cstdint>

int8_t CmdStringArrayUtil(void);

// The decoded operands of one instruction: which operations are given and
// what they work on. Decoding reads them from the instruction; running does
// the operations in the command's order.
struct StringArrayUtilArgs {
    uint32_t given;  // bit k set when parameter id k (2-16) is given
    uint32_t aVar;   // A, and B (A when B is not given), as variable and element
    int64_t aElement;
    uint32_t bVar;
    int64_t bElement;
    int64_t first, count;  // the characters taken or deleted
    int32_t resizeOp;      // the array size's assignment operator and value
    int64_t resizeValue;
    int64_t insertAt, removeAt;
    uint32_t resetMasks[3];  // categories reset, by type (int64, double, text)
};

// 0, or -1 after a reported error.
int DecodeStringArrayUtilArgs(StringArrayUtilArgs *a);
// 0, or -1 after an error (reported or shown) or a failed store that stopped the task.
int8_t RunStringArrayUtil(const StringArrayUtilArgs *a);

// Inserts an empty element at index k of a one-dimensional variable (every
// element from k on moves up one; the last one's value is lost) or deletes
// element k (every element after it moves down one; the last becomes
// empty). An index outside the variable changes nothing. 0, or -1 when
// nothing was changed.
int InsertArrayElement(uint32_t variable, int64_t k);
int DeleteArrayElement(uint32_t variable, int64_t k);
