// E-mote characters on the card: each player is drawn by its library into
// its layer's one render-target tile, with the device transforms set here,
// during the card's tree draw; then the layer is drawn like any textured
// layer. Also the players' clock, their release, and the device table the
// library draws through. Loading players and the command are media/emote/.
#pragma once
#include <cstdint>

#include "base/ktemote_abi.h"

struct LayerObject;
struct ObjectNode;

// The device's world, view and projection transforms (row vectors, as
// Direct3D 9 multiplies them) that the library's strips are drawn with.
struct EmoteTransforms {
    double world[4][4], view[4][4], projection[4][4];
};
extern EmoteTransforms gEmoteTransforms;

void SetEmotePlayerPosition(LayerObject *layer, double x, double y);
void SetEmotePlayerScale(LayerObject *layer, double scale);
void SetEmotePlayerRotation(LayerObject *layer, double angle);
// Advances the layer's player by milliseconds (as frames of 60 a second).
void AdvanceEmotePlayer(LayerObject *layer, double milliseconds);
void DrawEmotePlayer(LayerObject *layer);
// The transforms for a view of viewWidth x viewHeight moved by (x, y) and
// turned by angle degrees. A width or height of 0 counts as a 1 x 1 view.
void SetEmoteTransforms(double viewWidth, double viewHeight, double x, double y, double angle);
void ResetEmoteTransforms(void);
// 1 when a player animates or is busy, else 0.
int IsAnyEmoteAnimating(void);
// The layer's player goes (its slots cleared, textureKind 0); the layer's
// texture stays.
void ReleaseEmotePlayer(LayerObject *layer);
// Every player, then the driver context.
void ReleaseAllEmotePlayers(void);
// Image-process effects 8 and 9: the player of `from` moves to `to`. 0.
int MoveEmoteBinding(ObjectNode *from, ObjectNode *to);

// The tree draw's step for an E-mote layer: its player into its tile 0.
void DrawEmoteLayer(ObjectNode *node);
// The pacing's E-mote clock: pending steps applied, then each player's step
// set to the time this frame lasts: its period when the frame is on time
// (the pacing sleeps out the rest), the time it took when late, 16 ms after
// a stall of more than 10 s.
void AdvanceEmoteClock(uint32_t elapsedMs, uint32_t periodMs);
// The frame step's question: any player animating asks a full redraw.
void AnimateEmotePlayers(void);
// The table of the renderer's device handed to the library with the context.
const KtEmoteDevice *EmoteDeviceTable(void);
// Fills gEmoteRenderHooks' drawing, transforms and release, and the layer
// deletion and image-process hooks of the players.
void InstallEmoteRenderHooks(void);
