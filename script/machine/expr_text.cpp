// The integer parser of plain expression text: + - * / % and parentheses
// over decimal numbers, with the 64-bit wrap-around of the machine.
#include "script/machine/expr_text.h"

#include "base/arith.h"

namespace {
// A recursive-descent parser over one shared cursor p: Sum calls Term, which calls Factor, so * /
// % bind tighter than + -, and each level leaves p on the first byte it could not use.
struct TextParser {
    const char *p;

    void SkipBlanks()
    {
        while (*p == ' ' || *p == '\t')
            p++;
    }
    // The next token's first byte (0 at the end), without consuming it.
    char Peek()
    {
        SkipBlanks();
        // A line break reads as the end, so nothing after it is ever consumed.
        return *p == '\n' ? 0 : *p;
    }
    int64_t Factor(int depth)
    {
        char c = Peek();
        if (c >= '0' && c <= '9') {
            // Digits accumulate unsigned, so a number too large for 64 bits wraps instead of
            // overflowing.
            uint64_t v = 0;
            while (*p >= '0' && *p <= '9')
                v = v * 10 + (uint64_t)(*p++ - '0');
            return (int64_t)v;
        }
        // Past 256 nested parentheses the '(' is not consumed and reads as 0, which also stops the
        // parse there.
        if (c == '(' && depth < 256) {
            p++;
            int64_t v = Sum(depth + 1);
            if (Peek() == ')')
                p++;
            return v;
        }
        return 0;
    }
    int64_t Term(int depth)
    {
        int64_t v = Factor(depth);
        for (;;) {
            char c = Peek();
            if (c != '*' && c != '/' && c != '%')
                return v;
            p++;
            // A trailing operator is consumed but leaves v as it is: "4*" gives 4.
            if (Peek() == 0)
                return v;
            int64_t r = Factor(depth);
            if (c == '*')
                v = MulWrap64(v, r);
            else if (r != 0)
                v = c == '/' ? DivWrap64(v, r) : RemWrap64(v, r);
        }
    }
    int64_t Sum(int depth)
    {
        char c = Peek();
        bool negate = false;
        // One leading sign negates only the first term: "-2*3" is -(2*3) = -6.
        if (c == '+' || c == '-') {
            negate = c == '-';
            p++;
        }
        int64_t v = Term(depth);
        if (negate)
            v = NegWrap64(v);
        for (;;) {
            c = Peek();
            if (c != '+' && c != '-')
                return v;
            p++;
            if (Peek() == 0)
                return v;
            int64_t r = Term(depth);
            v = c == '+' ? AddWrap64(v, r) : SubWrap64(v, r);
        }
    }
};
}  // namespace

int64_t EvalIntExpressionText(const char *text)
{
    if (!text)
        return 0;
    TextParser parser{text};
    return parser.Sum(0);
}
