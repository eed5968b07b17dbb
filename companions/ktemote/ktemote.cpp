// The E-mote player library: KTEM characters loaded from bytes, animated by
// variables, timelines and a colour, and drawn through the device table the
// engine hands over with the context. It is called only by ordinal
// (kotave_ordinals below); docs/ktem.md gives each ordinal's meaning.
#include <iconv.h>

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/ktem_format.h"
#include "base/ktemote_abi.h"
#include "companions/ktemote/ktem_model.h"
#include "platform/dynlib.h"

namespace {

struct Player;

// The device table is copied in at creation. players heads a doubly linked list that FreePlayer
// unlinks from and KtEmoteReleaseContext empties.
struct Context {
    KtEmoteDevice device;
    Player *players;  // every live player of the context
};

// A move from `from` to `to` over `length` frames, with `elapsed` frames done. The colour move
// uses from 0 to 1 as a fraction; the colours themselves live in colourFrom and colourTo.
struct Transition {
    float from, to, length, elapsed;
    uint8_t active;
};

// Play state of one model timeline, at the same index; time is in frames.
struct TimelineState {
    float time;
    uint8_t playing;
};

// values and transitions are indexed by variable, including the coefficients added on load.
// timelines is indexed like model.timelines. The four colour entries are red, green, blue and
// alpha, each 0..1.
struct Player {
    Context *context;
    Player *prev, *next;
    KtemModel model;
    std::vector<float> values;
    std::vector<Transition> transitions;
    std::vector<TimelineState> timelines;
    int coeff[3];  // the variables $c1, $c2, $c3
    float colour[4];
    Transition colourMove;
    float colourFrom[4], colourTo[4];
    float x, y, scale, rotation;
    std::vector<uint64_t> textures;  // made on the first draw
    // Set only once every texture has been created; ReleaseTextures clears it, so the next draw
    // creates them again.
    uint8_t texturesMade;
    // Vertices batched for one texture between flushes; FlushStrip clears it after each draw call.
    std::vector<KtEmoteVertex> strip;
};

float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// Linear search by exact name; the first match wins, and -1 means none.
int FindVariable(const Player *p, const std::string &name)
{
    for (size_t i = 0; i < p->model.variables.size(); i++) {
        if (p->model.variables[i].name == name)
            return (int)i;
    }
    return -1;
}

// A null name matches no timeline.
int FindTimeline(const Player *p, const char *name)
{
    for (size_t i = 0; name && i < p->model.timelines.size(); i++) {
        if (p->model.timelines[i].name == name)
            return (int)i;
    }
    return -1;
}

// Adds $c1..$c3 when the file has no such variables.
void EnsureCoefficients(Player *p)
{
    // Added coefficients range over -1e9..1e9 with initial 0, so clamping practically never bites.
    // They are appended after the file's variables, so the file's binding and track indices stay
    // valid.
    static const char *const names[3] = {"$c1", "$c2", "$c3"};
    for (int i = 0; i < 3; i++) {
        int v = FindVariable(p, names[i]);
        if (v < 0) {
            p->model.variables.push_back(KtemVariable{names[i], -1e9f, 1e9f, 0});
            v = (int)p->model.variables.size() - 1;
        }
        p->coeff[i] = v;
    }
}

// Clamped to the variable's range. For example, 1.5 on a 0..1 variable stores 1.
void SetValue(Player *p, int v, float value)
{
    const KtemVariable &var = p->model.variables[(size_t)v];
    p->values[(size_t)v] = Clamp(value, var.minimum, var.maximum);
}

void ApplyTimeline(Player *p, size_t t)
{
    // Each track sets its variable from its keys at the timeline's current time. When two tracks
    // name one variable, the later one wins.
    for (const KtemTrack &k : p->model.timelines[t].tracks)
        SetValue(p, k.variable, EvaluateKtemKeys(k.keys, p->timelines[t].time));
}

// The timeline restarts at frame 0, and its frame-0 values are applied at once instead of waiting
// for the next Advance.
void StartTimeline(Player *p, size_t t)
{
    p->timelines[t].time = 0;
    p->timelines[t].playing = 1;
    ApplyTimeline(p, t);
}

// Moves a transition on by frames; the value it has then.
float StepTransition(Transition *t, float frames)
{
    // For example, from 0 to 10 over 4 frames, one frame gives 2.5. Reaching or passing the length
    // ends the move on exactly `to`.
    t->elapsed += frames;
    if (t->elapsed >= t->length) {
        t->active = 0;
        return t->to;
    }
    return t->from + (t->to - t->from) * (t->elapsed / t->length);
}

void StepColour(Player *p, float frames)
{
    if (!p->colourMove.active)
        return;
    Transition &t = p->colourMove;
    t.elapsed += frames;
    // The fraction reaches 1 once elapsed covers length, and the colour then lands exactly on
    // colourTo. A zero or negative length finishes on the first step.
    float f = t.elapsed >= t.length ? 1.0f : t.elapsed / t.length;
    if (f >= 1.0f)
        t.active = 0;
    for (int i = 0; i < 4; i++)
        p->colour[i] =
            f >= 1.0f ? p->colourTo[i] : p->colourFrom[i] + (p->colourTo[i] - p->colourFrom[i]) * f;
}

void Advance(Player *p, float frames)
{
    // Zero, negative, NaN and infinite steps are ignored; the negated comparison is what catches
    // NaN.
    if (!(frames > 0) || !std::isfinite(frames))
        return;
    // Transitions are stepped before timelines. A variable both moved and driven by a playing
    // timeline ends each step with the timeline's value.
    for (size_t v = 0; v < p->transitions.size(); v++) {
        if (p->transitions[v].active)
            SetValue(p, (int)v, StepTransition(&p->transitions[v], frames));
    }
    StepColour(p, frames);
    for (size_t t = 0; t < p->timelines.size(); t++) {
        TimelineState &s = p->timelines[t];
        if (!s.playing)
            continue;
        const KtemTimeline &line = p->model.timelines[t];
        s.time += frames;
        // A looping timeline wraps: with length 60, a time of 58 stepped by 5 gives 63 mod 60 = 3.
        // A zero-length or non-looping timeline stops at its length instead, which also keeps fmod
        // away from a zero divisor.
        if (s.time >= line.length) {
            if ((line.flags & KTEM_TL_LOOP) && line.length > 0) {
                s.time = std::fmod(s.time, line.length);
            } else {
                s.time = line.length;
                s.playing = 0;
            }
        }
        // The timeline is applied even on the step that stops it, so its variables keep its final
        // keys.
        ApplyTimeline(p, t);
    }
}

bool AnyTransition(const Player *p)
{
    for (const Transition &t : p->transitions) {
        if (t.active)
            return true;
    }
    return p->colourMove.active != 0;
}

// With loopingToo false, looping timelines are ignored because they never end on their own.
bool AnyTimeline(const Player *p, bool loopingToo)
{
    for (size_t t = 0; t < p->timelines.size(); t++) {
        if (p->timelines[t].playing && (loopingToo || !(p->model.timelines[t].flags & KTEM_TL_LOOP)))
            return true;
    }
    return false;
}

// Code page 932 to UTF-8; the bytes as they are when they do not convert.
std::string FromCp932(const char *name)
{
    // The output gets three bytes of room per input byte plus one.
    std::string in(name), out(in.size() * 3 + 1, '\0');
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == (iconv_t)-1)
        return in;
    char *src = in.data(), *dst = out.data();
    size_t left = in.size(), room = out.size();
    // A single iconv call converts the whole name. Any failure, including a character that does
    // not convert, returns the input bytes unchanged.
    size_t r = iconv(cd, &src, &left, &dst, &room);
    iconv_close(cd);
    if (r == (size_t)-1)
        return in;
    // room is what was left unused, so the string is cut to the bytes written.
    out.resize(out.size() - room);
    return out;
}

