// The sound commands, the sound objects and the ROOT sound.
#include "media/sound/sound_commands.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "base/cp932.h"
#include "core/engine_lock.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "core/object_tree.h"
#include "media/sound/sound_stream.h"
#include "media/sound/sound_thread.h"
#include "platform/audio.h"
#include "resources/file_sources.h"
#include "script/machine/arg_decoder.h"
#include "script/machine/command_table.h"
#include "media/sound/sound_object.h"
#include "script/project_settings.h"
#include "script/machine/variables.h"

namespace {

// Released nodes, kept for the rest of the run.
std::vector<ObjectNode *> sReleasedNodes;

// The sound path of argument 0 against the sound context: 1 a group, 0 a
// plain sound, -1 after a reported error.
int ResolveSoundPath(char *path)
{
    char name[kObjectPathMax];
    BoundedCopyCp932(name, sizeof name, ArgText(0));
    // The resolver's result is passed through unchanged as the group, plain or error answer.
    return ResolveObjectPath(path, name, gSoundContext, 0);
}

ObjectNode *FindSound(const char *path, int isGroup)
{
    EngineLockGuard lock;
    // The lookup runs under the engine lock; a node that has no record yet counts as absent.
    ObjectNode *node = FindObjectByPath(gSoundRoot, path, isGroup ? LookupGroup : LookupObject);
    return node && node->payload ? node : nullptr;
}

int Post(ObjectNode *node, int code, int32_t argument, const char *name = nullptr)
{
    return PostSoundRequest(node, code, argument, name);
}

// The file argument: stop what plays, resolve the name over the file
// sources with the sound extensions, and load it. 0 to go on, 1 when the
// file does not exist (the command ends), -1 to stop the script.
int LoadFileArgument(ObjectNode *node, SoundObject *o)
{
    int state;
    {
        EngineLockGuard lock;
        // The state is read under the lock and then used after the lock is released.
        state = o->state;
    }
    // A sound that is not idle is stopped, and the wait lasts until it is idle, so the load
    // request never meets a sound that is still playing.
    if (state != kSoundIdle) {
        Post(node, kSoundStop, 0);
        WaitForSoundIdle(node);
    }
    char name[kObjectPathMax];
    BoundedCopyCp932(name, sizeof name, ArgText(2));
    char resolved[kResourceNameMax];
    FileSourceRecord record = {};
    int r = ResolveResourceFile(&record, resolved, name, ResourceSound);
    // A negative resolver result stops the script; a positive one means the name was not found and
    // ends only this command.
    if (r < 0)
        return -1;
    if (r > 0) {
        SayToAuthor(("sound \"" + std::string(name) +
                     "\" is in no pack and no file of the game folder; "
                     "nothing is loaded")
                        .c_str());
        return 1;
    }
    // The file type becomes the record's format code: WAVE 2, Ogg 1, and 0 for anything else,
    // which is a fatal error.
    uint8_t format = record.typeCode == FileTypeCode::Wave ? 2 : record.typeCode == FileTypeCode::Ogg ? 1 : 0;
    if (!format) {
        ReportScriptError(kErrSoundFileType, kFatal, CommandNameOf(SLOT_SOUND_LOAD), resolved);
        return -1;
    }
    {
        EngineLockGuard lock;
        // The format is stored before the load request is posted.
        o->format = format;
    }
    // The load is waited for, so the requests that sound_load posts afterwards follow a finished
    // load.
    WaitForSoundRequest(Post(node, kSoundLoad, 0, resolved));
    return 0;
}

// A missing argument reads as 0.
int32_t Arg32(int id) { return (int32_t)ArgInt(id, 0); }

// Reads the frame under the play cursor; -1 when the buffer cannot tell.
int32_t ReadCursorSample(SoundObject *object, int right)
{
    PlatSoundBuffer *b = object ? (PlatSoundBuffer *)object->stream.buffer : nullptr;
    PlatSoundBufferInfo info;
    if (!b || PlatSoundBufferGetInfo(b, &info) != 0)
        return -1;
    int channels = info.format.channels, bits = info.format.bits;
    // Only one or two channels at 8 or 16 bits are read; any other format gives -1.
    if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16))
        return -1;
    uint32_t play = 0;
    if (PlatSoundBufferGetPosition(b, &play, nullptr) != 0)
        return -1;
    // One frame in bytes: stereo 16-bit gives 4 and mono 8-bit gives 1.
    uint32_t frame = (uint32_t)(channels * bits / 8);
    PlatSoundRegion r1, r2;
    if (PlatSoundBufferLock(b, play, frame, &r1, &r2) != 0)
        return -1;
    int32_t level = -1;
    // A lock that splits the frame across the buffer's end leaves the first region short, and the
    // level stays -1.
    if (r1.bytes >= frame) {
        // The right sample is read only from stereo; mono reads its single sample for either side.
        int at = right && channels == 2 ? 1 : 0;
        // A 16-bit sample's size as the 16-bit value reads it: -32768 stays.
        int16_t v =
            bits == 16 ? (int16_t)(r1.data[at * 2] | r1.data[at * 2 + 1] << 8) : (int16_t)(r1.data[at] - 128);
        level = (int16_t)(v < 0 ? -v : v);
    }
    // A failed unlock turns even a level that was read into -1.
    if (PlatSoundBufferUnlock(b, &r1, &r2) != 0)
        return -1;
    return level;
}

