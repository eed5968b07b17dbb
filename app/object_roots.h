// The roots of the four object trees (layers, tasks, sounds, menus), made by
// start-up with their first children: the "W0" layer group window 0 shows,
// the task group and "SYSTEM", "S0" and "M0".
#pragma once

// Builds the four trees. width and height are window 0's client size (the
// size of the "W0" layer), and window 0 (when its record exists) takes "W0"
// as its root layer. 0, or -1 after a reported failure.
int CreateObjectRoots(int width, int height);
