// The card's device: made at the end of start-up when the layers are drawn on
// the card, made again by a reset, released at shutdown. Everything runs on
// the thread that runs the frame step.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/ktemote_abi.h"
#include "platform/gpu.h"

struct ObjectNode;

// The renderer's device objects; every handle starts 0 and is released and
// cleared by the release steps (render/device_reset.cpp).
struct Direct3DState {
    GpuHandle direct3d;
    GpuHandle device;
    int32_t adapter;
    int32_t backBufferWidth, backBufferHeight;  // window 0's game size when the device was made
    GpuHandle backBuffer;
    GpuHandle readbackSurface;  // system memory, back-buffer size: the target of every read-back
    GpuHandle layerTexture;     // "Render": made and released with the device, drawn into by nothing
    GpuHandle layerTextureSurface;
    GpuHandle captureTexture;  // "GetSS": the target of the screen capture
    GpuHandle whiteTexture, blackTexture;
    GpuHandle vertexDeclaration;
    GpuHandle effect, technique;
};
extern Direct3DState gD3D;
// The card's library: set by the first InitDirect3D, null while there is none.
extern const GpuApi *gGpu;

struct TextureSizeLimit {
    int32_t w, h;
};
// The device's largest texture (256 x 256 until the first check of the run).
extern TextureSizeLimit gMaxTextureSize;

// The E-mote player's calls into the renderer's steps; null until the E-mote
// host registers them (nothing is done then).
struct EmoteRenderHooks {
    // Binds the player's driver to a new device, drawn on through the table.
    int (*initDevice)(const KtEmoteDevice *device);
    void (*resetTransforms)(void);
    void (*releaseAllPlayers)(void);
    // Draws the layer's player into its tile 0 (the layer is an E-mote target).
    void (*drawPlayer)(ObjectNode *node);
};
extern EmoteRenderHooks gEmoteRenderHooks;
// Lists the adapter's display modes for the diagnostics, on the first device
// of the run; null until the diagnostics register it.
extern void (*gListDisplayModesHook)(int adapter);

// 0 made; 1 the device, the pixel-shader check or the effect failed (the
// caller falls back to software drawing); -1 a render-target texture failed
// (the run ends).
int InitDirect3D(void);
// The adapter of window 0's monitor, the Direct3D object, the device, the
// back buffer and the read-back surface. 0 or -1.
int CreateD3DObject(void);
// CreateDevice with hardware, then mixed, then software vertex processing
// (hardware skipped under noHardwareVertexProcessing). 0 or -1.
int CreateD3DDeviceLadder(int adapter);
// The back-buffer size from window 0's game size (never 0 x 0). 0.
int SetPresentParameters(void);
// The capabilities, once a run. 0, or 1 without pixel shader 2.0.
int CheckDeviceCaps(void);
// The fixed states, the two render-target textures and, when the layers are
// drawn on the card, the white and black textures. 0, or -1 when a
// render-target texture cannot be made.
int SetDeviceStates(void);
// 0, or 1 when the declaration cannot be made.
int CreateVertexDeclaration(void);
// A BMP file in memory of width x height pixels of colour (rows bottom-up,
// 32 bits a pixel), *size its bytes; the caller frees it with free().
// nullptr when out of memory or the size is not positive.
uint8_t *MakeBmpInMemory(int width, int height, uint32_t colour, size_t *size);

// 0 the device is made again; -1 the run fell back to software drawing.
int ResetD3DDevice(void);
// The layer textures, the effect, the declaration, the back buffer, the
// read-back surface, the device and the Direct3D object. 0.
int ReleaseD3DResources(void);
int ReleaseEffectAndDeclaration(void);
// Releases the object of a handle and clears the handle.
void ReleaseHandle(GpuHandle *handle);
// Software drawing from now on: "GPU描画が出来ませんでした。CPU描画に移行します。".
void FallBackToSoftwareDrawing(void);
// Start-of-run state; releases what lives (tests).
void ResetRendererState(void);
// The capability check and the display-mode listing happen again (tests).
void ResetDeviceChecks(void);
