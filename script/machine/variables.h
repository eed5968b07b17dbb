// Script variables: numbered records with one type (int64, double or text)
// and up to eight dimensions, their element storage, the element access
// functions every command uses, and the eighteen assignment operators.
// Numbers below 1000 are system values (script/machine/system_values.h).
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t kFirstScriptVariable = 1000;
constexpr int kMaxDimensions = 8;
constexpr int64_t kMaxVarElements = 4000000;
constexpr int kTextBufferSize = 4096;

enum VarType : uint8_t { VAR_NONE = 0, VAR_INT = 1, VAR_DOUBLE = 2, VAR_TEXT = 3 };

struct VariableRecord {
    uint8_t category;       // 1-4, selects the variable for resets
    uint8_t type;           // VarType
    int8_t dimensionCount;  // 0-8
    uint32_t dimensions[kMaxDimensions];
    int64_t elementCount;  // 1..4,000,000 once allocated
    int64_t *intElements;
    double *floatElements;
    char **stringElements;       // one heap text per element, always terminated
    uint32_t *stringCapacities;  // bytes allocated for each text, terminator included
};

extern VariableRecord **gVariables;
// Counts the changes of any variable's type or size (declarations, resizes,
// definitions applied), the registrations of system value readers and the
// freeing of the decoder's text buffers (which compiled calls check), so
// that code holding checks of a record's type and size (or of a reader) made
// at an earlier count knows when to make them again.
extern uint64_t gVariableShapeVersion;
extern uint32_t gVariableCount;

// An assignment operator entry: 0-8 act on int64 elements with iv, 9-17 on
// double elements with dv. Elements outside the variable are left alone.
typedef void (*AssignOpFn)(VariableRecord *var, int64_t element, int64_t iv, double dv);
extern AssignOpFn gAssignOps[18];
void InstallAssignOps(void);

// The record of a variable number, or null when the number lies outside the
// table or has no record.
inline VariableRecord *GetVariableRecord(uint32_t number)
{
    if (!gVariables || number >= gVariableCount)
        return nullptr;
    return gVariables[number];
}

// Element access. Reads outside the variable give 0, 0.0 or null; numbers
// below 1000 read the system value (int and double).
int64_t GetIntVarElement(uint32_t variable, int64_t element);
double GetDoubleVarElement(uint32_t variable, int64_t element);
const char *GetStringVarElement(uint32_t variable, int64_t element);
// 0, or -1 outside the variable; a text variable is error kErrAssignType.
int SetNumberVarElement(uint32_t variable, int64_t element, int64_t value);
int SetVarElementFromDouble(uint32_t variable, int64_t element, double value);
// 0, or -1 outside the variable or after error kErrAssignType (not a text variable).
int SetStringVarElement(uint32_t variable, int64_t element, const char *text);
// Stores exactly length bytes and a terminator; 0, -1 (outside, or kErrOutOfMemory).
int StoreStringElement(uint32_t variable, int64_t element, const char *text, size_t length);
void StoreStringLengths(int64_t sourceFirst, uint32_t sourceVariable, int64_t destinationFirst,
                        uint32_t destinationVariable);

// Element storage; 0, or -1 after a reported error.
int ComputeVarElementCount(VariableRecord *var);  // kErrElementCountTooLarge (4000000) / kErrElementCountNone
int AllocIntElements(uint32_t variable, int64_t initial);
int AllocFloatElements(uint32_t variable, double initial);
int AllocStringElements(uint32_t variable, const char *text, size_t length);
int ResizeArrayVariable(uint32_t variable, int64_t newSize);
void FreeVariableElements(VariableRecord *var);

// Row-major position of indices in a variable's dimensions (the last index
// varies fastest); -1 when an index is not below its dimension.
inline int64_t VarElementPosition(const VariableRecord *var, const int64_t *indices, int count)
{
    int64_t position = 0;
    int64_t stride = 1;
    for (int k = count - 1; k >= 0; k--) {
        uint32_t index = (uint32_t)(uint64_t)indices[k];
        uint32_t size = k < kMaxDimensions ? var->dimensions[k] : 0;
        if (index >= size)
            return -1;
        position += (int64_t)index * stride;
        stride *= size;
        if (stride > ((int64_t)1 << 40))
            stride = (int64_t)1 << 40;  // beyond every variable: the element reads as absent
    }
    return position;
}

// Frees every record and the table (tests and shutdown).
void FreeVariables(void);
