// Evaluating the argument records of a script: the expression type and place
// are checked, then the expression runs through the evaluator matrix.
#include "script/machine/arg_eval.h"

#include "core/errors.h"
#include "script/machine/expr_machine.h"
#include "script/script_files.h"

// The offset is bounded first so that dataSize - offset cannot wrap below zero in the length test
// that follows.
int CheckArgExpression(const ArgumentRecord *rec, uint32_t dataSize)
{
    if (!rec || rec->exprType < 1 || rec->exprType > 4 || rec->offset > dataSize ||
        rec->length > dataSize - rec->offset) {
        ReportScriptErrorNoArgs(kErrExprOpcode, kFatal);
        return -1;
    }
    // The opcode tables are built on the first check that finds entry 0 empty, so every evaluator
    // below runs with them in place.
    if (!gExprOpcodes[0])
        InitExprMachineTables();
    return 0;
}

int EvalArgInt(const ArgumentRecord *rec, const uint8_t *data, uint32_t dataSize, int64_t *out)
{
    *out = 0;
    if (CheckArgExpression(rec, dataSize) < 0)
        return -1;
    *out = gExprEvaluators[rec->exprType].asInt(data + rec->offset, rec->length);
    // A report raised during the evaluation turns into -1, though *out already holds what the
    // evaluator returned.
    return ExprLastReported() ? -1 : 0;
}

int EvalArgFloat(const ArgumentRecord *rec, int row, const uint8_t *data, uint32_t dataSize, double *out)
{
    *out = 0.0;
    // Entry row * 5 + type: row 1 uses entries 6 to 9, row 2 uses 11 to 14; a type-2 record on row
    // 2 runs entry 12.
    if (row < 1 || row > 2 || CheckArgExpression(rec, dataSize) < 0)
        return -1;
    *out = gExprEvaluators[row * 5 + rec->exprType].asFloat(data + rec->offset, rec->length);
    return ExprLastReported() ? -1 : 0;
}

int EvalArgText(const ArgumentRecord *rec, const uint8_t *data, uint32_t dataSize, char *out,
                uint32_t *length)
{
    // Cleared before the check, so a refused record leaves an empty text of length 0; the
    // evaluator at entry 15 + type (16 to 19) gives the length.
    out[0] = 0;
    *length = 0;
    if (CheckArgExpression(rec, dataSize) < 0)
        return -1;
    *length = gExprEvaluators[15 + rec->exprType].asText(out, data + rec->offset, rec->length);
    return ExprLastReported() ? -1 : 0;
}
