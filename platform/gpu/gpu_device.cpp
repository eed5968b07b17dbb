// The device's calls on OpenGL ES 3.0: surfaces and textures, the fixed
// states, the fixed-function stages as generated fragment shaders, the
// drawing of pre-transformed strips, and the read-back. The library's table
// of entries is at the end.
#include <cstring>

#include "platform/gpu/gpu_context.h"

namespace gpu {
namespace {

// Set by CreateDevice to the flags of the most recently created device and returned by
// LastDeviceFlags; releasing that device does not reset it.
uint32_t sLastDeviceFlags;

// D3D9's defaults: the states a draw sees until someone sets them.
void DefaultStates(Device *dev)
{
    // Every state not set below reads as 0, which is what DrawPrimitiveUP takes as blending off
    // (GPU_RS_ALPHABLENDENABLE).
    memset(dev->renderStates, 0, sizeof dev->renderStates);
    dev->renderStates[GPU_RS_SRCBLEND] = GPU_BLEND_ONE;
    dev->renderStates[GPU_RS_DESTBLEND] = GPU_BLEND_ZERO;
    dev->renderStates[GPU_RS_BLENDOP] = GPU_BLENDOP_ADD;
    // Opaque white: ColourToFloats turns 0xFFFFFFFF into 1.0 in every channel, so a stage that
    // modulates by uTFactor leaves the colour unchanged.
    dev->renderStates[GPU_RS_TEXTUREFACTOR] = 0xFFFFFFFF;
    dev->renderStates[GPU_RS_ZENABLE] = 1;
    dev->renderStates[GPU_RS_ZWRITEENABLE] = 1;
    dev->renderStates[GPU_RS_LIGHTING] = 1;
    for (int s = 0; s < GPU_STAGES; s++) {
        uint32_t *ss = dev->samplerStates[s];
        ss[GPU_SAMP_ADDRESSU] = ss[GPU_SAMP_ADDRESSV] = GPU_ADDRESS_WRAP;
        ss[GPU_SAMP_MAGFILTER] = ss[GPU_SAMP_MINFILTER] = GPU_FILTER_POINT;
        ss[GPU_SAMP_MIPFILTER] = GPU_FILTER_NONE;
        uint32_t *ts = dev->stageStates[s];
        // With these defaults only stage 0 runs. It multiplies its texture by the diffuse colour
        // and takes its alpha from the texture. With no texture bound, StageProgram stops before
        // stage 0, and the program outputs vDiffuse alone.
        ts[GPU_TSS_COLOROP] = s == 0 ? GPU_TOP_MODULATE : GPU_TOP_DISABLE;
        ts[GPU_TSS_ALPHAOP] = s == 0 ? GPU_TOP_SELECTARG1 : GPU_TOP_DISABLE;
        ts[GPU_TSS_COLORARG1] = ts[GPU_TSS_ALPHAARG1] = GPU_TA_TEXTURE;
        ts[GPU_TSS_COLORARG2] = ts[GPU_TSS_ALPHAARG2] = GPU_TA_CURRENT;
    }
}

// Only LINEAR filters linearly; POINT and any other value sample nearest. The mip filter is never
// read, since textures have a single level.
GLint SamplerFilter(uint32_t f) { return f == GPU_FILTER_LINEAR ? GL_LINEAR : GL_NEAREST; }
// Any address mode other than CLAMP repeats.
GLint SamplerAddress(uint32_t a) { return a == GPU_ADDRESS_CLAMP ? GL_CLAMP_TO_EDGE : GL_REPEAT; }

}  // namespace

// All four parameters are re-sent on each call. Samplers belong to the device's context, so
// callers have that context current: CreateDevice runs this right after MakeDeviceContext, and
// SetSamplerState runs it after UseDevice.
void ApplySampler(Device *dev, int s)
{
    const uint32_t *ss = dev->samplerStates[s];
    glSamplerParameteri(dev->samplers[s], GL_TEXTURE_MAG_FILTER, SamplerFilter(ss[GPU_SAMP_MAGFILTER]));
    glSamplerParameteri(dev->samplers[s], GL_TEXTURE_MIN_FILTER, SamplerFilter(ss[GPU_SAMP_MINFILTER]));
    glSamplerParameteri(dev->samplers[s], GL_TEXTURE_WRAP_S, SamplerAddress(ss[GPU_SAMP_ADDRESSU]));
    glSamplerParameteri(dev->samplers[s], GL_TEXTURE_WRAP_T, SamplerAddress(ss[GPU_SAMP_ADDRESSV]));
}

namespace {

// Used for the video-memory count. For example, a 256×256 A4R4G4B4 texture counts 131072 bytes,
// and the same size in A8R8G8B8 counts 262144.
size_t BytesPerPixel(uint32_t format) { return format == GPU_FMT_A4R4G4B4 ? 2 : 4; }

// A new GL texture of one level, unfiltered until a sampler says otherwise.
GLuint NewTexture(int w, int h, uint32_t format)
{
    // The storage is immutable and has exactly one level; its texels are undefined until an upload
    // or a draw. A max level of 0 with nearest filters makes the texture complete without mipmaps.
    GLuint t;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexStorage2D(GL_TEXTURE_2D, 1, format == GPU_FMT_A4R4G4B4 ? GL_RGBA4 : GL_RGBA8, w, h);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return t;
}

// The colour of a D3DCOLOR in the byte order the pixels keep (B, G, R, A).
void ColourToFloats(uint32_t c, float out[4])
{
    // Byte i becomes float i. For 0x80FF0000 the result is {0, 0, 1, 0.502}: the first float is
    // the blue byte. This matches textures whose B, G, R, A bytes are stored as GL_RGBA, so GL's
    // red channel carries blue throughout.
    for (int i = 0; i < 4; i++)
        out[i] = (float)((c >> (8 * i)) & 0xFF) / 255.0f;
}

int CreateDevice(GpuHandle d3d, uint32_t vpFlags, int w, int h, GpuHandle *out)
{
    *out = 0;
    if (!Find(d3d, GPU_OBJ_D3D))
        return GPU_ERR_STALE;
    // Fails is called before the size checks, so every call counts toward the nth call a fault
    // names, even calls that are rejected for their size.
    if (Fails(GPU_CALL_DEVICE) || w <= 0 || h <= 0)
        return GPU_ERR_INVALID;
    Device *dev = new Device;
    // On success the new context is current on this thread, and every GL object below is made in
    // it.
    if (MakeDeviceContext(dev) != GPU_OK) {
        delete dev;
        return GPU_ERR_UNAVAILABLE;
    }
    dev->vpFlags = vpFlags;
    sLastDeviceFlags = vpFlags;
    DefaultStates(dev);
    glGenVertexArrays(1, &dev->vao);
    glGenBuffers(1, &dev->vbo);
    glGenSamplers(GPU_STAGES, dev->samplers);
    for (int s = 0; s < GPU_STAGES; s++)
        ApplySampler(dev, s);
    // Rows are then never padded to 4 bytes. A 3-pixel row of packed A4R4G4B4 is 6 bytes, which
    // the default alignment of 4 would read as 8.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    Object *o;
    GpuHandle device = Add(GPU_OBJ_DEVICE, 0, &o);
    // Set before the next Add, which may grow sObjects and leave `o` dangling.
    o->dev = dev;
    Object *bb;
    dev->backBuffer = Add(GPU_OBJ_SURFACE, device, &bb);
    bb->surfaceKind = SURF_BACKBUFFER;
    bb->width = w;
    bb->height = h;
    bb->format = GPU_FMT_A8R8G8B8;
    bb->texture = NewTexture(w, h, GPU_FMT_A8R8G8B8);
    // Release drops the render target's reference when SetRenderTarget replaces it, leaving 1.
    // DestroyDevice clears the surface whatever its count.
    bb->refs = 2;  // the swap chain's and the render target's
    dev->renderTarget = dev->backBuffer;
    *out = device;
    return GPU_OK;
}

int GetDeviceCaps(GpuHandle device, GpuCaps *out)
{
    // UseDevice rather than Find, because glGetIntegerv needs the device's context current.
    if (!UseDevice(device))
        return GPU_ERR_STALE;
    GLint max = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
    // The fault changes only the reported caps; CreateTexture still checks against GL's own limit.
    if (Faults().maxTexture > 0)
        max = Faults().maxTexture;
    out->maxTextureWidth = out->maxTextureHeight = max;
    out->pixelShaderVersion = Faults().shader14 ? 0x104 : 0x300;
    return GPU_OK;
}

int TestCooperativeLevel(GpuHandle device)
{
    if (!Find(device, GPU_OBJ_DEVICE))
        return GPU_ERR_STALE;
    // TakeLostReport answers true once after Configure sets a lost device. The next call returns
    // GPU_OK, as if the device had been reset.
    if (TakeLostReport())
        return GPU_ERR_NOTRESET;
    return GPU_OK;
}

int GetBackBuffer(GpuHandle device, GpuHandle *out)
{
    *out = 0;
    Object *d = Find(device, GPU_OBJ_DEVICE);
    if (!d)
        return GPU_ERR_STALE;
    if (Fails(GPU_CALL_BACKBUFFER))
        return GPU_ERR_INVALID;
    // The caller now owns one reference and gives it back with Release.
    Find(d->dev->backBuffer, GPU_OBJ_SURFACE)->refs++;
    *out = d->dev->backBuffer;
    return GPU_OK;
}

// A plain surface of the device; its pixels are the caller's `bits`, rows
// `pitch` bytes apart, when given, else bytes of its own.
int NewPlainSurface(GpuHandle device, int w, int h, uint32_t format, void *bits, int pitch, GpuHandle *out)
{
    *out = 0;
    // Only Find is needed: a plain surface lives in memory and needs no GL call or context.
    if (!Find(device, GPU_OBJ_DEVICE))
        return GPU_ERR_STALE;
    // Plain surfaces are only A8R8G8B8, and a caller's pitch must hold at least w * 4 bytes.
    if (Fails(GPU_CALL_SURFACE) || w <= 0 || h <= 0 || format != GPU_FMT_A8R8G8B8 || (bits && pitch < w * 4))
        return GPU_ERR_INVALID;
    Object *o;
    *out = Add(GPU_OBJ_SURFACE, device, &o);
    o->surfaceKind = SURF_PLAIN;
    o->width = w;
    o->height = h;
    o->format = format;
    if (bits) {
        // The caller's memory is never freed here, and Release does not keep it among the spare
        // bytes.
        o->userBits = (uint8_t *)bits;
        o->pitch = pitch;
        return GPU_OK;
    }
    // Rows a little wider than the pixels: code that forgets the pitch shows.
    o->pitch = w * 4 + 64;
    // The vector may be a reused, larger buffer holding old pixels; only the first pitch * h bytes
    // belong to the surface.
    o->bytes = SparePlainBytes((size_t)o->pitch * h);
    return GPU_OK;
}

int CreatePlainSurface(GpuHandle device, int w, int h, uint32_t format, GpuHandle *out)
{
    return NewPlainSurface(device, w, h, format, nullptr, 0, out);
}

int CreatePlainSurfaceOver(GpuHandle device, int w, int h, uint32_t format, void *bits, int pitch,
                           GpuHandle *out)
{
    // Checked here because NewPlainSurface reads a null `bits` as "allocate own bytes".
    if (!bits) {
        *out = 0;
        return GPU_ERR_INVALID;
    }
    return NewPlainSurface(device, w, h, format, bits, pitch, out);
}

int CreateTexture(GpuHandle device, int w, int h, uint32_t format, GpuHandle *out)
{
    *out = 0;
    // The GL texture has to be made in the device's context, so it is made current first.
    Object *d = UseDevice(device);
    if (!d)
        return GPU_ERR_STALE;
    if (Fails(GPU_CALL_TEXTURE) || w <= 0 || h <= 0 ||
        (format != GPU_FMT_A8R8G8B8 && format != GPU_FMT_A4R4G4B4))
        return GPU_ERR_INVALID;
    GLint max = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
    // Checked against GL's limit, not the maxTexture fault.
    if (w > max || h > max)
        return GPU_ERR_INVALID;
    size_t bytes = (size_t)w * h * BytesPerPixel(format);
    // Example with videoMemory 1000000: three 256×256 A8R8G8B8 textures use 786432 bytes. A fourth
    // would bring the total to 1048576, which is over the limit, so it gets GPU_ERR_NOMEMORY.
    if (Faults().videoMemory > 0 && VideoBytesInUse() + bytes > (size_t)Faults().videoMemory)
        return GPU_ERR_NOMEMORY;
    Object *o;
    *out = Add(GPU_OBJ_TEXTURE, device, &o);
    o->width = w;
    o->height = h;
    o->format = format;
    // Counted by VideoBytesInUse while the slot is live. The back buffer leaves this at 0.
    o->videoBytes = bytes;
    o->texture = NewTexture(w, h, format);
    return GPU_OK;
}

int GetSurfaceLevel(GpuHandle texture, GpuHandle *out)
{
    *out = 0;
    Object *t = Find(texture, GPU_OBJ_TEXTURE);
    if (!t)
        return GPU_ERR_STALE;
    // One level surface per texture. Later calls hand out the same handle with one more reference.
    if (Object *l = Find(t->level, GPU_OBJ_SURFACE)) {
        l->refs++;
        *out = t->level;
        return GPU_OK;
    }
    GpuHandle device = t->device;
    int w = t->width, h = t->height;
    uint32_t format = t->format;
    // Release of the level releases this reference through its parent. When the texture's last
    // reference goes, Release clears the level's slot.
    t->refs++;  // the level holds its texture
    Object *l;
    // Add may reallocate sObjects and invalidate `t`. That is why its fields were copied above and
    // why it is looked up again before `level` is stored.
    GpuHandle level = Add(GPU_OBJ_SURFACE, device, &l);  // may move the table
    l->surfaceKind = SURF_LEVEL;
    l->width = w;
    l->height = h;
    l->format = format;
    l->parent = texture;
    Find(texture, GPU_OBJ_TEXTURE)->level = level;
    *out = level;
    return GPU_OK;
}

int GetSurfaceSize(GpuHandle surface, int *w, int *h, uint32_t *format)
{
    Object *s = Find(surface, -1);
    // Textures are accepted too and report their own size and format.
    if (!s || (s->kind != GPU_OBJ_SURFACE && s->kind != GPU_OBJ_TEXTURE))
        return GPU_ERR_STALE;
    *w = s->width;
    *h = s->height;
    *format = s->format;
    return GPU_OK;
}

int LockRect(GpuHandle surface, GpuLockedRect *out)
{
    Object *s = Find(surface, GPU_OBJ_SURFACE);
    if (!s)
        return GPU_ERR_STALE;
    // Only plain surfaces can be locked, always whole and never twice; UnlockRect clears the flag.
    if (s->surfaceKind != SURF_PLAIN || s->locked || Fails(GPU_CALL_LOCK))
        return GPU_ERR_INVALID;
    s->locked = 1;
    out->pitch = s->pitch;
    out->bits = PlainBits(s);
    return GPU_OK;
}

int UnlockRect(GpuHandle surface)
{
    Object *s = Find(surface, GPU_OBJ_SURFACE);
    if (!s)
        return GPU_ERR_STALE;
    if (!s->locked)
        return GPU_ERR_INVALID;
    s->locked = 0;
    return GPU_OK;
}

// The plain source's rows into the texture of a level of the same size.
int Upload(Object *level, Object *src, const void *pixels, int rowPixels, GLenum type)
{
    // A level's pixels live in its parent texture. Uploading ends the texture's single-colour
    // state and marks the stages changed, so the next draw samples it.
    Object *tex = StorageOf(level);
    MarkChanging(tex);
    glBindTexture(GL_TEXTURE_2D, tex->texture);
    // Source rows are rowPixels apart. It is reset to 0 afterwards so later uploads, such as
    // CreateTextureFromBmp's, read tightly packed rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowPixels);
    // The texture was bound on whichever unit is active; DrawPrimitiveUP rebinds every unit before
    // drawing.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, src->width, src->height, GL_RGBA, type, pixels);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return GPU_OK;
}

int UpdateSurface(GpuHandle device, GpuHandle source, GpuHandle target)
{
    Object *src = Find(source, GPU_OBJ_SURFACE), *dst = Find(target, GPU_OBJ_SURFACE);
    if (!UseDevice(device) || !src || !dst)
        return GPU_ERR_STALE;
    // No conversion happens here. Plain surfaces are always A8R8G8B8, so only a level of that
    // format matches.
    if (src->surfaceKind != SURF_PLAIN || dst->surfaceKind != SURF_LEVEL || src->locked ||
        src->width != dst->width || src->height != dst->height || src->format != dst->format)
        return GPU_ERR_INVALID;
    return Upload(dst, src, PlainBits(src), src->pitch / 4, GL_UNSIGNED_BYTE);
}

// 8-bit channels to 4 bits, rounded, or with the rounding error diffused to
// the neighbours (Floyd and Steinberg) when dithered; B, G, R, A stay in the
// order of the bytes.
std::vector<uint16_t> To4444(const uint8_t *src, int pitch, int w, int h, bool dither)
{
    std::vector<uint16_t> out((size_t)w * h);
    // Two rows of w + 2 pixels with 4 channels each, used alternately by the parity of y. Pixel x
    // sits at index x + 1, so its left and right neighbours stay in bounds. Errors are kept ×16
    // (weights 7, 3, 5, 1) and divided by 16 when added.
    std::vector<int> err(dither ? (size_t)(w + 2) * 2 * 4 : 0, 0);
    for (int y = 0; y < h; y++) {
        int *cur = dither ? &err[(size_t)(y & 1) * (w + 2) * 4] : nullptr;
        int *next = dither ? &err[(size_t)((y + 1) & 1) * (w + 2) * 4] : nullptr;
        // The next row starts clear before this row pushes errors into it. The current row keeps
        // what the previous row left.
        if (dither)
            memset(next, 0, sizeof(int) * (w + 2) * 4);
        for (int x = 0; x < w; x++) {
            uint16_t v = 0;
            for (int c = 0; c < 4; c++) {
                int value = src[(size_t)y * pitch + x * 4 + c];
                if (dither)
                    value += cur[(x + 1) * 4 + c] / 16;
                value = value < 0 ? 0 : value > 255 ? 255 : value;
                // Rounds to 0..15. For example, 200 gives 3127 / 255 = 12. Back on the 8-bit scale
                // that is 12 × 17 = 204, so e = -4, and the right neighbour gains -28 / 16, which
                // truncates to -1.
                int q = (value * 15 + 127) / 255;
                if (dither) {
                    int e = value - q * 17;
                    cur[(x + 2) * 4 + c] += e * 7;
                    next[x * 4 + c] += e * 3;
                    next[(x + 1) * 4 + c] += e * 5;
                    next[(x + 2) * 4 + c] += e;
                }
                // Byte c goes to bits 12 - 4c, so B fills the top nibble and A the bottom one.
                // GL_UNSIGNED_SHORT_4_4_4_4 reads these nibbles as R, G, B, A, which keeps blue in
                // GL's red channel as with 8-bit uploads.
                v |= (uint16_t)(q << (12 - 4 * c));
            }
            out[(size_t)y * w + x] = v;
        }
    }
    return out;
}

int LoadSurfaceFromSurface(GpuHandle target, GpuHandle source, uint32_t filter)
{
    Object *src = Find(source, GPU_OBJ_SURFACE), *dst = Find(target, GPU_OBJ_SURFACE);
    // The target's device context is made current, since the upload goes to that device's texture.
    if (!src || !dst || !UseDeviceOf(dst))
        return GPU_ERR_STALE;
    if (src->surfaceKind != SURF_PLAIN || dst->surfaceKind != SURF_LEVEL || src->width != dst->width ||
        src->height != dst->height)
        return GPU_ERR_INVALID;
    // An A8R8G8B8 level takes the bytes as they are. Otherwise the level is A4R4G4B4 and is packed
    // first; only the dither bit of `filter` is read.
    if (dst->format == GPU_FMT_A8R8G8B8)
        return Upload(dst, src, PlainBits(src), src->pitch / 4, GL_UNSIGNED_BYTE);
    std::vector<uint16_t> packed =
        To4444(PlainBits(src), src->pitch, src->width, src->height, filter & GPU_DX_FILTER_DITHER_DIFFUSION);
    // The packed rows are exactly w pixels, so the row length is the width.
    return Upload(dst, src, packed.data(), src->width, GL_UNSIGNED_SHORT_4_4_4_4);
}

int GetRenderTargetData(GpuHandle device, GpuHandle source, GpuHandle target)
{
    Object *src = Find(source, GPU_OBJ_SURFACE), *dst = Find(target, GPU_OBJ_SURFACE);
    if (!UseDevice(device) || !src || !dst)
        return GPU_ERR_STALE;
    // The source must be a level or the back buffer, which are the surfaces with texture storage;
    // the destination must be an unlocked plain surface of the same size and format.
    if (src->surfaceKind == SURF_PLAIN || dst->surfaceKind != SURF_PLAIN || dst->locked ||
        src->width != dst->width || src->height != dst->height || src->format != dst->format ||
        Fails(GPU_CALL_READBACK))
        return GPU_ERR_INVALID;
    glBindFramebuffer(GL_FRAMEBUFFER, FramebufferOf(src));
    glPixelStorei(GL_PACK_ROW_LENGTH, dst->pitch / 4);
    // GL's row 0 comes first in memory, and the vertex shader maps it to the top, so the plain
    // surface receives its rows top first.
    glReadPixels(0, 0, src->width, src->height, GL_RGBA, GL_UNSIGNED_BYTE, PlainBits(dst));
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // An incomplete framebuffer or other GL error turns into GPU_ERR_INVALID.
    return glGetError() == GL_NO_ERROR ? GPU_OK : GPU_ERR_INVALID;
}

int SetRenderTarget(GpuHandle device, GpuHandle surface)
{
    Object *d = Find(device, GPU_OBJ_DEVICE);
    Object *s = Find(surface, GPU_OBJ_SURFACE);
    if (!d || !s || s->device != device)
        return GPU_ERR_STALE;
    if (s->surfaceKind == SURF_PLAIN)
        return GPU_ERR_INVALID;
    // The new reference is taken before the old one is released. Setting the current target again
    // therefore goes 2 → 3 → 2 instead of freeing it.
    s->refs++;
    GpuHandle old = d->dev->renderTarget;
    d->dev->renderTarget = surface;
    if (old)
        Release(old);
    return GPU_OK;
}

int SetRenderState(GpuHandle device, uint32_t state, uint32_t value)
{
    Object *d = Find(device, GPU_OBJ_DEVICE);
    if (!d)
        return GPU_ERR_STALE;
    if (state >= 256 || Fails(GPU_CALL_STATE))
        return GPU_ERR_INVALID;
    // Only stored here; DrawPrimitiveUP reads the blend and texture-factor states at each draw.
    d->dev->renderStates[state] = value;
    return GPU_OK;
}

int SetSamplerState(GpuHandle device, int stage, uint32_t state, uint32_t value)
{
    Object *d = UseDevice(device);
    if (!d)
        return GPU_ERR_STALE;
    if (stage < 0 || stage >= GPU_STAGES || state >= 8)
        return GPU_ERR_INVALID;
    d->dev->samplerStates[stage][state] = value;
    // Sampler state, unlike render state, goes to GL at once, which is why this call needs
    // UseDevice.
    ApplySampler(d->dev, stage);
    return GPU_OK;
}

int SetTextureStageState(GpuHandle device, int stage, uint32_t state, uint32_t value)
{
    Object *d = Find(device, GPU_OBJ_DEVICE);
    if (!d)
        return GPU_ERR_STALE;
    if (stage < 0 || stage >= GPU_STAGES || state >= 8)
        return GPU_ERR_INVALID;
    // Only a real change forces StageProgram to run again, so repeating a value keeps the cached
    // program.
    if (d->dev->stageStates[stage][state] != value)
        d->dev->stagesChanged = 1;
    d->dev->stageStates[stage][state] = value;
    return GPU_OK;
}

int SetTexture(GpuHandle device, int stage, GpuHandle texture)
{
    Object *d = Find(device, GPU_OBJ_DEVICE);
    if (!d)
        return GPU_ERR_STALE;
    if (texture && !Find(texture, GPU_OBJ_TEXTURE))
        return GPU_ERR_STALE;
    if (stage < 0 || stage >= GPU_STAGES || Fails(GPU_CALL_SETTEXTURE))
        return GPU_ERR_INVALID;
    // No reference is taken on the texture. A handle that has since gone stale reads as no texture
    // here and in StageProgram.
    Object *old = Find(d->dev->textures[stage], GPU_OBJ_TEXTURE), *now = Find(texture, GPU_OBJ_TEXTURE);
    // Both whether a texture is present and whether it is solid are part of the program key, so
    // either change means a new program.
    if (!old != !now || (old && now && old->solid != now->solid))
        d->dev->stagesChanged = 1;
    d->dev->textures[stage] = texture;
    return GPU_OK;
}

int SetPixelShader(GpuHandle device, GpuHandle shader)
{
    if (!Find(device, GPU_OBJ_DEVICE))
        return GPU_ERR_STALE;
    // Only clearing the pixel shader is accepted.
    return shader ? GPU_ERR_INVALID : GPU_OK;
}

// The declaration must be the screen vertex the renderer draws: position at
// 0, colour at 16, texture set 0 at 20.
int CreateVertexDeclaration(GpuHandle device, const GpuVertexElement *elements, int count, GpuHandle *out)
{
    *out = 0;
    if (!Find(device, GPU_OBJ_DEVICE))
        return GPU_ERR_STALE;
    bool position = false, colour = false, tex0 = false;
    // Other elements are allowed and kept, but DrawPrimitiveUP reads its fixed offsets 0, 16 and
    // 20 and never the stored list. A count of 0 is invalid.
    for (int i = 0; i < count; i++) {
        const GpuVertexElement &e = elements[i];
        position |= e.offset == 0 && e.type == GPU_DECLTYPE_FLOAT4 && e.usage == GPU_DECLUSAGE_POSITIONT;
        colour |= e.offset == 16 && e.type == GPU_DECLTYPE_D3DCOLOR && e.usage == GPU_DECLUSAGE_COLOR;
        tex0 |= e.offset == 20 && e.type == GPU_DECLTYPE_FLOAT2 && e.usage == GPU_DECLUSAGE_TEXCOORD &&
            e.usageIndex == 0;
    }
    if (!position || !colour || !tex0 || Fails(GPU_CALL_DECLARATION))
        return GPU_ERR_INVALID;
    Object *o;
    *out = Add(GPU_OBJ_DECLARATION, device, &o);
    o->elements.assign(elements, elements + count);
    return GPU_OK;
}

int SetVertexDeclaration(GpuHandle device, GpuHandle declaration)
{
    Object *d = Find(device, GPU_OBJ_DEVICE);
    if (!d || !Find(declaration, GPU_OBJ_DECLARATION))
        return GPU_ERR_STALE;
    d->dev->declaration = declaration;
    return GPU_OK;
}

// The render target's framebuffer bound and the viewport over it; false when
// the target is gone.
bool BindTarget(Device *dev, int *w, int *h)
{
    Object *rt = Find(dev->renderTarget, GPU_OBJ_SURFACE);
    if (!rt)
        return false;
    // FramebufferOf makes the target's framebuffer on first use.
    glBindFramebuffer(GL_FRAMEBUFFER, FramebufferOf(rt));
    glViewport(0, 0, rt->width, rt->height);
    *w = rt->width;
    *h = rt->height;
    return true;
}

int Clear(GpuHandle device, uint32_t colour)
{
    Object *d = UseDevice(device);
    if (!d)
        return GPU_ERR_STALE;
    int w, h;
    if (!BindTarget(d->dev, &w, &h))
        return GPU_ERR_INVALID;
    float c[4];
    ColourToFloats(colour, c);
    // A clear covers the whole target and every channel, whatever scissor or mask state was left
    // behind.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(c[0], c[1], c[2], c[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    return GPU_OK;
}

int BeginScene(GpuHandle device)
{
    Object *d = Find(device, GPU_OBJ_DEVICE);
    if (!d)
        return GPU_ERR_STALE;
    if (d->dev->inScene)
        return GPU_ERR_INVALID;
    // Only a flag; DrawPrimitiveUP refuses to draw outside a scene.
    d->dev->inScene = 1;
    return GPU_OK;
}

int EndScene(GpuHandle device)
{
    Object *d = UseDevice(device);
    if (!d)
        return GPU_ERR_STALE;
    if (!d->dev->inScene)
        return GPU_ERR_INVALID;
    d->dev->inScene = 0;
    // Submits the scene's GL work; nothing is presented here.
    glFlush();
    return GPU_OK;
}

// One argument of a stage in GLSL.
const char *Argument(uint32_t arg)
{
    switch (arg) {
    case GPU_TA_DIFFUSE: return "vDiffuse";
    case GPU_TA_TEXTURE: return "t";
    case GPU_TA_TFACTOR: return "uTFactor";
    // CURRENT and any other value read `cur`, the running colour, which starts as vDiffuse.
    default: return "cur";
    }
}

// An operation on two arguments (a component list like ".rgb").
std::string Operation(uint32_t op, uint32_t a1, uint32_t a2, const char *part)
{
    // For MODULATE on TEXTURE and CURRENT over ".rgb", the result is "t.rgb * cur.rgb".
    // BLENDCURRENTALPHA weighs arg1 by cur.a and arg2 by 1 - cur.a. Unknown operations pass the
    // current value on.
    std::string x = std::string(Argument(a1)) + part, y = std::string(Argument(a2)) + part;
    switch (op) {
    case GPU_TOP_SELECTARG1: return x;
    case GPU_TOP_SELECTARG2: return y;
    case GPU_TOP_MODULATE: return x + " * " + y;
    case GPU_TOP_BLENDCURRENTALPHA: return "mix(" + y + ", " + x + ", cur.a)";
    default: return std::string("cur") + part;
    }
}

// Whether an operation reads the stage's texture.
bool ReadsTexture(uint32_t op, uint32_t a1, uint32_t a2)
{
    if (op == GPU_TOP_DISABLE)
        return false;
    // SELECTARG1 ignores arg2 and SELECTARG2 ignores arg1, so only the argument that is used
    // counts.
    return (op != GPU_TOP_SELECTARG2 && a1 == GPU_TA_TEXTURE) ||
        (op != GPU_TOP_SELECTARG1 && a2 == GPU_TA_TEXTURE);
}

// The fixed stages as a fragment shader: stages run in order until one is
// disabled or has no texture; an alpha operation of DISABLE on a running
// stage passes the current alpha on.
GLuint StageProgram(Device *dev)
{
    // The key gets one letter per state from COLOROP through ALPHAARG2, which the stride of 7
    // below takes to be six. A seventh character is '=' when the stage's texture is solid and '|'
    // otherwise. Stages after the first one that stops the loop leave no trace in the key.
    std::string key;
    for (int s = 0; s < GPU_STAGES; s++) {
        const uint32_t *ts = dev->stageStates[s];
        bool readsTexture = ReadsTexture(ts[GPU_TSS_COLOROP], ts[GPU_TSS_COLORARG1], ts[GPU_TSS_COLORARG2]) ||
            ReadsTexture(ts[GPU_TSS_ALPHAOP], ts[GPU_TSS_ALPHAARG1], ts[GPU_TSS_ALPHAARG2]);
        if (ts[GPU_TSS_COLOROP] == GPU_TOP_DISABLE ||
            (readsTexture && !Find(dev->textures[s], GPU_OBJ_TEXTURE)))
            break;
        for (int i = GPU_TSS_COLOROP; i <= GPU_TSS_ALPHAARG2; i++)
            key += (char)('A' + ts[i] % 32);
        const Object *t = Find(dev->textures[s], GPU_OBJ_TEXTURE);
        key += t && t->solid ? '=' : '|';
    }
    // Programs are cached per device and live in its context. DestroyDevice deletes them.
    auto found = dev->stagePrograms.find(key);
    if (found != dev->stagePrograms.end())
        return found->second;
    std::string body = "in vec4 vDiffuse;\nin vec2 vTex0;\nuniform sampler2D uTex0, uTex1, uTex2;\n"
                       "uniform vec4 uSolid0, uSolid1, uSolid2;\n"
                       "uniform vec4 uTFactor;\nout vec4 fragColour;\nvoid main()\n{\n"
                       "    vec4 cur = vDiffuse;\n    vec4 t;\n";
    // The key holds seven characters per running stage, so this loop rebuilds exactly the stages
    // counted above.
    for (int s = 0; s * 7 < (int)key.size(); s++) {
        const uint32_t *ts = dev->stageStates[s];
        std::string n = std::to_string(s);
        // A solid texture reads its colour from a uniform, which DrawPrimitiveUP sets at each
        // draw, instead of sampling.
        body +=
            key[s * 7 + 6] == '=' ? "    t = uSolid" + n + ";\n" : "    t = texture(uTex" + n + ", vTex0);\n";
        std::string alpha = ts[GPU_TSS_ALPHAOP] == GPU_TOP_DISABLE
            ? "cur.a"
            : Operation(ts[GPU_TSS_ALPHAOP], ts[GPU_TSS_ALPHAARG1], ts[GPU_TSS_ALPHAARG2], ".a");
        // The right-hand side reads the old `cur`, so a stage's alpha operation sees the previous
        // stage's result, not this stage's colour.
        body += "    cur = vec4(" +
            Operation(ts[GPU_TSS_COLOROP], ts[GPU_TSS_COLORARG1], ts[GPU_TSS_COLORARG2], ".rgb") + ", " +
            alpha + ");\n";
    }
    body += "    fragColour = cur;\n}\n";
    // LinkProgram may hand back a program that Prepare linked ahead for the same body. A failed
    // link caches 0 under the key, and every draw with these stages then returns GPU_ERR_INVALID.
    GLuint p = LinkProgram(body, nullptr);
    dev->stagePrograms[key] = p;
    return p;
}

GLenum BlendFactor(uint32_t f)
{
    static const GLenum k[] = {GL_ZERO,
                               GL_ZERO,
                               GL_ONE,
                               GL_SRC_COLOR,
                               GL_ONE_MINUS_SRC_COLOR,
                               GL_SRC_ALPHA,
                               GL_ONE_MINUS_SRC_ALPHA,
                               GL_DST_ALPHA,
                               GL_ONE_MINUS_DST_ALPHA,
                               GL_DST_COLOR,
                               GL_ONE_MINUS_DST_COLOR};
    // The value indexes the table directly. Values past its end give GL_ONE.
    return f < sizeof k / sizeof k[0] ? k[f] : GL_ONE;
}

GLenum BlendEquation(uint32_t op)
{
    switch (op) {
    case GPU_BLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case GPU_BLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case GPU_BLENDOP_MIN: return GL_MIN;
    case GPU_BLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

int DrawPrimitiveUP(GpuHandle device, int type, int count, const void *vertices, int stride)
{
    Object *d = UseDevice(device);
    if (!d)
        return GPU_ERR_STALE;
    Device *dev = d->dev;
    // `count` is the number of triangles, and the stride must hold at least 16 position bytes + 4
    // colour bytes + 8 texture bytes = 28.
    if (type != GPU_PT_TRIANGLESTRIP || count <= 0 || !vertices || stride < 28 || !dev->inScene ||
        !Find(dev->declaration, GPU_OBJ_DECLARATION) || Fails(GPU_CALL_DRAW))
        return GPU_ERR_INVALID;
    int w, h;
    if (!BindTarget(dev, &w, &h))
        return GPU_ERR_INVALID;
    GLuint program;
    if (dev->passEffect) {
        // An effect's pass replaces the stages. ApplyPass binds its program, which is then read
        // back from GL.
        ApplyPass(dev);
        GLint p = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &p);
        program = (GLuint)p;
    } else {
        // The stage program is rebuilt only after a stage state, a texture's presence or a
        // texture's solidity has changed.
        if (dev->stagesChanged) {
            dev->stageProgram = StageProgram(dev);
            dev->stagesChanged = 0;
        }
        program = dev->stageProgram;
        glUseProgram(program);
    }
    if (!program)
        return GPU_ERR_INVALID;
    auto at = dev->uniformsAt.find(program);
    // Uniform locations are looked up once per program and cached in the device.
    if (at == dev->uniformsAt.end()) {
        Device::Uniforms u;
        u.pixelToClip = glGetUniformLocation(program, "uPixelToClip");
        u.textureFactor = glGetUniformLocation(program, "uTFactor");
        const char *solid[GPU_STAGES] = {"uSolid0", "uSolid1", "uSolid2"};
        for (int s = 0; s < GPU_STAGES; s++)
            u.solid[s] = glGetUniformLocation(program, solid[s]);
        at = dev->uniformsAt.emplace(program, u).first;
    }
    const Device::Uniforms &u = at->second;
    if (u.textureFactor >= 0) {
        float tf[4];
        ColourToFloats(dev->renderStates[GPU_RS_TEXTUREFACTOR], tf);
        glUniform4fv(u.textureFactor, 1, tf);
    }
    // For w = 640, pixel x 0 maps to (0.5 × 2/640) - 1 ≈ -0.998 and pixel 639 to ≈ 0.998, the
    // centres of the edge pixels.
    glUniform2f(u.pixelToClip, 2.0f / (float)w, 2.0f / (float)h);
    for (int s = 0; s < GPU_STAGES; s++) {
        Object *t = Find(dev->textures[s], GPU_OBJ_TEXTURE);
        if (t && t->solid && u.solid[s] >= 0)
            glUniform4fv(u.solid[s], 1, t->solidColour);
        glActiveTexture(GL_TEXTURE0 + s);
        // A stage without a texture has texture 0 bound on its unit.
        glBindTexture(GL_TEXTURE_2D, t ? t->texture : 0);
        glBindSampler(s, dev->samplers[s]);
    }
    const uint32_t *rs = dev->renderStates;
    if (rs[GPU_RS_ALPHABLENDENABLE]) {
        glEnable(GL_BLEND);
        glBlendFunc(BlendFactor(rs[GPU_RS_SRCBLEND]), BlendFactor(rs[GPU_RS_DESTBLEND]));
        glBlendEquation(BlendEquation(rs[GPU_RS_BLENDOP]));
    } else {
        glDisable(GL_BLEND);
    }
    // Depth, culling and dithering are always off, whatever ZENABLE or other render states say;
    // blending is the only render state honoured.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DITHER);
    glBindVertexArray(dev->vao);
    glBindBuffer(GL_ARRAY_BUFFER, dev->vbo);
    // The buffer is specified again at each draw. A strip of `count` triangles takes count + 2
    // vertices, so a quad (count 2) uploads 4 × stride bytes.
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)stride * (count + 2), vertices, GL_STREAM_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, (const void *)0);
    glEnableVertexAttribArray(1);
    // The four normalised colour bytes arrive in B, G, R, A order, which matches the textures'
    // channel layout.
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, (const void *)16);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, (const void *)20);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, count + 2);
    return GPU_OK;
}