// The receiving element of sound_info.
struct InfoTarget {
    uint32_t var;
    int64_t element;
};

void StoreNumber(const InfoTarget &t, int64_t v) { SetNumberVarElement(t.var, t.element, v); }

void StoreEmpty(const InfoTarget &t)
{
    // The empty value follows the variable's type: text gets "", double gets 0.0, and any other
    // type, or no record, gets number 0.
    VariableRecord *v = GetVariableRecord(t.var);
    if (v && v->type == VAR_TEXT)
        SetStringVarElement(t.var, t.element, "");
    else if (v && v->type == VAR_DOUBLE)
        SetVarElementFromDouble(t.var, t.element, 0.0);
    else
        StoreNumber(t, 0);
}

}  // namespace

SoundObject *CreateSoundObject(ObjectNode *node)
{
    if (!node)
        return nullptr;
    SoundObject *o = (SoundObject *)KtCalloc(1, sizeof(SoundObject));
    if (!o) {
        ReportError(kErrOutOfMemory, kFatal);
        return nullptr;
    }
    o->pan = 256;
    o->volume = 256;
    o->targetVolume = 256;
    o->previousTarget = 256;
    o->enabled = 1;
    // The payload is attached only once the record exists, so FindSound never returns a node
    // without one.
    node->payload = o;
    return o;
}

int CreateSoundRoot(void)
{
    ObjectNode *node;
    {
        EngineLockGuard lock;
        // ROOT is created under the lock with its own sort key; if the record fails, the node
        // stays without a payload and -1 is returned.
        node = CreateObjectByPath(gSoundRoot, "ROOT", 0, kRootSoundSortKey);
        SoundObject *o = CreateSoundObject(node);
        if (!o)
            return -1;
        // The file name is a single space, the same name that the load request below carries.
        BoundedCopyCp932(o->fileName, sizeof o->fileName, " ");
        o->format = 2;
    }
    // The requests are posted after the lock is released, in the order volume, load, play, and
    // none of them is waited for.
    Post(node, kSoundSetVolume, 2);
    Post(node, kSoundLoad, 0, " ");
    Post(node, kSoundPlay, 0);
    return 0;
}

// A game whose settings turn sound off loads and plays nothing; its author
// hears why once, at the first sound file a script names.
static void SaySoundIsOff(void)
{
    static int said;
    // The check reads the setting and not gSoundMode, says nothing without a file argument, and
    // speaks only once per run.
    if (said || gSoundModeSetting != 0 || !ArgPos(2))
        return;
    said = 1;
    SayToAuthor(("sound \"" + std::string(ArgText(2)) +
                 "\" is not loaded: game.txt turns sound off (\"sound 0\" or no sound line), so no sound "
                 "command does anything; \"sound 1\" turns it on")
                    .c_str());
}

