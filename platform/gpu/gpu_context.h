// Inside the card's library: the object table behind the handles, the EGL
// context of each device, and the shaders. Only platform/gpu/ includes this.
#pragma once
#include <EGL/egl.h>
#include <GLES3/gl3.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/gpu.h"

namespace gpu {

enum SurfaceKind { SURF_PLAIN, SURF_LEVEL, SURF_BACKBUFFER };

struct Effect;

struct Device {
    uint64_t id = 0;  // never used again in the process
    EGLContext context = EGL_NO_CONTEXT;
    void *hostContext = nullptr;  // the window system's, where EGL gives none
    uint32_t vpFlags = 0;
    GpuHandle backBuffer = 0;
    GpuHandle renderTarget = 0;
    GpuHandle declaration = 0;
    uint8_t inScene = 0;
    uint32_t renderStates[256];
    uint32_t samplerStates[GPU_STAGES][8];
    uint32_t stageStates[GPU_STAGES][8];
    GpuHandle textures[GPU_STAGES] = {};
    GpuHandle passEffect = 0;  // the effect whose pass replaces the stages
    int pass = -1;
    GLuint vao = 0, vbo = 0;
    GLuint samplers[GPU_STAGES] = {};
    std::map<std::string, GLuint> stagePrograms;
    // The program of the stages as they stand, until a stage's state or the
    // presence of its texture changes.
    GLuint stageProgram = 0;
    uint8_t stagesChanged = 1;
    // Where each program keeps its uniforms.
    struct Uniforms {
        GLint pixelToClip, textureFactor, solid[GPU_STAGES];
    };
    std::map<GLuint, Uniforms> uniformsAt;
};

struct Object {
    uint32_t serial = 0;   // 0: a free slot
    int kind = 0;          // GpuObjectKind
    GpuHandle device = 0;  // the device that made it (0 for the Direct3D object and a device)
    int refs = 1;
    // surfaces and textures
    int surfaceKind = 0;
    int width = 0, height = 0;
    uint32_t format = 0;
    GLuint texture = 0, framebuffer = 0;
    std::vector<uint8_t> bytes;   // a plain surface's pixels
    uint8_t *userBits = nullptr;  // or the caller's memory it was made over
    int pitch = 0;
    uint8_t locked = 0;
    GpuHandle parent = 0;  // a level's texture
    GpuHandle level = 0;   // a texture's level surface, once asked for
    size_t videoBytes = 0;
    // A texture whose every texel is one colour (made so from a file, and
    // neither uploaded to nor drawn into since): a stage reads the colour
    // from a uniform instead of filtering texels that are all the same.
    uint8_t solid = 0;
    float solidColour[4] = {};
    Device *dev = nullptr;
    Effect *effect = nullptr;
    std::vector<GpuVertexElement> elements;
};

// The object of a handle of the kind, or nullptr when the handle is stale.
Object *Find(GpuHandle h, int kind);
// A new object's slot and its handle.
GpuHandle Add(int kind, GpuHandle device, Object **out);
// The device object of a handle, its context current; nullptr when stale.
Object *UseDevice(GpuHandle device);
void LeaveThread(void);
void SetContextHost(const GpuContextHost *host);
// Makes the context of the device that made an object current.
bool UseDeviceOf(const Object *o);
// True when this call of the kind is one a fault asks to fail.
bool Fails(int kind);
// True once after the faults ask for a lost device.
bool TakeLostReport(void);

const GpuFaults &Faults(void);
void Configure(const GpuFaults *faults);
int LiveObjects(int kind);
int Calls(void);
size_t VideoBytesInUse(void);  // of the live textures
int CreateD3D(GpuHandle *out);
// A new device's context, made current.
int MakeDeviceContext(Device *dev);
int Release(GpuHandle object);
// The pixels of a plain surface: its own bytes or the caller's.
inline uint8_t *PlainBits(Object *plain) { return plain->userBits ? plain->userBits : plain->bytes.data(); }
// Bytes for a plain surface of at least n, from those released before when
// one is large enough (a surface a tile, made and released in turn, would
// otherwise fault in fresh pages each time); their content is undefined.
std::vector<uint8_t> SparePlainBytes(size_t n);
void DeleteEffect(Effect *effect);
// The fragment body of an effect's pass, its declarations first.
std::string EffectPassSource(const GpuEffectDesc *desc, int pass);
// EGL's start ahead of the first device (GpuApi::prepare).
int Prepare(const GpuEffectDesc *effect);
uint32_t LastDeviceFlags(void);
void FillEffectEntries(GpuApi *api);
void FillDeviceEntries(GpuApi *api);
// Applies the pass of the effect the device draws with (its program bound).
void ApplyPass(Device *dev);
// A stage's sampler state (filters and addressing) onto its GL sampler.
void ApplySampler(Device *dev, int s);

// Shaders: the common vertex stage, and a program of a fragment body.
extern bool gDesktopGl;
GLuint LinkProgram(const std::string &fragmentBody, std::string *errors);
// The framebuffer that draws into a level or the back buffer.
GLuint FramebufferOf(Object *surface);
// The texture that holds a surface's pixels (a level's is its texture's).
Object *StorageOf(Object *surface);
// The texture's content is about to change: it is no longer of one colour.
void MarkChanging(Object *texture);

}  // namespace gpu
