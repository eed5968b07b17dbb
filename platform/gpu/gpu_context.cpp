// The handles' table, the faults, EGL (Mesa's surfaceless platform, else the
// device platform of a driver like NVIDIA's) and the shaders every device
// shares.
#include "platform/gpu/gpu_context.h"

#include <EGL/eglext.h>

#include <cstring>

namespace gpu {

bool gDesktopGl = false;

namespace {

std::vector<Object> sObjects;
uint32_t sNextSerial = 1;
GpuFaults sFaults;
int sCalls[GPU_CALL_KINDS];
bool sLostTold;
int sHandleCalls;
std::vector<std::vector<uint8_t>> sSpareBytes;  // of released plain surfaces, a few kept

EGLDisplay sDisplay = EGL_NO_DISPLAY;
bool sDisplayTried = false;
const GpuContextHost *sHost;
uint64_t sNextDeviceId = 1;
// The device whose context this library made current on the thread (its
// id, 0 none), and whether that context is the window system's. Asking EGL
// instead costs a system call each time (the dispatch library checks for a
// fork), and a device's every call asks. Static thread storage: the
// library needs no more of the dynamic loader than it did.
__attribute__((tls_model("initial-exec"))) thread_local uint64_t tCurrent;
__attribute__((tls_model("initial-exec"))) thread_local bool tCurrentHost;

// What Prepare made ahead: the context the next device takes, and the
// programs linked in it by fragment body, which LinkProgram hands out once
// while that context is current.
EGLContext sPreparedContext = EGL_NO_CONTEXT;
EGLContext sProgramsContext = EGL_NO_CONTEXT;
std::map<std::string, GLuint> sPreparedPrograms;

bool HasExtension(const char *list, const char *name)
{
    if (!list)
        return false;
    size_t n = strlen(name);
    for (const char *p = list; (p = strstr(p, name)) != nullptr; p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == 0))
            return true;
    return false;
}

// The display, once per process: EGL's start is the slow part of a device
// (the driver and its compiler load), so it is kept to the end.
EGLDisplay Display(void)
{
    if (sDisplayTried)
        return sDisplay;
    sDisplayTried = true;
    const char *client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    auto getPlatformDisplay = (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    EGLDisplay d = EGL_NO_DISPLAY;
    if (getPlatformDisplay && HasExtension(client, "EGL_MESA_platform_surfaceless"))
        d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major, minor;
    if (d != EGL_NO_DISPLAY && !eglInitialize(d, &major, &minor))
        d = EGL_NO_DISPLAY;
    if (d == EGL_NO_DISPLAY && getPlatformDisplay && HasExtension(client, "EGL_EXT_platform_device")) {
        auto queryDevices = (PFNEGLQUERYDEVICESEXTPROC)eglGetProcAddress("eglQueryDevicesEXT");
        EGLDeviceEXT devices[4];
        EGLint count = 0;
        if (queryDevices && queryDevices(4, devices, &count) && count > 0) {
            d = getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[0], nullptr);
            if (d != EGL_NO_DISPLAY && !eglInitialize(d, &major, &minor))
                d = EGL_NO_DISPLAY;
        }
    }
    sDisplay = d;
    return d;
}

// EGL's display, unless the faults say EGL gives none.
EGLDisplay UsableDisplay(void) { return sFaults.noEgl ? EGL_NO_DISPLAY : Display(); }

// A context without a surface: OpenGL ES 3.0, else desktop GL 3.3 core.
EGLContext MakeContext(void)
{
    EGLDisplay d = Display();
    bool configless = HasExtension(eglQueryString(d, EGL_EXTENSIONS), "EGL_KHR_no_config_context");
    struct Rung {
        EGLenum api;
        EGLint renderable;
        EGLint attributes[8];
    } rungs[] = {
        {EGL_OPENGL_ES_API, EGL_OPENGL_ES3_BIT, {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE}},
        {EGL_OPENGL_API,
         EGL_OPENGL_BIT,
         {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
          EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE}},
    };
    for (const Rung &r : rungs) {
        if (!eglBindAPI(r.api))
            continue;
        EGLConfig config = EGL_NO_CONFIG_KHR;
        if (!configless) {
            const EGLint want[] = {EGL_RENDERABLE_TYPE, r.renderable, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                                   EGL_NONE};
            EGLint n = 0;
            if (!eglChooseConfig(d, want, &config, 1, &n) || n < 1)
                continue;
        }
        EGLContext c = eglCreateContext(d, config, EGL_NO_CONTEXT, r.attributes);
        if (c != EGL_NO_CONTEXT) {
            gDesktopGl = r.api == EGL_OPENGL_API;
            return c;
        }
    }
    return EGL_NO_CONTEXT;
}

const char kVertexShader[] = R"(
layout(location = 0) in vec4 aPosition;
layout(location = 1) in vec4 aColour;
layout(location = 2) in vec2 aTex0;
uniform vec2 uPixelToClip;
out vec4 vDiffuse;
out vec2 vTex0;
void main()
{
    // Pixel centres lie on integers in the positions, on halves in GL; row 0
    // is the top, which GL keeps first in memory when y grows upward.
    gl_Position = vec4((aPosition.xy + 0.5) * uPixelToClip - 1.0, 0.0, 1.0);
    vDiffuse = aColour;
    vTex0 = aTex0;
}
)";