void ReleaseTextures(Player *p)
{
    // Zero handles are skipped: MakeTextures zeroes all of them first, so after a partial failure
    // only those made are released. releaseTexture may be absent from the device table.
    for (uint64_t t : p->textures) {
        if (t && p->context->device.releaseTexture)
            p->context->device.releaseTexture(p->context->device.user, t);
    }
    p->textures.clear();
    p->texturesMade = 0;
}

// Textures are released while the context is still reachable through p. The head of the context's
// list moves on when p is the first player.
void FreePlayer(Player *p)
{
    ReleaseTextures(p);
    Context *c = p->context;
    if (p->prev)
        p->prev->next = p->next;
    else
        c->players = p->next;
    if (p->next)
        p->next->prev = p->prev;
    delete p;
}

// An affine map: x' = a x + c y + e, y' = b x + d y + f.
struct Affine {
    float a, b, c, d, e, f;
};

// Applying the result equals applying n and then m. Its translation is m applied to n's
// translation plus m's own.
Affine Compose(const Affine &m, const Affine &n)  // m after n
{
    return Affine{m.a * n.a + m.c * n.b, m.b * n.a + m.d * n.b,       m.a * n.c + m.c * n.d,
                  m.b * n.c + m.d * n.d, m.a * n.e + m.c * n.f + m.e, m.b * n.e + m.d * n.f + m.f};
}

