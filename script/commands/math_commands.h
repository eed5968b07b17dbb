// The mathematics command (the C runtime's floating-point functions, random
// integers from the engine's Mersenne Twister, the CRC-32 of a text, the value
// of an integer expression held in a text) and the geometry command (a
// position and two scales from an integer and a double parameter array).
#pragma once
#include <cstdint>

int8_t CmdMath(void);
int8_t CmdGeometry(void);

// The range of a random draw between a and b, both included, in either
// order: low + draw modulo the span, the span taken unsigned so that the
// whole int64 range works. The modulo of the 32-bit draw is worked out
// without a division: a span above 2^32 (or of 2^64, held as 0) takes the
// draw as it is, a power of two masks it, any other span multiplies by its
// reciprocal (exact for every 32-bit draw and span below 2^32).
struct RandomRange {
    uint64_t low;
    uint64_t span;        // below 2^32 when reciprocal is set
    uint64_t mask;        // the draw's bits kept when reciprocal is 0
    uint64_t reciprocal;  // 2^64 / span rounded up, or 0
};
RandomRange MakeRandomRange(int64_t a, int64_t b);

// draw modulo the range's span, plus low.
inline int64_t RandomInRange(const RandomRange &r, uint32_t draw)
{
    uint64_t offset =
        r.reciprocal ? (uint64_t)(((unsigned __int128)(r.reciprocal * draw) * r.span) >> 64) : draw & r.mask;
    return (int64_t)(r.low + offset);
}

// A random integer between a and b from one 32-bit draw of the generator.
int64_t RandomBetween(int64_t a, int64_t b);

// The decoded operands of one mathematics instruction: the function that
// runs, where its result goes and what it works on. Decoding evaluates the
// operands (by their expression types, in the command's order) and finds the
// destination element; running computes and stores.
struct MathArgs {
    uint8_t flag;       // the function; 0 when no flag is given (nothing runs)
    uint8_t intBranch;  // the absolute value of an integer expression
    uint32_t var;       // the destination variable and element
    int64_t element;
    int64_t *intSlot;     // the destination when it is an element of int64 storage
    double *doubleSlot;   // or of double storage; both null: the checked store
    int64_t x;            // the absolute value's integer operand
    double fx, fy;        // the floating operands
    RandomRange range;    // the random draw
    const char *text;     // the CRC-32's and the text expression's text
    uint32_t textLength;  // (the text in place when it is a lone text variable)
};

// 0, or -1 after a reported error.
int DecodeMathArgs(MathArgs *a);
// 0, or -1 when a failed store stopped the task.
int8_t RunMath(const MathArgs *a);

// The geometry parameters: I[k] and D[k] are element k of the two arrays (0
// when the array has no element k). Fills X, Y, U and V into out.
constexpr int kGeometryIntParams = 8;
constexpr int kGeometryDoubleParams = 31;
void ComputeGeometry(const int64_t I[kGeometryIntParams], const double D[kGeometryDoubleParams],
                     double out[4]);