const char *Header(void)
{
    return gDesktopGl ? "#version 330 core\n" : "#version 300 es\nprecision highp float;\n";
}

GLuint Compile(GLenum kind, const std::string &source, std::string *errors)
{
    GLuint s = glCreateShader(kind);
    const char *text = source.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(s, sizeof log - 1, nullptr, log);
        if (errors)
            *errors += log;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

}  // namespace

GLuint LinkProgram(const std::string &fragmentBody, std::string *errors)
{
    if (sProgramsContext != EGL_NO_CONTEXT && eglGetCurrentContext() == sProgramsContext) {
        auto at = sPreparedPrograms.find(fragmentBody);
        if (at != sPreparedPrograms.end()) {
            GLuint p = at->second;
            sPreparedPrograms.erase(at);
            glUseProgram(p);
            return p;
        }
    }
    GLuint vs = Compile(GL_VERTEX_SHADER, std::string(Header()) + kVertexShader, errors);
    GLuint fs = Compile(GL_FRAGMENT_SHADER, std::string(Header()) + fragmentBody, errors);
    GLuint p = 0;
    if (vs && fs) {
        p = glCreateProgram();
        glAttachShader(p, vs);
        glAttachShader(p, fs);
        glLinkProgram(p);
        GLint ok = 0;
        glGetProgramiv(p, GL_LINK_STATUS, &ok);
        if (!ok) {
            char log[2048] = {};
            glGetProgramInfoLog(p, sizeof log - 1, nullptr, log);
            if (errors)
                *errors += log;
            glDeleteProgram(p);
            p = 0;
        }
    }
    if (vs)
        glDeleteShader(vs);
    if (fs)
        glDeleteShader(fs);
    if (p) {
        glUseProgram(p);
        const char *units[GPU_STAGES][2] = {{"uTex0", "Samp1"}, {"uTex1", "Samp2"}, {"uTex2", "Samp3"}};
        for (int i = 0; i < GPU_STAGES; i++)
            for (const char *name : units[i]) {
                GLint at = glGetUniformLocation(p, name);
                if (at >= 0)
                    glUniform1i(at, i);
            }
    }
    return p;
}

Object *Find(GpuHandle h, int kind)
{
    sHandleCalls++;
    uint32_t slot = (uint32_t)h, serial = (uint32_t)(h >> 32);
    if (!h || slot >= sObjects.size() || sObjects[slot].serial != serial || serial == 0)
        return nullptr;
    Object *o = &sObjects[slot];
    return kind < 0 || o->kind == kind ? o : nullptr;
}

GpuHandle Add(int kind, GpuHandle device, Object **out)
{
    size_t slot = 0;
    while (slot < sObjects.size() && sObjects[slot].serial != 0)
        slot++;
    if (slot == sObjects.size())
        sObjects.emplace_back();
    Object &o = sObjects[slot];
    o = Object();
    o.serial = sNextSerial++;
    o.kind = kind;
    o.device = device;
    *out = &o;
    return (GpuHandle)o.serial << 32 | slot;
}

// Makes a device's context current on the calling thread; false when EGL or
// the window system refuses.
bool MakeCurrent(const Device *dev)
{
    if (tCurrent && tCurrent != dev->id && tCurrentHost != (dev->hostContext != nullptr))
        LeaveThread();
    bool made = dev->hostContext ? sHost && sHost->makeCurrent(dev->hostContext) == 0
                                 : eglMakeCurrent(sDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, dev->context);
    if (!made)
        return false;
    tCurrent = dev->id;
    tCurrentHost = dev->hostContext != nullptr;
    return true;
}