int8_t CmdSoundLoad(void)
{
    if (DecodeCommandArgs(SLOT_SOUND_LOAD) != 0)
        return -1;
    // With sound off the command does nothing else and succeeds.
    if (gSoundMode == 0) {
        SaySoundIsOff();
        return 0;
    }
    char path[kObjectPathMax];
    int isGroup = ResolveSoundPath(path);
    if (isGroup < 0)
        return -1;
    int withFile = ArgPos(2) != 0;
    ObjectNode *node = FindSound(path, isGroup);
    if (!node) {
        // A missing plain sound without a file is a quiet no-op, and a group given a file is
        // fatal. Otherwise a group without a file, or a plain sound with one, is created with sort
        // key 1.
        if (!isGroup && !withFile)
            return 0;
        if (isGroup && withFile) {
            ReportScriptError(kErrSoundFileOnGroup, kFatal, CommandNameOf(SLOT_SOUND_LOAD));
            return -1;
        }
        EngineLockGuard lock;
        node = CreateObjectByPath(gSoundRoot, path, isGroup, 1);
        if (!node || !CreateSoundObject(node))
            return -1;
    }
    SoundObject *o = SoundObjectOf(node);
    if (withFile) {
        int r = LoadFileArgument(node, o);
        // A missing file ends the command with 0; any other failure stops the script.
        if (r != 0)
            return r < 0 ? -1 : 0;
    }
    if (ArgPos(1)) {
        int32_t volume;
        {
            EngineLockGuard lock;
            // Argument 1 sets enabled (default 1), and then the current volume is posted
            // unchanged.
            o->enabled = (uint8_t)ArgInt(1, 1);
            volume = o->volume;
        }
        Post(node, kSoundSetVolume, volume);
    }
    if (ArgPos(6))
        Post(node, kSoundSetStart, Arg32(6));
    if (ArgPos(7))
        Post(node, kSoundSetLoopStart, Arg32(7));
    if (ArgPos(8))
        Post(node, kSoundSetEnd, Arg32(8));
    if (ArgPos(9)) {
        {
            EngineLockGuard lock;
            // The loop count is also written into the record, so sound_info id 13 reads it at once
            // without waiting for the thread.
            o->loopCount = Arg32(9);
        }
        Post(node, kSoundSetLoopCount, Arg32(9));
    }
    if (ArgPos(11))
        Post(node, kSoundSetPan, Arg32(11));
    if (ArgPos(12))
        Post(node, kSoundSetFrequency, Arg32(12));
    if (ArgPos(13))
        Post(node, kSoundNoOp, 0);
    // Argument 10 becomes a fade when argument 3 is present and a plain set otherwise, and it is
    // posted before the play or stop request.
    if (ArgPos(10))
        Post(node, ArgPos(3) ? kSoundFadeVolume : kSoundSetVolume, Arg32(10));
    if (ArgPos(3)) {
        // Only the value 1 plays, and the command waits for it; any other value posts a fade-out
        // stop with the same argument 5 and does not wait.
        if (ArgInt(3, 0) == 1)
            WaitForSoundRequest(Post(node, kSoundPlay, Arg32(5)));
        else
            Post(node, kSoundFadeOutStop, Arg32(5));
    }
    // Argument 4 pauses on 1 and resumes on any other value, and the command waits either way.
    if (ArgPos(4))
        WaitForSoundRequest(Post(node, kSoundPause, ArgInt(4, 0) == 1 ? 1 : 0));
    return 0;
}

void ReleaseSoundNode(ObjectNode *node)
{
    if (!node)
        return;
    Post(node, kSoundStop, 0);
    // The wait for idle runs before the lock is taken, and the node is kept in sReleasedNodes
    // instead of being freed.
    WaitForSoundIdle(node);
    EngineLockGuard lock;
    UnlinkObjectNode(node);
    FreeObjectNodeIndex(node);
    sReleasedNodes.push_back(node);
}

void ReleaseSoundChildren(ObjectNode *group)
{
    // firstChild is read again each turn because every release unlinks the child; the loop ends
    // when the group is empty, and groups (kind 1) recurse.
    for (;;) {
        ObjectNode *child;
        {
            EngineLockGuard lock;
            child = group->firstChild;
        }
        if (!child)
            return;
        if (child->kind == 1)
            ReleaseSoundSubtree(child);
        else
            ReleaseSoundNode(child);
    }
}

void ReleaseSoundSubtree(ObjectNode *group)
{
    // Children go first, then the group itself.
    ReleaseSoundChildren(group);
    ReleaseSoundNode(group);
}

void FreeReleasedSoundNodes(void)
{
    for (ObjectNode *node : sReleasedNodes) {
        if (SoundObject *o = SoundObjectOf(node)) {
            ReleaseSoundBuffer(o);
            std::free(o);
        }
        // The buffer and record are freed before the node that holds them, and the list is emptied
        // so a second call frees nothing.
        std::free(node);
    }
    sReleasedNodes.clear();
}

