// The mathematics command (the C runtime's floating-point functions, random
// integers from the engine's Mersenne Twister, the CRC-32 of a text, the value
// of an integer expression held in a text) and the geometry command (a
// position and two scales from an integer and a double parameter array).
#pragma once
#include <cstdint>

int8_t CmdMath(void);
int8_t CmdGeometry(void);

// A random integer between a and b, both included, in either order, from one
// 32-bit draw of the generator: low + draw modulo the span, the span taken
// unsigned so that the whole int64 range works (the draw is then taken as
// it is).
int64_t RandomBetween(int64_t a, int64_t b);

// The geometry parameters: I[k] and D[k] are element k of the two arrays (0
// when the array has no element k). Fills X, Y, U and V into out.
constexpr int kGeometryIntParams = 8;
constexpr int kGeometryDoubleParams = 31;
void ComputeGeometry(const int64_t I[kGeometryIntParams], const double D[kGeometryDoubleParams],
                     double out[4]);
