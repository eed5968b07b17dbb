// The KOTAVE_* settings of the environment (README, "Settings"). They are
// checked once, when the platform starts: a value the engine cannot honour
// is said on standard error, one line each, and never passes in silence.
#pragma once

// Checks every setting the platform knows; says each problem. Returns 0, or
// PLAT_ERR when the run cannot go on as asked (an unknown platform).
int PlatCheckSettings(void);

// Says one problem on standard error: "kotave: " and the formatted line.
void PlatSayProblem(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
