// E-mote characters: loading the player library, the driver context made
// from the card's device, the players made for layers, and the E-mote
// command (slot 12). The card's drawing of the players is render/emote_draw.
#pragma once
#include <cstdint>

#include "base/ktemote_abi.h"

struct LayerObject;

enum { SLOT_EMOTE = 12 };

// Loads the library ("emotedriver.dll" probed and freed, then
// "ZERuzov.dll"), takes its entries and sets gEmoteAvailable; a library that
// is missing or lacks an entry leaves E-mote off, silently. 0.
int LoadEmoteDriver(void);
// Releases every player and the context, and unloads the library (shutdown).
void FreeEmoteDriver(void);
// Binds the driver to a new device: releases all players, then asks the
// library once for a context; 0 made, 1 none (110 is then not called).
int InitEmoteDevice(const KtEmoteDevice *device);
// 0, or 1 after one of the boxes "EmotePlayerがすでに読み込まれています.",
// "EmotePlayer読み込みに失敗しました." or "EmotePlayer最大読込数をオーバー
// しました." (the player then stays on the layer).
int LoadEmotePlayer(LayerObject *layer, const uint8_t *bytes, uint32_t byteCount);
// A new UTF-8 text from byteLength bytes of code page 932, terminated; the
// caller frees it with free(). Bytes that do not convert become U+FFFD.
char *ConvertCp932ToUtf8(const char *text, int byteLength);

int8_t CmdEmote(void);
// The command on arguments already decoded (tests).
int8_t EmoteFromArgs(void);
// Registers slot 12 and the graphics hooks of the players.
void RegisterEmoteCommands(void);
// Every player slot and the pending steps cleared, the library entries kept
// (tests).
void ResetEmotePlayerTable(void);