int8_t CmdSoundRelease(void)
{
    if (DecodeCommandArgs(SLOT_SOUND_RELEASE) != 0)
        return -1;
    char path[kObjectPathMax];
    int isGroup = ResolveSoundPath(path);
    if (isGroup < 0)
        return -1;
    ObjectNode *node = FindSound(path, isGroup);
    // A sound that is not found is not an error.
    if (!node)
        return 0;
    if (node->kind == 1)
        ReleaseSoundSubtree(node);
    else
        ReleaseSoundNode(node);
    return 0;
}

int32_t ReadSoundLevelAtCursor(SoundObject *object) { return ReadCursorSample(object, 0); }

int32_t ReadSoundLevelRight(SoundObject *object) { return ReadCursorSample(object, 1); }

int8_t CmdSoundInfo(void)
{
    if (DecodeCommandArgs(SLOT_SOUND_INFO) != 0)
        return -1;
    char path[kObjectPathMax];
    int isGroup = ResolveSoundPath(path);
    if (isGroup < 0)
        return -1;
    int dest = ArgPos(23);
    // Without argument 23 there is nowhere to store, so nothing is looked up after the path has
    // been resolved.
    if (!dest)
        return 0;
    // The value of ArgPos(23) indexes the decoded variable-number and element arrays.
    InfoTarget t = {(uint32_t)gDecodedArgs.gArgVarNumber[dest], gDecodedArgs.gArgElementIndex[dest]};
    ObjectNode *node = FindSound(path, isGroup);
    if (!node) {
        StoreEmpty(t);
        return 0;
    }
    // The lock is held to the end, across the variable writes and the buffer read.
    EngineLockGuard lock;
    SoundObject *o = SoundObjectOf(node);
    const SoundStreamState &s = o->stream;
    // Ids 1 to 7: the first one given is the answer.
    const int64_t first[7] = {o->format > 0, o->enabled,  SoundIsPlaying(o->state), o->paused, o->volume,
                              o->pan,        o->frequency};
    // Ids 1 to 7 are checked in order and the first one present wins: with ids 3 and 5 given, only
    // playing is stored.
    for (int id = 1; id <= 7; id++)
        if (ArgPos(id)) {
            StoreNumber(t, first[id - 1]);
            return gQuitRequested ? -1 : 0;
        }
    // Else each one given in this order, the last one given standing.
    static const int kOrder[] = {9, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22};
    for (int id : kOrder) {
        if (!ArgPos(id))
            continue;
        switch (id) {
        case 8: SetStringVarElement(t.var, t.element, o->fileName); break;
        case 9: StoreNumber(t, o->format); break;
        case 10: StoreNumber(t, o->startMs); break;
        case 11: StoreNumber(t, o->loopStartMs); break;
        case 12: StoreNumber(t, o->endMs); break;
        case 13: StoreNumber(t, o->loopCount); break;
        case 14: StoreNumber(t, o->playsDone); break;
        // Played time in ms is playedBytes*1000 over the byte rate: 88200 bytes at 44100 per
        // second gives 2000. It is 0 when the rate is 0.
        case 15: StoreNumber(t, s.bytesPerSecond ? o->playedBytes * 1000 / s.bytesPerSecond : 0); break;
        case 16: StoreNumber(t, o->lengthMs); break;
        case 17: StoreNumber(t, s.format.channels); break;
        case 18: StoreNumber(t, s.format.bitsPerSample); break;
        case 19: StoreNumber(t, s.format.samplesPerSec); break;
        case 20: StoreNumber(t, ReadSoundLevelAtCursor(o)); break;
        case 21: StoreNumber(t, ReadSoundLevelRight(o)); break;
        // The only id left in kOrder is 22.
        default: StoreNumber(t, o->decoderKind); break;
        }
    }
    return gQuitRequested ? -1 : 0;
}

void RegisterSoundCommands(void)
{
    RegisterCommandHandler(SLOT_SOUND_LOAD, CmdSoundLoad);
    RegisterCommandHandler(SLOT_SOUND_RELEASE, CmdSoundRelease);
    RegisterCommandHandler(SLOT_SOUND_INFO, CmdSoundInfo);
}