// Scales, then rotates, then translates. With sx 2 and rotation pi/2, the point (1,0) goes to
// (0,2) and then to (x, y+2).
Affine Place(float x, float y, float rotation, float sx, float sy)
{
    float cs = std::cos(rotation), sn = std::sin(rotation);
    return Affine{cs * sx, sn * sx, -sn * sy, cs * sy, x, y};
}

uint32_t VertexColour(const float colour[4], float opacity)
{
    // Each channel is clamped to 0..1 and rounded, so 0.5 gives 128. The bytes are packed alpha,
    // red, green, blue from the top; alpha is the colour alpha times the part's opacity.
    auto byte = [](float v) { return (uint32_t)(Clamp(v, 0, 1) * 255.0f + 0.5f); };
    return byte(colour[3] * opacity) << 24 | byte(colour[0]) << 16 | byte(colour[1]) << 8 | byte(colour[2]);
}

int MakeTextures(Player *p)
{
    const KtEmoteDevice &d = p->context->device;
    // All handles are zeroed first, so a failure part way releases only the textures already
    // created.
    p->textures.assign(p->model.textures.size(), 0);
    for (size_t i = 0; i < p->model.textures.size(); i++) {
        const KtemTexture &t = p->model.textures[i];
        if (!d.createTexture ||
            d.createTexture(d.user, t.width, t.height, t.bgra.data(), &p->textures[i]) < 0) {
            ReleaseTextures(p);
            return -1;
        }
    }
    p->texturesMade = 1;
    return 0;
}

int FlushStrip(Player *p, uint64_t texture)
{
    int r = 0;
    // A strip of fewer than 3 vertices, such as the empty first flush with texture 0, draws
    // nothing. The strip is cleared either way.
    if (p->strip.size() >= 3 && p->context->device.drawStrip)
        r = p->context->device.drawStrip(p->context->device.user, texture, p->strip.data(),
                                         (int32_t)p->strip.size());
    p->strip.clear();
    return r;
}

// Appends a quad to the strip, joined to the quad before by two repeated
// vertices (the triangles between them have no area).
void AppendQuad(std::vector<KtEmoteVertex> *strip, const KtEmoteVertex q[4])
{
    // For quads A and B the strip becomes a0 a1 a2 a3 a3 b0 b0 b1 b2 b3. The repeated vertices
    // make only zero-area triangles, so one strip holds any number of quads.
    if (!strip->empty()) {
        strip->push_back(strip->back());
        strip->push_back(q[0]);
    }
    strip->insert(strip->end(), q, q + 4);
}

