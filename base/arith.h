// Signed 64-bit arithmetic with every case defined (no undefined behaviour):
// the expression machine, the assignment operators,
// the task and mathematics commands and the property operators of the command
// handlers build on these.
//
// The engine's division rules, and the helper that serves each:
// - expression machine "/" and "%" in integer arithmetic: a divisor of 0 gives
//   0 -> DivWrap64, RemWrap64;
// - expression machine "/" in double arithmetic: a divisor of 0.0 gives 0.0 ->
//   DivDouble; its "%" leaves a unchanged (no helper needed);
// - assignment "/=" and "%=" (and the property operator "divide"): nothing
//   happens when the value is 0 -> TryDiv64, TryRem64 (false: leave the
//   target alone);
// - assignment "%=" on a double element: both sides truncated to int64, the
//   remainder stored back as a double; nothing happens when the truncated
//   divisor is 0 (also for a divisor such as 0.5) -> TryRemTruncDouble.
#pragma once
#include <cmath>
#include <cstdint>
#include <limits>

inline int64_t AddWrap64(int64_t a, int64_t b) { return (int64_t)((uint64_t)a + (uint64_t)b); }
inline int64_t SubWrap64(int64_t a, int64_t b) { return (int64_t)((uint64_t)a - (uint64_t)b); }
inline int64_t MulWrap64(int64_t a, int64_t b) { return (int64_t)((uint64_t)a * (uint64_t)b); }
inline int64_t NegWrap64(int64_t a) { return (int64_t)(0 - (uint64_t)a); }

// Saturating forms (results held at INT64_MIN / INT64_MAX).
inline int64_t AddSat64(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? INT64_MAX : INT64_MIN;
    return r;
}
inline int64_t SubSat64(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_sub_overflow(a, b, &r))
        return b < 0 ? INT64_MAX : INT64_MIN;
    return r;
}
inline int64_t MulSat64(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r))
        return ((a < 0) != (b < 0)) ? INT64_MIN : INT64_MAX;
    return r;
}
// b must not be 0; INT64_MIN / -1 gives INT64_MAX.
inline int64_t DivSat64(int64_t a, int64_t b)
{
    if (a == INT64_MIN && b == -1)
        return INT64_MAX;
    return a / b;
}

// Truncating division; a / 0 = 0, INT64_MIN / -1 = INT64_MIN (wraps).
inline int64_t DivWrap64(int64_t a, int64_t b)
{
    if (b == 0)
        return 0;
    if (b == -1)
        return NegWrap64(a);
    return a / b;
}

// Remainder with the sign of a; a % 0 = 0, INT64_MIN % -1 = 0.
inline int64_t RemWrap64(int64_t a, int64_t b)
{
    if (b == 0 || b == -1)
        return 0;
    return a % b;
}

// Division and remainder that refuse a divisor of 0: false and *out untouched.
inline bool TryDiv64(int64_t a, int64_t b, int64_t *out)
{
    if (b == 0)
        return false;
    *out = DivWrap64(a, b);
    return true;
}
inline bool TryRem64(int64_t a, int64_t b, int64_t *out)
{
    if (b == 0)
        return false;
    *out = RemWrap64(a, b);
    return true;
}

// Truncation toward zero: NaN gives 0; values at or beyond the int64 range
// give INT64_MIN or INT64_MAX (infinities included).
inline int64_t TruncDoubleToInt64(double d)
{
    if (std::isnan(d))
        return 0;
    if (d >= 9223372036854775808.0)  // 2^63
        return INT64_MAX;
    if (d <= -9223372036854775808.0)  // -2^63 is representable: exact
        return INT64_MIN;
    return (int64_t)d;
}

// Truncation to a 32-bit value, the way the engine stores int64 results into
// 32-bit fields: the low 32 bits of the int64 (two's complement).
inline int32_t WrapToInt32(int64_t v) { return (int32_t)(uint32_t)(uint64_t)v; }

// a / b in double arithmetic, 0.0 when b is 0.0 (either sign).
inline double DivDouble(double a, double b) { return b == 0.0 ? 0.0 : a / b; }

// Integer remainder of two doubles ("%=" on a double): both are
// truncated toward zero to int64 (TruncDoubleToInt64) and the int64
// remainder is returned as a double. False, *out untouched, when the truncated
// divisor is 0 (b in (-1, 1), or NaN). 7.9 and 3.0 give 1.0.
inline bool TryRemTruncDouble(double a, double b, double *out)
{
    int64_t d = TruncDoubleToInt64(b);
    if (d == 0)
        return false;
    *out = (double)RemWrap64(TruncDoubleToInt64(a), d);
    return true;
}

// The same as a value: a is returned unchanged when the truncated divisor is 0.
inline double RemTruncDouble(double a, double b)
{
    double r = a;
    TryRemTruncDouble(a, b, &r);
    return r;
}

// The assignment operators of command arguments applied to a 64-bit value:
// 0 set, 1 add, 2 subtract, 3 multiply, 4 divide (truncated toward zero; a
// divisor of 0 leaves the current value). Other operators leave the current
// value. ApplyArithOp wraps on overflow; the clamped forms saturate at the
// int64 range before they clamp.
enum { ARITH_SET = 0, ARITH_ADD = 1, ARITH_SUB = 2, ARITH_MUL = 3, ARITH_DIV = 4 };

inline int64_t ApplyArithOp(int op, int64_t current, int64_t operand)
{
    switch (op) {
    case ARITH_SET: return operand;
    case ARITH_ADD: return AddWrap64(current, operand);
    case ARITH_SUB: return SubWrap64(current, operand);
    case ARITH_MUL: return MulWrap64(current, operand);
    case ARITH_DIV: return operand == 0 ? current : DivWrap64(current, operand);
    default: return current;
    }
}

// Add is lowered to max, subtract raised to min, multiply and the quotient
// held in min..max; set is not clamped.
inline int64_t ApplyArithOpClamped(int op, int64_t current, int64_t operand, int64_t min, int64_t max)
{
    int64_t r;
    switch (op) {
    case ARITH_SET: return operand;
    case ARITH_ADD: r = AddSat64(current, operand); return r > max ? max : r;
    case ARITH_SUB: r = SubSat64(current, operand); return r < min ? min : r;
    case ARITH_MUL: r = MulSat64(current, operand); break;
    case ARITH_DIV:
        if (operand == 0)
            return current;
        r = DivSat64(current, operand);
        break;
    default: return current;
    }
    if (r < min)
        r = min;
    if (r > max)
        r = max;
    return r;
}

// Subtract, multiply and divide are raised to min; set and add are not.
inline int64_t ApplyArithOpMin(int op, int64_t current, int64_t operand, int64_t min)
{
    return ApplyArithOpClamped(op, current, operand, min, INT64_MAX);
}