Object *UseDevice(GpuHandle device)
{
    // The window system's context is asked each time: the backend's own
    // drawing (SDL's renderer) takes the thread between our calls, and its
    // library knows which context is current at the cost of a lookup.
    Object *o = Find(device, GPU_OBJ_DEVICE);
    if (o && (tCurrent != o->dev->id || o->dev->hostContext))
        MakeCurrent(o->dev);
    return o;
}

void LeaveThread(void)
{
    if (!tCurrent)
        return;
    if (tCurrentHost) {
        if (sHost)
            sHost->makeCurrent(nullptr);
    } else if (sDisplay != EGL_NO_DISPLAY) {
        eglMakeCurrent(sDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    tCurrent = 0;
}

void SetContextHost(const GpuContextHost *host) { sHost = host; }

bool UseDeviceOf(const Object *o) { return o && UseDevice(o->device) != nullptr; }

bool Fails(int kind)
{
    int n = ++sCalls[kind];
    for (int i = 0; i < sFaults.faultCount; i++)
        if (sFaults.faults[i].kind == kind && sFaults.faults[i].nth == n)
            return true;
    return false;
}

const GpuFaults &Faults(void) { return sFaults; }

void Configure(const GpuFaults *faults)
{
    sFaults = faults ? *faults : GpuFaults{};
    memset(sCalls, 0, sizeof sCalls);
    sLostTold = false;
}

bool TakeLostReport(void)
{
    if (!sFaults.lost || sLostTold)
        return false;
    sLostTold = true;
    return true;
}

int LiveObjects(int kind)
{
    int n = 0;
    for (const Object &o : sObjects)
        if (o.serial && (kind < 0 || o.kind == kind))
            n++;
    return n;
}

int Calls(void) { return sHandleCalls; }

std::vector<uint8_t> SparePlainBytes(size_t n)
{
    size_t best = sSpareBytes.size();
    for (size_t i = 0; i < sSpareBytes.size(); i++)
        if (sSpareBytes[i].size() >= n &&
            (best == sSpareBytes.size() || sSpareBytes[i].size() < sSpareBytes[best].size()))
            best = i;
    if (best == sSpareBytes.size())
        return std::vector<uint8_t>(n, 0);
    std::vector<uint8_t> out = std::move(sSpareBytes[best]);
    sSpareBytes.erase(sSpareBytes.begin() + (long)best);
    return out;
}

size_t VideoBytesInUse(void)
{
    size_t n = 0;
    for (const Object &o : sObjects)
        if (o.serial)
            n += o.videoBytes;
    return n;
}

int CreateD3D(GpuHandle *out)
{
    *out = 0;
    if (sFaults.off || Fails(GPU_CALL_CREATE))
        return GPU_ERR_INVALID;
    if (UsableDisplay() == EGL_NO_DISPLAY && !(sHost && sHost->available()))
        return GPU_ERR_UNAVAILABLE;
    Object *o;
    *out = Add(GPU_OBJ_D3D, 0, &o);
    return GPU_OK;
}

// The programs made ahead in a context go with it.
void ForgetPrograms(EGLContext context)
{
    if (context == sProgramsContext) {
        sPreparedPrograms.clear();
        sProgramsContext = EGL_NO_CONTEXT;
    }
}

int Prepare(const GpuEffectDesc *effect)
{
    if (sPreparedContext != EGL_NO_CONTEXT)
        return GPU_OK;
    if (UsableDisplay() == EGL_NO_DISPLAY)
        return GPU_ERR_UNAVAILABLE;
    EGLContext c = MakeContext();
    if (c == EGL_NO_CONTEXT)
        return GPU_ERR_UNAVAILABLE;
    // Programs left over from an earlier context belong to it.
    sPreparedPrograms.clear();
    sProgramsContext = EGL_NO_CONTEXT;
    // A device's context current here is let go first, so that the record
    // of what is current stays true after this context is let go.
    LeaveThread();
    if (eglMakeCurrent(sDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, c)) {
        for (int i = 0; effect && i < effect->passCount; i++) {
            std::string body = EffectPassSource(effect, i);
            if (GLuint p = LinkProgram(body, nullptr))
                sPreparedPrograms[body] = p;
        }
        sProgramsContext = c;
        // The context is made current again on the thread that draws.
        eglMakeCurrent(sDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    sPreparedContext = c;
    return GPU_OK;
}

int MakeDeviceContext(Device *dev)
{
    dev->id = sNextDeviceId++;
    // EGL's context (the one made ahead on another thread, if any), unless
    // EGL gives none or cannot make it current here: the dispatch library
    // refuses while the thread holds a context of the window system's other
    // interface (SDL's renderer keeps a GLX one).
    if (UsableDisplay() != EGL_NO_DISPLAY) {
        if (sPreparedContext != EGL_NO_CONTEXT) {
            // The API a context is current for is the thread's own.
            eglBindAPI(gDesktopGl ? EGL_OPENGL_API : EGL_OPENGL_ES_API);
            dev->context = sPreparedContext;
            sPreparedContext = EGL_NO_CONTEXT;
        } else
            dev->context = MakeContext();
    }
    if (dev->context != EGL_NO_CONTEXT) {
        if (MakeCurrent(dev))
            return GPU_OK;
        ForgetPrograms(dev->context);
        eglDestroyContext(sDisplay, dev->context);
        dev->context = EGL_NO_CONTEXT;
    }
    if (!sHost || !sHost->available())
        return GPU_ERR_UNAVAILABLE;
    // The window system's: OpenGL ES 3.0, else desktop GL 3.3 core.
    bool desktop = false;
    if (!(dev->hostContext = sHost->create(1, 3, 0)))
        desktop = (dev->hostContext = sHost->create(0, 3, 3)) != nullptr;
    if (!dev->hostContext)
        return GPU_ERR_UNAVAILABLE;
    if (!MakeCurrent(dev)) {
        sHost->destroy(dev->hostContext);
        dev->hostContext = nullptr;
        return GPU_ERR_UNAVAILABLE;
    }
    gDesktopGl = desktop;
    return GPU_OK;
}

// Frees what GL holds for an object (its device's context current).
void FreeGl(Object &o)
{
    if (o.framebuffer)
        glDeleteFramebuffers(1, &o.framebuffer);
    if (o.texture)
        glDeleteTextures(1, &o.texture);
    o.framebuffer = o.texture = 0;
}

void DestroyDevice(Object *devObj, GpuHandle handle)
{
    Device *dev = devObj->dev;
    for (Object &o : sObjects)
        if (o.serial && o.device == handle) {
            FreeGl(o);
            if (o.effect)
                DeleteEffect(o.effect);
            o = Object();
        }
    for (auto &p : dev->stagePrograms)
        glDeleteProgram(p.second);
    glDeleteSamplers(GPU_STAGES, dev->samplers);
    glDeleteBuffers(1, &dev->vbo);
    glDeleteVertexArrays(1, &dev->vao);
    LeaveThread();
    if (dev->hostContext) {
        sHost->destroy(dev->hostContext);
    } else {
        eglDestroyContext(sDisplay, dev->context);
        ForgetPrograms(dev->context);
    }
    delete dev;
    *devObj = Object();
}

int Release(GpuHandle h)
{
    Object *o = Find(h, -1);
    if (!o)
        return GPU_ERR_STALE;
    if (--o->refs > 0)
        return GPU_OK;
    if (o->kind == GPU_OBJ_DEVICE) {
        UseDevice(h);
        DestroyDevice(o, h);
        return GPU_OK;
    }
    if (o->device) {
        // A stage whose texture goes is disabled from the next draw on.
        if (Object *d = UseDevice(o->device))
            d->dev->stagesChanged = 1;
    }
    FreeGl(*o);
    if (o->kind == GPU_OBJ_SURFACE && o->surfaceKind == SURF_PLAIN && !o->userBits && sSpareBytes.size() < 8)
        sSpareBytes.push_back(std::move(o->bytes));
    if (o->effect)
        DeleteEffect(o->effect);
    GpuHandle parent = o->surfaceKind == SURF_LEVEL ? o->parent : 0;
    GpuHandle level = o->kind == GPU_OBJ_TEXTURE ? o->level : 0;
    *o = Object();
    if (level) {
        // The level keeps its own reference; it is gone with the texture's last.
        if (Object *l = Find(level, GPU_OBJ_SURFACE))
            *l = Object();
    }
    if (parent)
        Release(parent);
    return GPU_OK;
}

}  // namespace gpu