int Draw(Player *p)
{
    // A zero scale or a model without parts draws nothing and counts as success. Textures are made
    // on the first draw that gets past this check.
    if (p->scale == 0 || p->model.parts.empty())
        return 0;
    if (!p->texturesMade && MakeTextures(p) < 0)
        return -1;
    // The figure: the canvas origin at the position, x growing to the left
    // of the world (the engine's view mirrors it back), scaled and rotated.
    Affine figure = Compose(Affine{-1, 0, 0, 1, p->x, p->y},
                            Compose(Place(0, 0, p->rotation, p->scale, p->scale),
                                    Affine{1, 0, 0, 1, -p->model.originX, -p->model.originY}));
    size_t n = p->model.parts.size();
    std::vector<Affine> place(n);
    std::vector<float> opacity(n);
    uint64_t current = 0;
    int rc = 0;
    for (size_t i = 0; i < n; i++) {
        const KtemPart &part = p->model.parts[i];
        // The channels start at the part's base values; each binding then adds the delta its keys
        // give at its variable's current value.
        float ch[KTEM_CH_COUNT] = {part.baseX,  part.baseY,  part.rotation,
                                   part.scaleX, part.scaleY, part.opacity};
        for (const KtemBinding &b : part.bindings)
            ch[b.channel] += EvaluateKtemKeys(b.keys, p->values[b.variable]);
        Affine own = Place(ch[KTEM_CH_X], ch[KTEM_CH_Y], ch[KTEM_CH_ROTATION], ch[KTEM_CH_SCALE_X],
                           ch[KTEM_CH_SCALE_Y]);
        float o = Clamp(ch[KTEM_CH_OPACITY], 0, 1);
        // A child's transform and opacity build on its parent's, which the reader guarantees was
        // placed earlier in this loop. For example, opacity 0.5 under a parent at 0.5 draws at
        // 0.25.
        if (part.parent >= 0) {
            place[i] = Compose(place[(size_t)part.parent], own);
            opacity[i] = o * opacity[(size_t)part.parent];
        } else {
            place[i] = Compose(figure, own);
            opacity[i] = o;
        }
        // Invisible or untextured parts are still placed above, so their children can build on
        // them.
        if (part.texture == kKtemNoTexture || part.srcW == 0 || part.srcH == 0 || opacity[i] <= 0 ||
            p->colour[3] <= 0)
            continue;
        const KtemTexture &t = p->model.textures[part.texture];
        uint64_t texture = p->textures[part.texture];
        // Consecutive parts with one texture share a single drawStrip call; a change of texture
        // flushes the batch. A failed flush makes the draw return -1 but the remaining parts are
        // still drawn.
        if (texture != current) {
            if (FlushStrip(p, current) < 0)
                rc = -1;
            current = texture;
        }
        uint32_t colour = VertexColour(p->colour, opacity[i]);
        const Affine &m = place[i];
        KtEmoteVertex q[4];
        for (int k = 0; k < 4; k++) {
            // Corner k takes bit 0 for the right edge and bit 1 for the bottom edge, giving the
            // order 0,0 / w,0 / 0,h / w,h that a strip needs. Positions are relative to the pivot,
            // and u and v are divided by the texture's size to fall in 0..1.
            float lx = (k & 1 ? part.srcW : 0) - part.pivotX, ly = (k & 2 ? part.srcH : 0) - part.pivotY;
            q[k].x = m.a * lx + m.c * ly + m.e;
            q[k].y = m.b * lx + m.d * ly + m.f;
            q[k].z = 0;
            q[k].u = (float)(part.srcX + (k & 1 ? part.srcW : 0)) / (float)t.width;
            q[k].v = (float)(part.srcY + (k & 2 ? part.srcH : 0)) / (float)t.height;
            q[k].colour = colour;
        }
        AppendQuad(&p->strip, q);
    }
    // The last batch is drawn here.
    if (FlushStrip(p, current) < 0)
        rc = -1;
    return rc;
}

#define KTEMOTE_EXPORT extern "C" __attribute__((visibility("default")))

}  // namespace

// Answers 0 for every ordinal the engine looks up but never calls.
KTEMOTE_EXPORT int KtEmoteUnused(void) { return 0; }

KTEMOTE_EXPORT void *KtEmoteCreateContext(const KtEmoteContextRecord *record)
{
    // The device table must be at least as large as this library's KtEmoteDevice and must supply
    // createTexture and drawStrip; releaseTexture is checked where it is used.
    if (!record || !record->device || record->device->size < sizeof(KtEmoteDevice) ||
        !record->device->createTexture || !record->device->drawStrip)
        return nullptr;
    // The table is copied, so the record itself need not outlive this call. Null is returned when
    // allocation fails.
    Context *c = new (std::nothrow) Context{*record->device, nullptr};
    return c;
}

KTEMOTE_EXPORT int KtEmoteInitContext(void *context, int zero)
{
    (void)zero;
    // Only reports whether a context was given; the second argument is ignored.
    return context ? 1 : 0;
}

// Releases the context with any player the engine has not released.
KTEMOTE_EXPORT int KtEmoteReleaseContext(void *context)
{
    Context *c = (Context *)context;
    if (!c)
        return 0;
    // FreePlayer unlinks the head each time, so the loop ends when the list is empty.
    while (c->players)
        FreePlayer(c->players);
    delete c;
    return 1;
}

