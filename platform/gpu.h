// The graphics card: a Direct3D 9 shaped device on OpenGL ES 3.0, with the
// few D3DX calls the renderer makes. It lives in "libkotave_gpu.so" beside the
// program (platform/gpu/), opened the first time a device is wanted, so a run
// that never draws on the card loads neither EGL nor the GL driver.
//
// Every object is a GpuHandle. A handle names one object of one device: once
// the object or its device is released, the handle is stale and every call
// given it answers GPU_ERR_STALE instead of touching freed memory.
//
// Rules of the translation (the renderer relies on them):
// - Pixels are B, G, R, A bytes everywhere: textures, surfaces, read-backs
//   and the colour of a D3DCOLOR (0xAARRGGBB) as it lies in memory.
// - Positions are pre-transformed render-target pixels whose centres lie on
//   integers, rows top-down; row 0 of a read-back is the top row.
// - A texture stage that reads its texture while none is bound is disabled,
//   with the stages after it; every stage reads texture set 0.
// - Calls run on the thread that makes them; the library makes its context
//   current there.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

typedef uint64_t GpuHandle;  // 0: none

enum GpuResult {
    GPU_OK = 0,
    GPU_ERR_INVALID = -1,     // a call the device does not take, or a failure injected by a test
    GPU_ERR_STALE = -2,       // the handle's object or device is gone
    GPU_ERR_NOTRESET = -3,    // the device wants to be made again
    GPU_ERR_NOMEMORY = -4,    // out of video memory
    GPU_ERR_UNAVAILABLE = -5  // no context can be had on this machine
};

// Formats: the numbers of the engine's option (gTextureFormat).
enum { GPU_FMT_A8R8G8B8 = 21, GPU_FMT_A4R4G4B4 = 26 };
// Vertex processing of CreateDevice.
enum { GPU_VP_SOFTWARE = 0x20, GPU_VP_HARDWARE = 0x40, GPU_VP_MIXED = 0x80 };

// Render states (D3DRS_*), and their values.
enum {
    GPU_RS_ZENABLE = 7,
    GPU_RS_ZWRITEENABLE = 14,
    GPU_RS_SRCBLEND = 19,
    GPU_RS_DESTBLEND = 20,
    GPU_RS_CULLMODE = 22,
    GPU_RS_ZFUNC = 23,
    GPU_RS_DITHERENABLE = 26,
    GPU_RS_ALPHABLENDENABLE = 27,
    GPU_RS_TEXTUREFACTOR = 60,
    GPU_RS_LIGHTING = 137,
    GPU_RS_BLENDOP = 171,
};
enum {
    GPU_BLEND_ZERO = 1,
    GPU_BLEND_ONE,
    GPU_BLEND_SRCCOLOR,
    GPU_BLEND_INVSRCCOLOR,
    GPU_BLEND_SRCALPHA,
    GPU_BLEND_INVSRCALPHA,
    GPU_BLEND_DESTALPHA,
    GPU_BLEND_INVDESTALPHA,
    GPU_BLEND_DESTCOLOR,
    GPU_BLEND_INVDESTCOLOR,
};
enum { GPU_BLENDOP_ADD = 1, GPU_BLENDOP_SUBTRACT, GPU_BLENDOP_REVSUBTRACT, GPU_BLENDOP_MIN, GPU_BLENDOP_MAX };
enum { GPU_CULL_NONE = 1 };
enum { GPU_CMP_NEVER = 1 };

// Texture-stage states (D3DTSS_*), operations and arguments.
enum {
    GPU_TSS_COLOROP = 1,
    GPU_TSS_COLORARG1,
    GPU_TSS_COLORARG2,
    GPU_TSS_ALPHAOP,
    GPU_TSS_ALPHAARG1,
    GPU_TSS_ALPHAARG2,
};
enum {
    GPU_TOP_DISABLE = 1,
    GPU_TOP_SELECTARG1,
    GPU_TOP_SELECTARG2,
    GPU_TOP_MODULATE,
    GPU_TOP_BLENDCURRENTALPHA = 16
};
enum { GPU_TA_DIFFUSE = 0, GPU_TA_CURRENT, GPU_TA_TEXTURE, GPU_TA_TFACTOR };

