// Evaluating the argument records of a script: each names an expression of
// the script's data section by type (1-4), offset and length.
#pragma once
#include <cstdint>

struct ArgumentRecord;

// Evaluating an argument record of a script whose data section is data[0..dataSize):
// checks the expression type (1-4, else kErrExprOpcode) and that the expression lies
// inside the data section (else kErrExprOpcode); 0 or -1 (reported).
int CheckArgExpression(const ArgumentRecord *rec, uint32_t dataSize);
// Row 0 / 1 / 2 of the matrix by the record's type; -1 after a report (an
// evaluation that fails without a report gives entry 0 and 0).
int EvalArgInt(const ArgumentRecord *rec, const uint8_t *data, uint32_t dataSize, int64_t *out);
// (The target of an assignment is the expression machine's EvalArgTarget,
// which records the variable it names.)
int EvalArgFloat(const ArgumentRecord *rec, int row, const uint8_t *data, uint32_t dataSize, double *out);
// Row 3; out holds kTextBufferSize bytes; the length in *length.
int EvalArgText(const ArgumentRecord *rec, const uint8_t *data, uint32_t dataSize, char *out,
                uint32_t *length);
