// Fills the decoded-argument record directly, as the argument decoder would,
// for the "...FromArgs" entries of command handlers:
//
//   DecodedArgs args;  // every argument absent
//   ArgsBuilder().Text(0, "shot").Int(14, 1).Ref(7, 1000, 0);
//   EXPECT_EQ(FileCommandFromArgs(), 0);
//
// Text buffers are made on first use and freed by FreeArgDecoder.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "script/machine/arg_decoder.h"

class ArgsBuilder {
public:
    ArgsBuilder()
    {
        ForgetDecodedImage();
        std::memset(gDecodedArgs.gArgPosition, 0, sizeof gDecodedArgs.gArgPosition);
        gDecodedArgs.gArgCount = 0;
    }
    ArgsBuilder &Text(int id, const char *text)
    {
        int p = Next(id);
        if (!gDecodedArgs.gArgText[p])
            gDecodedArgs.gArgText[p] = (char *)std::calloc(1, kArgTextSize);
        std::snprintf(gDecodedArgs.gArgText[p], kArgTextSize, "%s", text);
        gDecodedArgs.gArgLength[p] = (uint32_t)std::strlen(gDecodedArgs.gArgText[p]);
        return *this;
    }
    ArgsBuilder &Int(int id, int64_t value, int op = 0)
    {
        int p = Next(id);
        gDecodedArgs.gArgValue[p] = value;
        gDecodedArgs.gArgAssignOp[p] = op;
        return *this;
    }
    // A variable element passed by reference (a command's result).
    ArgsBuilder &Ref(int id, uint32_t variable, int64_t element)
    {
        int p = Next(id);
        gDecodedArgs.gArgVarNumber[p] = (int32_t)variable;
        gDecodedArgs.gArgElementIndex[p] = element;
        gDecodedArgs.gArgIsReference[p] = 1;
        return *this;
    }

private:
    static int Next(int id)
    {
        int p = ++gDecodedArgs.gArgCount;
        gDecodedArgs.gArgParamId[p] = id;
        gDecodedArgs.gArgPosition[(uint8_t)id] = (uint8_t)p;
        return p;
    }
};