// Sampler states (D3DSAMP_*) and their values.
enum {
    GPU_SAMP_ADDRESSU = 1,
    GPU_SAMP_ADDRESSV = 2,
    GPU_SAMP_MAGFILTER = 5,
    GPU_SAMP_MINFILTER,
    GPU_SAMP_MIPFILTER
};
enum { GPU_ADDRESS_WRAP = 1, GPU_ADDRESS_CLAMP = 3 };
enum { GPU_FILTER_NONE = 0, GPU_FILTER_POINT, GPU_FILTER_LINEAR };

enum { GPU_STAGES = 3 };  // texture stages the device keeps
enum { GPU_PT_TRIANGLESTRIP = 5 };
// D3DX filters of LoadSurfaceFromSurface.
enum { GPU_DX_FILTER_BOX = 5, GPU_DX_FILTER_DITHER_DIFFUSION = 0x40000 };

struct GpuCaps {
    int32_t maxTextureWidth, maxTextureHeight;
    uint32_t pixelShaderVersion;  // major << 8 | minor
};

struct GpuLockedRect {
    int32_t pitch;  // bytes from one row to the next
    void *bits;
};

// One element of a vertex declaration (D3DVERTEXELEMENT9's fields).
struct GpuVertexElement {
    uint16_t stream, offset;
    uint8_t type, method, usage, usageIndex;
};
enum {
    GPU_DECLTYPE_FLOAT2 = 1,
    GPU_DECLTYPE_FLOAT4 = 3,
    GPU_DECLTYPE_D3DCOLOR = 4,
    GPU_DECLTYPE_UNUSED = 17
};
enum { GPU_DECLUSAGE_TEXCOORD = 5, GPU_DECLUSAGE_POSITIONT = 9, GPU_DECLUSAGE_COLOR = 10 };

// An effect: named parameters (textures and floats, set by name), three
// samplers bound to stages 0..2, and one technique of passes, each a GLSL ES
// 3.00 fragment body. A pass body reads `vTex0` (texture set 0), the
// uniforms of the parameters by their names and the samplers `Samp1..3`, and
// writes `fragColour`.
enum { GPU_PARAM_TEXTURE = 1, GPU_PARAM_FLOAT, GPU_PARAM_FLOAT2 };
struct GpuEffectParam {
    const char *name;
    int type;
    float value[2];  // the default
};
struct GpuEffectSampler {
    const char *name;     // Samp1..3, bound to stages 0..2 in order
    const char *texture;  // the texture parameter it samples
    uint8_t filter;       // GPU_FILTER_*
    uint8_t address;      // GPU_ADDRESS_*
};
struct GpuEffectDesc {
    const GpuEffectParam *params;
    int paramCount;
    const GpuEffectSampler *samplers;
    int samplerCount;
    const char *technique;
    const char *const *passes;  // GLSL bodies
    int passCount;
};

// Faults a test or KOTAVE_GPU asks for.
enum GpuCallKind {
    GPU_CALL_CREATE,       // the Direct3D object
    GPU_CALL_DEVICE,       // CreateDevice, each rung of the ladder
    GPU_CALL_BACKBUFFER,   // GetBackBuffer
    GPU_CALL_SURFACE,      // CreateOffscreenPlainSurface
    GPU_CALL_TEXTURE,      // CreateTexture and the texture from a file
    GPU_CALL_EFFECT,       // CreateEffect
    GPU_CALL_LOCK,         // LockRect
    GPU_CALL_SETTEXTURE,   // SetTexture
    GPU_CALL_STATE,        // SetRenderState
    GPU_CALL_DRAW,         // DrawPrimitiveUP
    GPU_CALL_READBACK,     // GetRenderTargetData
    GPU_CALL_DECLARATION,  // CreateVertexDeclaration
    GPU_CALL_KINDS
};
enum { GPU_MAX_FAULTS = 8 };
struct GpuFaults {
    uint8_t off;          // no context: the Direct3D object cannot be made
    uint8_t noEgl;        // EGL gives no display: contexts come from the window system, if any
    uint8_t force;        // the card draws although the E-mote library is absent
    uint8_t shader14;     // the card reports pixel shader 1.4
    uint8_t lost;         // the first device check of the run wants a reset
    int32_t maxTexture;   // > 0: the maximum texture size reported
    int32_t videoMemory;  // > 0: textures beyond this many bytes fail for want of memory
    int faultCount;
    struct {
        int kind;  // GpuCallKind
        int nth;   // the nth call of the kind (1 the first) fails
    } faults[GPU_MAX_FAULTS];
};