// Marks a texture of one colour, as its format holds it: 4 bits a channel
// keep the rounded value.
void NoteSolidColour(Object *t, const uint8_t *pixels, size_t count)
{
    // Each pixel's four bytes are compared with the first pixel's. One pixel is always solid.
    for (size_t i = 1; i < count; i++)
        if (memcmp(pixels, pixels + i * 4, 4) != 0)
            return;
    t->solid = 1;
    // In A4R4G4B4 the colour is rounded as To4444 rounds it without dither: 200 becomes 12 / 15 =
    // 0.8.
    for (int c = 0; c < 4; c++)
        t->solidColour[c] = t->format == GPU_FMT_A4R4G4B4 ? (float)((pixels[c] * 15 + 127) / 255) / 15.0f
                                                          : (float)pixels[c] / 255.0f;
}

// A texture from a BMP file of 32 bits a pixel without compression, the
// form the renderer writes; rows bottom-up unless the height is negative.
int CreateTextureFromBmp(GpuHandle device, const void *bytes, size_t size, uint32_t format, GpuHandle *out)
{
    *out = 0;
    if (!UseDevice(device))
        return GPU_ERR_STALE;
    const uint8_t *b = (const uint8_t *)bytes;
    auto u32 = [&](size_t at) {
        return (uint32_t)b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
    };
    // These are the standard BITMAPINFOHEADER fields: an info header size of at least 40, 32 bits
    // per pixel at byte 28, and a compression of 0 at byte 30.
    if (!b || size < 54 || b[0] != 'B' || b[1] != 'M' || u32(14) < 40 || (b[28] | b[29] << 8) != 32 ||
        u32(30) != 0)
        return GPU_ERR_INVALID;
    int w = (int)u32(18), h = (int)u32(22);
    bool bottomUp = h > 0;
    h = bottomUp ? h : -h;
    uint32_t offset = u32(10);
    // Dividing instead of multiplying avoids overflow. With size 1078 and offset 54 there are 1024
    // bytes, or 256 pixels. A width of 16 then allows 16 rows, so h = 17 is rejected. A width with
    // its top bit set turns negative and fails w <= 0.
    if (w <= 0 || h <= 0 || offset > size || (size - offset) / 4 / (size_t)w < (size_t)h)
        return GPU_ERR_INVALID;
    // CreateTexture applies the format, size, fault and video-memory checks.
    int rc = CreateTexture(device, w, h, format, out);
    if (rc != GPU_OK)
        return rc;
    std::vector<uint8_t> rows((size_t)w * 4 * h);
    // The rows are copied top first. 32-bit rows need no padding, so a file row is exactly w * 4
    // bytes.
    for (int y = 0; y < h; y++)
        memcpy(&rows[(size_t)y * w * 4], b + offset + (size_t)(bottomUp ? h - 1 - y : y) * w * 4,
               (size_t)w * 4);
    // CreateTexture returns only the handle, so the object is looked up from it.
    Object *t = Find(*out, GPU_OBJ_TEXTURE);
    glBindTexture(GL_TEXTURE_2D, t->texture);
    if (format == GPU_FMT_A4R4G4B4) {
        std::vector<uint16_t> packed = To4444(rows.data(), w * 4, w, h, false);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, packed.data());
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    }
    // The test runs on the 8-bit rows, before any packing.
    NoteSolidColour(t, rows.data(), (size_t)w * h);
    return GPU_OK;
}

}  // namespace

