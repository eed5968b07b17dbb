/*
 * Defines the shared E-mote library state, player table and load hook.
 */
#include "graphics/emote_players.h"

EmoteDll gEmoteDll;
EmotePlayerTable gEmotePlayers;
EmoteLoadFn gLoadEmotePlayerHook;
