/*
 * Loads the character player library and exposes it to scripts. LoadEmoteDriver resolves the
 * library's entries by ordinal into gEmoteDll.api and sets gEmoteAvailable. InitEmoteDevice
 * replaces gEmoteDll.context for a new device. LoadEmotePlayer makes a player for a layer, stores
 * it in the layer's textures and records the layer in the first free slot of gEmotePlayers. The
 * slot-12 command (CmdEmote, then EmoteFromArgs) finds a layer by path and forwards its arguments
 * to that layer's player. FreeEmoteDriver and InitEmoteDevice both walk the same slot table to
 * release players before the context goes.
 */
#include "media/emote/emote_host.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/alloc.h"
#include "base/cp932.h"
#include "core/errors.h"
#include "core/object_tree.h"
#include "graphics/emote_players.h"
#include "graphics/layer_delete.h"
#include "graphics/layer_object.h"
#include "graphics/pictures/image_file.h"
#include "platform/dynlib.h"
#include "platform/text.h"
#include "resources/compression.h"
#include "script/commands/layer_arg_path.h"
#include "script/commands/small_commands.h"
#include "script/machine/arg_decoder.h"
#include "script/machine/command_table.h"
#include "script/machine/variables.h"

namespace {

// "EmotePlayerがすでに読み込まれています."
const char kAlreadyLoadedText[] =
    "EmotePlayer\x82\xAA\x82\xB7\x82\xC5\x82\xC9\x93\xC7\x82\xDD\x8D\x9E\x82\xDC"
    "\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB7.";
// "EmotePlayer読み込みに失敗しました."
const char kLoadFailedText[] = "EmotePlayer\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94\x73\x82\xB5"
                               "\x82\xDC\x82\xB5\x82\xBD.";
// "EmotePlayer最大読込数をオーバーしました."
const char kTooManyText[] = "EmotePlayer\x8D\xC5\x91\xE5\x93\xC7\x8D\x9E\x90\x94\x82\xF0\x83I\x81[\x83o\x81"
                            "[\x82\xB5\x82\xDC\x82\xB5\x82\xBD.";

// Upper bound on name/value pairs one command sets; RunVariableArgs clamps its count to it.
constexpr int kMaxVariablePairs = 256;

// The looked-up pointer is written to *out even when null; the result is 0 when it was found and
// -1 otherwise.
template <typename T>
int TakeEntry(PlatDynLib *lib, uint16_t ordinal, T *out)
{
    *out = (T)PlatDynLibSymbolByOrdinal(lib, ordinal);
    return *out ? 0 : -1;
}

// Every entry the engine calls; -1 when one is missing.
int TakeEntries(PlatDynLib *lib, EmoteDriverApi *a)
{
    // Results are OR-ed so every entry is still looked up. A single missing one, for example draw
    // alone, makes r nonzero and the whole set fail.
    int r = 0;
    r |= TakeEntry(lib, KTEMOTE_CREATE_CONTEXT, &a->createContext);
    r |= TakeEntry(lib, KTEMOTE_RELEASE_CONTEXT, &a->releaseContext);
    r |= TakeEntry(lib, KTEMOTE_INIT_CONTEXT, &a->initContext);
    r |= TakeEntry(lib, KTEMOTE_LOAD_PLAYER, &a->loadPlayer);
    r |= TakeEntry(lib, KTEMOTE_RELEASE_PLAYER, &a->releasePlayer);
    r |= TakeEntry(lib, KTEMOTE_START_PLAYER, &a->startPlayer);
    r |= TakeEntry(lib, KTEMOTE_SET_COEFF1, &a->setCoeff1);
    r |= TakeEntry(lib, KTEMOTE_SET_COEFF2, &a->setCoeff2);
    r |= TakeEntry(lib, KTEMOTE_SET_COEFF3, &a->setCoeff3);
    r |= TakeEntry(lib, KTEMOTE_SET_POSITION, &a->setPosition);
    r |= TakeEntry(lib, KTEMOTE_SET_SCALE, &a->setScale);
    r |= TakeEntry(lib, KTEMOTE_SET_ROTATION, &a->setRotation);
    r |= TakeEntry(lib, KTEMOTE_SET_VARIABLE, &a->setVariable);
    r |= TakeEntry(lib, KTEMOTE_SET_COLOUR, &a->setColour);
    r |= TakeEntry(lib, KTEMOTE_RESET_COLOUR, &a->resetColour);
    r |= TakeEntry(lib, KTEMOTE_PLAY_TIMELINE, &a->playTimeline);
    r |= TakeEntry(lib, KTEMOTE_IS_PLAYING, &a->isPlaying);
    r |= TakeEntry(lib, KTEMOTE_STOP_TIMELINE, &a->stopTimeline);
    r |= TakeEntry(lib, KTEMOTE_SKIP, &a->skip);
    r |= TakeEntry(lib, KTEMOTE_ADVANCE, &a->advance);
    r |= TakeEntry(lib, KTEMOTE_IS_ANIMATING, &a->isAnimating);
    r |= TakeEntry(lib, KTEMOTE_DRAW, &a->draw);
    return r ? -1 : 0;
}

// A path that does not fit the 4352-byte buffer, or cannot be built, gives null, the same as a
// library that is absent.
PlatDynLib *OpenEmoteCompanion(const char *dllName)
{
    char path[4352];
    if (CompanionPath(dllName, path, sizeof path) != 0)
        return nullptr;
    return PlatDynLibOpen(path);
}

// Installed as gEmoteAvailableHook by RegisterEmoteCommands.
int EmoteAvailable(void) { return gEmoteAvailable ? 1 : 0; }

// The elements of a variable (0 for none).
int64_t ElementCount(uint32_t variable)
{
    VariableRecord *v = GetVariableRecord(variable);
    return v ? v->elementCount : 0;
}

// Integer arguments are ten-thousandths: 5000 gives 0.5f, the value LoadEmotePlayer starts each
// coefficient at.
float Coefficient(int id) { return (float)(ArgInt(id, 0) / 10000.0); }

void RunTimelineArgs(void *player)
{
    const EmoteDriverApi &a = gEmoteDll.api;
    // Argument 12 is the timeline name in code page 932. The driver is given UTF-8. A failed
    // conversion skips the timeline step.
    const char *name = ArgText(12);
    char *utf8 = ConvertCp932ToUtf8(name, (int)strlen(name));
    if (!utf8)
        return;
    // Only the value 1 plays, with 1 as the third argument; any other value stops the named
    // timeline.
    if (ArgInt(13, 0) == 1)
        a.playTimeline(player, utf8, 1);
    else
        a.stopTimeline(player, utf8);
    free(utf8);
}

void RunVariableArgs(void *player)
{
    // Arguments 15 and 16 name variables, so their variable numbers are read instead of their
    // values.
    int names = ArgPos(15), values = ArgPos(16);
    uint32_t nameVar = (uint32_t)gDecodedArgs.gArgVarNumber[names];
    uint32_t valueVar = (uint32_t)gDecodedArgs.gArgVarNumber[values];
    int64_t n = ArgInt(17, 0);
    // The count is clamped to both arrays and then to kMaxVariablePairs. With argument 17 at 10, 4
    // name elements and 8 value elements, n becomes 4.
    int64_t a = ElementCount(nameVar), b = ElementCount(valueVar);
    if (a < n)
        n = a;
    if (b < n)
        n = b;
    if (n > kMaxVariablePairs)
        n = kMaxVariablePairs;
    // Argument 14 is scaled by 0.06: 500 gives 30.0f.
    float frames = (float)(ArgInt(14, 0) * 0.06);
    for (int64_t i = 0; i < n; i++) {
        const char *name = GetStringVarElement(nameVar, i);
        // The loop stops at the first name element that cannot be read. Values are read as doubles
        // and narrowed to float.
        if (!name)
            break;
        gEmoteDll.api.setVariable(player, name, (float)GetDoubleVarElement(valueVar, i), frames, 0.0f);
    }
}

}  // namespace