KTEMOTE_EXPORT int KtEmoteLoadPlayer(void *context, const uint8_t *bytes, uint32_t byteCount, void **out)
{
    if (!out)
        return 0;
    *out = nullptr;
    Context *c = (Context *)context;
    if (!c || !bytes)
        return 0;
    // Value-initialised: position 0, rotation 0, no transitions and no list links until it is
    // linked below.
    Player *p = new (std::nothrow) Player{};
    if (!p)
        return 0;
    // A file that does not read leaves nothing linked and *out null.
    if (ReadKtemModel(bytes, byteCount, &p->model) < 0) {
        delete p;
        return 0;
    }
    p->context = c;
    // The coefficients are added before values and transitions are sized, so those vectors cover
    // them too.
    EnsureCoefficients(p);
    size_t vars = p->model.variables.size();
    p->values.resize(vars);
    // Initial values go through SetValue, so an initial value outside its range is clamped.
    for (size_t v = 0; v < vars; v++)
        SetValue(p, (int)v, p->model.variables[v].initial);
    p->transitions.assign(vars, Transition{});
    p->timelines.assign(p->model.timelines.size(), TimelineState{});
    for (float &c4 : p->colour)
        c4 = 1;
    p->scale = 1;
    // The new player becomes the head of the context's list.
    p->next = c->players;
    if (c->players)
        c->players->prev = p;
    c->players = p;
    *out = p;
    return 1;
}

KTEMOTE_EXPORT int KtEmoteReleasePlayer(void *player)
{
    if (!player)
        return 0;
    FreePlayer((Player *)player);
    return 1;
}

// Starts the timelines marked to play on their own.
KTEMOTE_EXPORT int KtEmoteStartPlayer(void *player)
{
    Player *p = (Player *)player;
    if (!p)
        return 0;
    for (size_t t = 0; t < p->timelines.size(); t++) {
        if (p->model.timelines[t].flags & KTEM_TL_AUTOPLAY)
            StartTimeline(p, t);
    }
    return 1;
}

static int SetCoefficient(void *player, int which, float value)
{
    Player *p = (Player *)player;
    if (!p || !std::isfinite(value))
        return 0;
    // Setting a coefficient cancels any transition on it, so the next Advance does not pull it
    // back; a playing timeline can still overwrite it.
    p->transitions[(size_t)p->coeff[which]].active = 0;
    SetValue(p, p->coeff[which], value);
    return 1;
}

KTEMOTE_EXPORT int KtEmoteSetCoeff1(void *player, float value) { return SetCoefficient(player, 0, value); }
KTEMOTE_EXPORT int KtEmoteSetCoeff2(void *player, float value) { return SetCoefficient(player, 1, value); }
KTEMOTE_EXPORT int KtEmoteSetCoeff3(void *player, float value) { return SetCoefficient(player, 2, value); }

// The two trailing floats are ignored.
KTEMOTE_EXPORT int KtEmoteSetPosition(void *player, float x, float y, float, float)
{
    Player *p = (Player *)player;
    if (!p || !std::isfinite(x) || !std::isfinite(y))
        return 0;
    p->x = x;
    p->y = y;
    return 1;
}

KTEMOTE_EXPORT int KtEmoteSetScale(void *player, float scale, float, float)
{
    Player *p = (Player *)player;
    if (!p || !std::isfinite(scale))
        return 0;
    p->scale = scale;
    return 1;
}

KTEMOTE_EXPORT int KtEmoteSetRotation(void *player, float radians, float, float)
{
    Player *p = (Player *)player;
    if (!p || !std::isfinite(radians))
        return 0;
    p->rotation = radians;
    return 1;
}

// Moves a variable to value over frames (at once for 0 frames or fewer).
KTEMOTE_EXPORT int KtEmoteSetVariable(void *player, const char *name, float value, float frames, float)
{
    Player *p = (Player *)player;
    if (!p || !name || !std::isfinite(value) || !std::isfinite(frames))
        return 0;
    int v = FindVariable(p, FromCp932(name));
    if (v < 0)
        return 0;
    const KtemVariable &var = p->model.variables[(size_t)v];
    value = Clamp(value, var.minimum, var.maximum);
    Transition &t = p->transitions[(size_t)v];
    // With no frames the value is set at once. Otherwise it moves from the current value: 0 to 1
    // over 10 frames gives 0.1 after one frame.
    if (frames <= 0) {
        t.active = 0;
        p->values[(size_t)v] = value;
        return 1;
    }
    t = Transition{p->values[(size_t)v], value, frames, 0, 1};
    return 1;
}

