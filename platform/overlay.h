// Overlays: pictures shown above a window's client surface, at rectangles of
// its client area. They stand in for the child windows a desktop shows over
// the engine's picture (a window movie, the Flash host, menus).
//
// An overlay is not part of the surface: every presentation of its window
// draws the window's shown overlays over a copy of the surface, in creation
// order, each picture stretched over its rectangle (nearest neighbour), so
// the engine's own drawing never sees them. The headless backend keeps the
// composited picture as the presented one and writes it to the frame dumps;
// the SDL backend draws it. PlatOverlayPresent presents a window again as its
// surface stands, for frames the engine leaves undrawn while an overlay
// changes (a movie plays while the windows stay undrawn).
//
// An overlay without a picture draws nothing (a placeholder for a host that
// shows nothing). Every function is safe on any thread (a movie's decoding
// thread sets its pictures) and returns 0 or a negative PLAT_ERR_* unless it
// says otherwise; an unknown id gives PLAT_ERR_ARG.
#pragma once
#include <cstdint>

#include "platform/window.h"

enum { PLAT_OVERLAY_COUNT = 16 };

// A new shown overlay over window `window` (0..3, need not exist yet) at
// `rect` (client coordinates; may reach outside the client area, where it is
// clipped). Returns its id (>= 0), PLAT_ERR_ARG for a bad window or rect, or
// PLAT_ERR when all PLAT_OVERLAY_COUNT are in use.
int PlatOverlayCreate(int window, const PlatRect *rect);
int PlatOverlayDestroy(int id);
int PlatOverlaySetRect(int id, const PlatRect *rect);
int PlatOverlayGetRect(int id, int *window, PlatRect *rect);  // either may be nullptr
int PlatOverlayShow(int id, int shown);                       // 1 shown, 0 hidden
// Copies `pic` as the overlay's picture; nullptr (or an empty picture)
// removes it. The copy is the overlay's own: `pic` may change at once.
int PlatOverlaySetPicture(int id, const PlatPicture *pic);
// The number of overlays over `window` that draw something (shown, with a
// picture): 0 lets a presentation skip the copy.
int PlatOverlayDrawnCount(int window);
// The number of overlay records in use (any window): what the engine has not
// released yet.
int PlatOverlayLiveCount(void);
// Presents `window` again with the surface as it stands and the overlays as
// they are now; `frame` names the frame dump as PlatWindowPresent does.
int PlatOverlayPresent(int window, uint32_t frame);

// For the backends: draws the shown overlays of `window` into `bgra`, a copy
// of its client surface of `width` x `height` pixels, `stride` bytes a row.
// Returns how many it drew.
int PlatOverlayComposite(int window, uint8_t *bgra, int width, int height, int stride);
// Destroys every overlay (platform shutdown and tests).
void PlatOverlayReset(void);
