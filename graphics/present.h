// Presentation: each window's picture (the image of its root layer) is put on
// the screen through the platform's client surface.
//
// The frame step's present step invalidates a window whose picture changed
// and remembers the changed area; the paint message that follows draws it
// (RedrawWindowPicture): 1:1 only the changed area when the picture has the
// game's size, or the whole picture scaled into the back buffer and centred
// when the main window is larger. A window with nothing to show is painted
// black in every frame.
#pragma once
#include <cstdint>

#include "base/rect64.h"

struct ObjectNode;
struct WindowRecord;

// The area each window's next paint presents (kRect64BoundsReset: none, the
// paint then presents the whole picture).
extern Rect64 gPendingPresentArea[4];

// True when the main window is neither fullscreen nor maximised.
int IsWindowedPresent(void);

// The per-frame present step for one window: returns gQuitRequested.
int PresentWindowGdi(WindowRecord *rec);
int PresentWindowAt(int w);

// The paint of a window: presents the pending area (else the whole picture)
// at once and shows the surface with the frame counter.
void RedrawWindowPicture(WindowRecord *rec);

// Puts `area` (inclusive, picture coordinates) of the picture of `root` into
// the window's client surface, scaling when the main window needs it.
int PresentWindowFrame(WindowRecord *rec, ObjectNode *root, Rect64 area);