int LoadEmoteDriver(void)
{
    // The driver must lie beside the player library; it is not kept.
    PlatDynLib *driver = OpenEmoteCompanion("emotedriver.dll");
    // Every failure path returns 0 too, leaving gEmoteAvailable unset, so start-up goes on without
    // the feature.
    if (!driver)
        return 0;
    PlatDynLibClose(driver);
    PlatDynLib *lib = OpenEmoteCompanion("ZERuzov.dll");
    if (!lib)
        return 0;
    // Entries are gathered in a local first, so gEmoteDll changes only once all of them were
    // found.
    EmoteDriverApi api = {};
    if (TakeEntries(lib, &api) != 0) {
        PlatDynLibClose(lib);
        return 0;
    }
    gEmoteDll.module = lib;
    gEmoteDll.api = api;
    gEmoteDll.context = nullptr;
    gEmoteAvailable = 1;
    return 0;
}

void FreeEmoteDriver(void)
{
    if (!gEmoteDll.module)
        return;
    // Players are released before the context and the module is closed last, because every api
    // entry points into that module.
    for (int i = 0; i < kEmotePlayerSlots; i++) {
        LayerObject *l = gEmotePlayers.layer[i];
        if (l && l->textures.emotePlayer) {
            gEmoteDll.api.releasePlayer(l->textures.emotePlayer);
            l->textures.emotePlayer = nullptr;
            l->textureKind = 0;
        }
    }
    ResetEmotePlayerTable();
    if (gEmoteDll.context)
        gEmoteDll.api.releaseContext(gEmoteDll.context);
    PlatDynLibClose(gEmoteDll.module);
    // The cleared record has a null module, so a second call returns at once.
    gEmoteDll = EmoteDll{};
    gEmoteAvailable = 0;
}