// The colour multiplier moves to (r, g, b, a) over frames.
KTEMOTE_EXPORT int KtEmoteSetColour(void *player, float frames, float r, float g, float b, float a)
{
    Player *p = (Player *)player;
    float to[4] = {r, g, b, a};
    if (!p || !std::isfinite(frames))
        return 0;
    for (int i = 0; i < 4; i++) {
        if (!std::isfinite(to[i]))
            return 0;
        p->colourFrom[i] = p->colour[i];
        p->colourTo[i] = Clamp(to[i], 0, 1);
    }
    // The move runs as a fraction from 0 to 1 over frames; StepColour blends colourFrom toward
    // colourTo by that fraction.
    p->colourMove = Transition{0, 1, frames, 0, 1};
    // A zero or negative length is finished at once by a one-frame step.
    if (frames <= 0)
        StepColour(p, 1);
    return 1;
}

KTEMOTE_EXPORT int KtEmoteResetColour(void *player)
{
    Player *p = (Player *)player;
    if (!p)
        return 0;
    // Cancels any colour move and returns to opaque white, leaving colours unchanged.
    p->colourMove.active = 0;
    for (float &c : p->colour)
        c = 1;
    return 1;
}

KTEMOTE_EXPORT int KtEmotePlayTimeline(void *player, const char *name, int restart)
{
    Player *p = (Player *)player;
    int t = p ? FindTimeline(p, name) : -1;
    if (t < 0)
        return 0;
    // restart 1 always starts over from frame 0. Any other value starts the timeline only when it
    // is not already playing.
    if (restart == 1 || !p->timelines[(size_t)t].playing)
        StartTimeline(p, (size_t)t);
    return 1;
}

KTEMOTE_EXPORT int KtEmoteStopTimeline(void *player, const char *name)
{
    Player *p = (Player *)player;
    int t = p ? FindTimeline(p, name) : -1;
    if (t < 0)
        return 0;
    // Stopping leaves the timeline's variables at their current values.
    p->timelines[(size_t)t].playing = 0;
    return 1;
}

// "" asks whether a non-looping timeline or a transition is under way; a
// name whether that timeline plays.
KTEMOTE_EXPORT int KtEmoteIsPlaying(void *player, const char *name)
{
    Player *p = (Player *)player;
    if (!p || !name)
        return 0;
    if (!name[0])
        return AnyTimeline(p, false) || AnyTransition(p) ? 1 : 0;
    int t = FindTimeline(p, name);
    return t >= 0 && p->timelines[(size_t)t].playing ? 1 : 0;
}

// Stops every timeline and finishes every transition.
KTEMOTE_EXPORT int KtEmoteSkip(void *player)
{
    Player *p = (Player *)player;
    if (!p)
        return 0;
    // Timelines stop where they are without jumping to their ends, while transitions jump to their
    // targets.
    for (TimelineState &s : p->timelines)
        s.playing = 0;
    for (size_t v = 0; v < p->transitions.size(); v++) {
        if (p->transitions[v].active) {
            p->transitions[v].active = 0;
            SetValue(p, (int)v, p->transitions[v].to);
        }
    }
    // Stepping by the full length always reaches the end, since elapsed is never negative, so the
    // colour lands on its target.
    if (p->colourMove.active)
        StepColour(p, p->colourMove.length);
    return 1;
}

KTEMOTE_EXPORT int KtEmoteAdvance(void *player, float frames)
{
    Player *p = (Player *)player;
    if (!p)
        return 0;
    Advance(p, frames);
    return 1;
}

KTEMOTE_EXPORT int KtEmoteIsAnimating(void *player)
{
    Player *p = (Player *)player;
    // Unlike KtEmoteIsPlaying with "", looping timelines count here.
    return p && (AnyTimeline(p, true) || AnyTransition(p)) ? 1 : 0;
}

KTEMOTE_EXPORT int KtEmoteDraw(void *player)
{
    Player *p = (Player *)player;
    // Returns 1 only when a player was given and every draw call succeeded.
    return p && Draw(p) == 0 ? 1 : 0;
}

// Every ordinal the engine looks up; those it never calls answer 0.
#define UNUSED_ORDINAL(n)  \
    {                      \
        n, "KtEmoteUnused" \
    }