// Object kinds counted by liveObjects.
enum GpuObjectKind {
    GPU_OBJ_D3D,
    GPU_OBJ_DEVICE,
    GPU_OBJ_SURFACE,
    GPU_OBJ_TEXTURE,
    GPU_OBJ_DECLARATION,
    GPU_OBJ_EFFECT,
    GPU_OBJ_KINDS
};

// A context of the window system (the backend's OpenGL context on a hidden
// window of its own), for a machine where EGL gives none. create's `es` asks
// for OpenGL ES major.minor, else desktop OpenGL major.minor core; it gives
// nullptr when it cannot make one, and the context is current on no thread.
// makeCurrent(nullptr) lets the calling thread's context go; 0 or negative.
// available: 1 when the window system can give contexts at all.
struct GpuContextHost {
    int (*available)(void);
    void *(*create)(int es, int major, int minor);
    int (*makeCurrent)(void *context);
    void (*destroy)(void *context);
};

// The library's entries (what KotaveGpuApi returns).
struct GpuApi {
    // Fault injection (tests, KOTAVE_GPU); starts the call counts again.
    void (*configure)(const GpuFaults *faults);
    int (*liveObjects)(int kind);  // GpuObjectKind, or -1 for all
    int (*calls)(void);            // calls given a handle since the start of the process
    // The vertex-processing flags of the last device made (0: none).
    uint32_t (*lastDeviceFlags)(void);

    // Direct3DCreate9 and the object's calls.
    int (*create)(GpuHandle *d3d);
    int (*createDevice)(GpuHandle d3d, uint32_t vpFlags, int backBufferWidth, int backBufferHeight,
                        GpuHandle *device);

    // The device.
    int (*getDeviceCaps)(GpuHandle device, GpuCaps *out);
    int (*testCooperativeLevel)(GpuHandle device);
    int (*getBackBuffer)(GpuHandle device, GpuHandle *surface);
    int (*createPlainSurface)(GpuHandle device, int width, int height, uint32_t format, GpuHandle *surface);
    // A plain surface over the caller's memory, rows `pitch` bytes apart (as
    // Direct3D 9Ex makes a system-memory surface over user memory): locking
    // it gives `bits` back. The memory outlives the surface.
    int (*createPlainSurfaceOver)(GpuHandle device, int width, int height, uint32_t format, void *bits,
                                  int pitch, GpuHandle *surface);
    int (*createTexture)(GpuHandle device, int width, int height, uint32_t format, GpuHandle *texture);
    int (*getSurfaceLevel)(GpuHandle texture, GpuHandle *surface);
    int (*getSurfaceSize)(GpuHandle surface, int *width, int *height, uint32_t *format);
    int (*lockRect)(GpuHandle plainSurface, GpuLockedRect *out);
    int (*unlockRect)(GpuHandle plainSurface);
    int (*updateSurface)(GpuHandle device, GpuHandle plainSource, GpuHandle textureLevel);
    int (*getRenderTargetData)(GpuHandle device, GpuHandle renderTarget, GpuHandle plainTarget);
    int (*setRenderTarget)(GpuHandle device, GpuHandle surface);  // holds a reference to it
    int (*setRenderState)(GpuHandle device, uint32_t state, uint32_t value);
    int (*setSamplerState)(GpuHandle device, int stage, uint32_t state, uint32_t value);
    int (*setTextureStageState)(GpuHandle device, int stage, uint32_t state, uint32_t value);
    int (*setTexture)(GpuHandle device, int stage, GpuHandle texture);
    int (*setPixelShader)(GpuHandle device, GpuHandle shader);  // 0 only: the fixed stages
    int (*createVertexDeclaration)(GpuHandle device, const GpuVertexElement *elements, int count,
                                   GpuHandle *declaration);
    int (*setVertexDeclaration)(GpuHandle device, GpuHandle declaration);
    int (*clear)(GpuHandle device, uint32_t colour);  // the whole render target
    int (*beginScene)(GpuHandle device);
    int (*endScene)(GpuHandle device);
    int (*drawPrimitiveUP)(GpuHandle device, int type, int count, const void *vertices, int stride);