int InitEmoteDevice(const KtEmoteDevice *device)
{
    if (!gEmoteAvailable)
        return 1;
    // The players of the old device go first (ReleaseAllEmotePlayers).
    for (int i = 0; i < kEmotePlayerSlots; i++) {
        LayerObject *l = gEmotePlayers.layer[i];
        gEmotePlayers.layer[i] = nullptr;
        if (l && l->textures.emotePlayer) {
            gEmoteDll.api.releasePlayer(l->textures.emotePlayer);
            l->textures.emotePlayer = nullptr;
            l->textureKind = 0;
        }
    }
    if (gEmoteDll.context) {
        gEmoteDll.api.releaseContext(gEmoteDll.context);
        gEmoteDll.context = nullptr;
    }
    // One attempt: a library that gives no context is not asked again, and
    // a null context is never initialised.
    KtEmoteContextRecord record = {device, 0, 0};
    // The record carries the device and two zero fields.
    gEmoteDll.context = gEmoteDll.api.createContext(&record);
    if (!gEmoteDll.context)
        return 1;
    gEmoteDll.api.initContext(gEmoteDll.context, 0);
    return 0;
}

int LoadEmotePlayer(LayerObject *layer, const uint8_t *bytes, uint32_t byteCount)
{
    if (!layer)
        return 1;
    // A layer that already has a player is refused; its player is kept.
    if (layer->textures.emotePlayer) {
        ShowMessageF("", kAlreadyLoadedText);
        return 1;
    }
    void *player = nullptr;
    // With the library off, player stays null and the load-failed box is shown.
    if (gEmoteAvailable)
        gEmoteDll.api.loadPlayer(gEmoteDll.context, bytes, byteCount, &player);
    // The player is stored on the layer before a slot is looked for. When the table is full it
    // stays on the layer without a slot.
    layer->textures.emotePlayer = player;
    if (!player) {
        ShowMessageF("", kLoadFailedText);
        return 1;
    }
    // This is a linear search for the first empty slot.
    int slot = 0;
    while (slot < kEmotePlayerSlots && gEmotePlayers.layer[slot])
        slot++;
    if (slot == kEmotePlayerSlots) {
        ShowMessageF("", kTooManyText);
        return 1;
    }
    gEmotePlayers.layer[slot] = layer;
    gEmotePlayers.pendingMs[slot] = 0;
    // The three coefficients start at 0.5, set in the same order as arguments 2, 3 and 4 set them
    // in EmoteFromArgs.
    gEmoteDll.api.setCoeff1(player, 0.5f);
    gEmoteDll.api.setCoeff3(player, 0.5f);
    gEmoteDll.api.setCoeff2(player, 0.5f);
    return 0;
}