// The engine looks entries up by ordinal; the table ends with a {0, nullptr} entry.
KTEMOTE_EXPORT const PlatOrdinalEntry kotave_ordinals[] = {
    UNUSED_ORDINAL(1),
    {KTEMOTE_CREATE_CONTEXT, "KtEmoteCreateContext"},
    UNUSED_ORDINAL(3),
    UNUSED_ORDINAL(101),
    {KTEMOTE_RELEASE_CONTEXT, "KtEmoteReleaseContext"},
    UNUSED_ORDINAL(103),
    UNUSED_ORDINAL(104),
    UNUSED_ORDINAL(105),
    UNUSED_ORDINAL(106),
    UNUSED_ORDINAL(107),
    UNUSED_ORDINAL(108),
    UNUSED_ORDINAL(109),
    {KTEMOTE_INIT_CONTEXT, "KtEmoteInitContext"},
    UNUSED_ORDINAL(111),
    UNUSED_ORDINAL(112),
    UNUSED_ORDINAL(113),
    UNUSED_ORDINAL(114),
    UNUSED_ORDINAL(115),
    UNUSED_ORDINAL(116),
    UNUSED_ORDINAL(117),
    UNUSED_ORDINAL(118),
    {KTEMOTE_LOAD_PLAYER, "KtEmoteLoadPlayer"},
    UNUSED_ORDINAL(120),
    UNUSED_ORDINAL(121),
    UNUSED_ORDINAL(201),
    {KTEMOTE_RELEASE_PLAYER, "KtEmoteReleasePlayer"},
    UNUSED_ORDINAL(203),
    UNUSED_ORDINAL(204),
    {KTEMOTE_START_PLAYER, "KtEmoteStartPlayer"},
    UNUSED_ORDINAL(206),
    UNUSED_ORDINAL(207),
    UNUSED_ORDINAL(208),
    UNUSED_ORDINAL(209),
    UNUSED_ORDINAL(210),
    UNUSED_ORDINAL(211),
    UNUSED_ORDINAL(212),
    UNUSED_ORDINAL(213),
    {KTEMOTE_SET_COEFF1, "KtEmoteSetCoeff1"},
    UNUSED_ORDINAL(215),
    {KTEMOTE_SET_COEFF2, "KtEmoteSetCoeff2"},
    UNUSED_ORDINAL(217),
    {KTEMOTE_SET_COEFF3, "KtEmoteSetCoeff3"},
    UNUSED_ORDINAL(219),
    {KTEMOTE_SET_POSITION, "KtEmoteSetPosition"},
    UNUSED_ORDINAL(221),
    {KTEMOTE_SET_SCALE, "KtEmoteSetScale"},
    UNUSED_ORDINAL(223),
    {KTEMOTE_SET_ROTATION, "KtEmoteSetRotation"},
    UNUSED_ORDINAL(225),
    UNUSED_ORDINAL(226),
    UNUSED_ORDINAL(227),
    UNUSED_ORDINAL(228),
    UNUSED_ORDINAL(229),
    UNUSED_ORDINAL(230),
    UNUSED_ORDINAL(231),
    UNUSED_ORDINAL(232),
    {KTEMOTE_SET_VARIABLE, "KtEmoteSetVariable"},
    UNUSED_ORDINAL(234),
    {KTEMOTE_SET_COLOUR, "KtEmoteSetColour"},
    {KTEMOTE_RESET_COLOUR, "KtEmoteResetColour"},
    UNUSED_ORDINAL(237),
    UNUSED_ORDINAL(238),
    UNUSED_ORDINAL(239),
    UNUSED_ORDINAL(240),
    UNUSED_ORDINAL(241),
    UNUSED_ORDINAL(242),
    UNUSED_ORDINAL(243),
    UNUSED_ORDINAL(244),
    {KTEMOTE_PLAY_TIMELINE, "KtEmotePlayTimeline"},
    {KTEMOTE_IS_PLAYING, "KtEmoteIsPlaying"},
    {KTEMOTE_STOP_TIMELINE, "KtEmoteStopTimeline"},
    UNUSED_ORDINAL(248),
    UNUSED_ORDINAL(249),
    UNUSED_ORDINAL(250),
    UNUSED_ORDINAL(251),
    UNUSED_ORDINAL(252),
    {KTEMOTE_SKIP, "KtEmoteSkip"},
    {KTEMOTE_ADVANCE, "KtEmoteAdvance"},
    {KTEMOTE_IS_ANIMATING, "KtEmoteIsAnimating"},
    {KTEMOTE_DRAW, "KtEmoteDraw"},
    {0, nullptr},
};