    // D3DX: a texture from a BMP file in memory (32 bits a pixel), and a
    // surface loaded from a plain surface through the filter.
    int (*createTextureFromBmp)(GpuHandle device, const void *bytes, size_t size, uint32_t format,
                                GpuHandle *texture);
    int (*loadSurfaceFromSurface)(GpuHandle textureLevel, GpuHandle plainSource, uint32_t filter);

    // D3DX effects.
    int (*createEffect)(GpuHandle device, const GpuEffectDesc *desc, GpuHandle *effect, std::string *errors);
    int (*getTechniqueByName)(GpuHandle effect, const char *name, GpuHandle *technique);
    int (*setTechnique)(GpuHandle effect, GpuHandle technique);
    int (*effectBegin)(GpuHandle effect);
    int (*beginPass)(GpuHandle effect, int pass);
    int (*endPass)(GpuHandle effect);
    int (*effectEnd)(GpuHandle effect);
    int (*effectSetTexture)(GpuHandle effect, const char *name, GpuHandle texture);
    int (*effectSetFloat)(GpuHandle effect, const char *name, float value);
    int (*commitChanges)(GpuHandle effect);

    // Releases any object; a device takes every object it made with it.
    int (*release)(GpuHandle object);
    // Lets the calling thread's context go, so another thread may draw. The
    // library keeps track of the context it made current on each thread:
    // code that makes a context of its own current calls this first.
    void (*leaveThread)(void);

    // EGL's start ahead of the first device, on any thread: the display, the
    // context the next device made takes, and in that context the programs
    // of the effect's passes (effect may be null), which the next effect
    // made with the same passes takes instead of compiling them again. The
    // context is let go from the calling thread before the call returns.
    // GPU_OK (also when a context waits already), or GPU_ERR_UNAVAILABLE.
    int (*prepare)(const GpuEffectDesc *effect);
    // Where contexts come from when EGL gives none (null: nowhere). PlatGpu
    // hands over the backend's.
    void (*setContextHost)(const GpuContextHost *host);
};

// The library's entries, opened on the first call; nullptr when the library
// cannot be loaded (standard error says why, once). Waits for the thread of
// PlatGpuStartEarly first.
const GpuApi *PlatGpu(void);
// Opens the library, then starts EGL (the entry prepare) on a thread of its
// own, so that the slow start of the driver runs beside the caller's work;
// the next PlatGpu or PlatGpuJoinEarly waits for it. Nothing while such a
// thread runs. effect: the passes to compile ahead, or null.
void PlatGpuStartEarly(const GpuEffectDesc *effect);
// Waits for the thread of PlatGpuStartEarly, when one was started.
void PlatGpuJoinEarly(void);

// KOTAVE_GPU, a comma list: off, force, noegl, ps14, maxtex=N, vram=N, lost, and
// fail=KIND:N (KIND one of create, device, backbuffer, surface, texture,
// effect, lock, settexture, state, draw, readback, declaration). 0, or -1
// with *problem naming the first word it does not take (the rest is read).
int PlatGpuParseSettings(const char *value, GpuFaults *out, std::string *problem);
// The faults of the environment's KOTAVE_GPU, read once.
const GpuFaults *PlatGpuSettings(void);