Object *StorageOf(Object *surface)
{
    // A level has no storage of its own. If its parent handle is stale, this returns nullptr.
    if (surface->surfaceKind == SURF_LEVEL)
        return Find(surface->parent, GPU_OBJ_TEXTURE);
    return surface;
}

void MarkChanging(Object *texture)
{
    // Only a solid texture has a program that reads its uniform; other textures need no rebuild.
    if (!texture || !texture->solid)
        return;
    texture->solid = 0;
    if (Object *d = Find(texture->device, GPU_OBJ_DEVICE))
        d->dev->stagesChanged = 1;
}

GLuint FramebufferOf(Object *surface)
{
    Object *s = StorageOf(surface);
    MarkChanging(s);
    // Made once per storage texture, on first use, and kept until FreeGl deletes it. Drawing into
    // or reading the texture through it ends its solid state above.
    if (!s->framebuffer) {
        glGenFramebuffers(1, &s->framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, s->framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s->texture, 0);
    }
    return s->framebuffer;
}

uint32_t LastDeviceFlags(void) { return sLastDeviceFlags; }

void FillDeviceEntries(GpuApi *api)
{
    // MakeApi calls this once, when the static table in KotaveGpuApi is first built.
    api->createDevice = CreateDevice;
    api->getDeviceCaps = GetDeviceCaps;
    api->testCooperativeLevel = TestCooperativeLevel;
    api->getBackBuffer = GetBackBuffer;
    api->createPlainSurface = CreatePlainSurface;
    api->createPlainSurfaceOver = CreatePlainSurfaceOver;
    api->createTexture = CreateTexture;
    api->getSurfaceLevel = GetSurfaceLevel;
    api->getSurfaceSize = GetSurfaceSize;
    api->lockRect = LockRect;
    api->unlockRect = UnlockRect;
    api->updateSurface = UpdateSurface;
    api->getRenderTargetData = GetRenderTargetData;
    api->setRenderTarget = SetRenderTarget;
    api->setRenderState = SetRenderState;
    api->setSamplerState = SetSamplerState;
    api->setTextureStageState = SetTextureStageState;
    api->setTexture = SetTexture;
    api->setPixelShader = SetPixelShader;
    api->createVertexDeclaration = CreateVertexDeclaration;
    api->setVertexDeclaration = SetVertexDeclaration;
    api->clear = Clear;
    api->beginScene = BeginScene;
    api->endScene = EndScene;
    api->drawPrimitiveUP = DrawPrimitiveUP;
    api->createTextureFromBmp = CreateTextureFromBmp;
    api->loadSurfaceFromSurface = LoadSurfaceFromSurface;
}

}  // namespace gpu