char *ConvertCp932ToUtf8(const char *text, int byteLength)
{
    // A null text or a non-positive length gives empty input. Input is cut at its first NUL, so
    // "ab\0cd" with length 5 converts "ab".
    std::string in(text ? text : "", text && byteLength > 0 ? (size_t)byteLength : 0);
    in.resize(strnlen(in.c_str(), in.size()));
    std::string out;
    PlatCp932ToUtf8(in.c_str(), &out);
    // This returns null when allocation fails.
    char *r = (char *)KtMalloc(out.size() + 1);
    if (r)
        memcpy(r, out.c_str(), out.size() + 1);
    return r;
}

int8_t EmoteFromArgs(void)
{
    char path[kObjectPathMax];
    // A kind of 1 selects a group lookup, any other non-negative kind an object lookup, and a
    // negative kind is an error.
    int kind = ResolveLayerArgPath(path, 0, 1);
    if (kind < 0)
        return -1;
    ObjectNode *node = FindObjectByPath(gLayerRoot, path, kind == 1 ? LookupGroup : LookupObject);
    LayerObject *layer = node ? (LayerObject *)node->payload : nullptr;
    void *player = layer ? layer->textures.emotePlayer : nullptr;
    // A missing layer, a layer without a player, or the library being off makes the command do
    // nothing, which is not an error.
    if (!player || !gEmoteAvailable)
        return 0;
    const EmoteDriverApi &a = gEmoteDll.api;
    // Steps run in a fixed order: timeline, skip (argument 11 equal to 1), the coefficients,
    // colour, then variables.
    if (ArgPos(12))
        RunTimelineArgs(player);
    if (ArgInt(11, 0) == 1)
        a.skip(player);
    if (ArgPos(2))
        a.setCoeff1(player, Coefficient(2));
    if (ArgPos(3))
        a.setCoeff3(player, Coefficient(3));
    if (ArgPos(4))
        a.setCoeff2(player, Coefficient(4));
    if (ArgPos(5)) {
        // A zero in argument 5 resets the colour. Otherwise arguments 6 to 10 are passed, with
        // defaults 0, 1, 1, 1 and 1.
        if (ArgInt(5, 0) == 0)
            a.resetColour(player);
        else
            a.setColour(player, (float)ArgInt(6, 0), (float)ArgInt(7, 1), (float)ArgInt(8, 1),
                        (float)ArgInt(9, 1), (float)ArgInt(10, 1));
    }
    // All three of the names, values and count must be given.
    if (ArgPos(15) && ArgPos(16) && ArgPos(17))
        RunVariableArgs(player);
    return 0;
}

// A decoding failure returns -1 without running the command.
int8_t CmdEmote(void) { return DecodeCommandArgs(SLOT_EMOTE) != 0 ? -1 : EmoteFromArgs(); }

void RegisterEmoteCommands(void)
{
    RegisterCommandHandler(SLOT_EMOTE, CmdEmote);
    gEmoteAvailableHook = EmoteAvailable;
    gLoadEmotePlayerHook = LoadEmotePlayer;
}

void ResetEmotePlayerTable(void) { memset(&gEmotePlayers, 0, sizeof gEmotePlayers); }
