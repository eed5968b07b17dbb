// A variable table for command tests without a data set: variables 1000,
// 1001, ... of the given types, one element each (0, 0.0 or ""). Freed by
// FreeVariables.
#pragma once
#include <cstdlib>
#include <initializer_list>

#include "script/machine/variables.h"

inline void DeclareTestVariables(std::initializer_list<VarType> types)
{
    FreeVariables();
    gVariableCount = kFirstScriptVariable + (uint32_t)types.size();
    gVariables = (VariableRecord **)std::calloc(gVariableCount, sizeof(VariableRecord *));
    uint32_t number = kFirstScriptVariable;
    for (VarType t : types) {
        gVariables[number] = (VariableRecord *)std::calloc(1, sizeof(VariableRecord));
        gVariables[number]->category = 1;
        if (t == VAR_INT)
            AllocIntElements(number, 0);
        else if (t == VAR_DOUBLE)
            AllocFloatElements(number, 0.0);
        else
            AllocStringElements(number, "", 0);
        number++;
    }
}
