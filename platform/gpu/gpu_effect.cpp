// Effects in the manner of D3DX: parameters set by name, samplers bound to
// stages 0..2, one technique whose passes are GLSL programs. Begin keeps the
// stages' sampler states and textures and End puts them back, as D3DX does
// for a Begin without flags.
#include "platform/gpu/gpu_context.h"

namespace gpu {

// Lifecycle: SetTechnique sets techniqueSet, EffectBegin and EffectEnd toggle begun, and pass is
// the open pass index between BeginPass and EndPass. The effect is reached only through an Object
// of type GPU_OBJ_EFFECT.
struct Effect {
    struct Param {
        std::string name;
        int type;
        // FLOAT parameters use value[0], and EffectSetFloat also copies it into value[1]. FLOAT2
        // parameters use both slots.
        float value[2];
        // Starts at 0. EffectSetTexture sets it, and BindParamTextures copies it onto a stage.
        GpuHandle texture;
    };
    struct Sampler {
        // Names a texture parameter. Sampler s always binds to stage s.
        std::string texture;
        uint8_t filter, address;
    };
    std::vector<Param> params;
    std::vector<Sampler> samplers;
    std::string technique;
    std::vector<GLuint> passes;
    uint8_t techniqueSet = 0, begun = 0;
    int pass = -1;
    // Snapshot of the device's stage state, taken by EffectBegin and written back by EffectEnd.
    uint32_t savedSamplers[GPU_STAGES][8];
    GpuHandle savedTextures[GPU_STAGES];
};

// Also used when CreateEffect fails partway, so it deletes only the programs already linked.
void DeleteEffect(Effect *e)
{
    for (GLuint p : e->passes)
        glDeleteProgram(p);
    delete e;
}

// Builds one fragment shader: the fixed inputs and output, a uniform for each float or float2
// parameter, and a sampler2D uniform for each sampler. The pass text goes inside main. Texture
// parameters get no declaration of their own.
std::string EffectPassSource(const GpuEffectDesc *desc, int pass)
{
    std::string source = "in vec4 vDiffuse;\nin vec2 vTex0;\nout vec4 fragColour;\n";
    for (int i = 0; i < desc->paramCount; i++) {
        const GpuEffectParam &p = desc->params[i];
        if (p.type == GPU_PARAM_FLOAT)
            source += std::string("uniform float ") + p.name + ";\n";
        else if (p.type == GPU_PARAM_FLOAT2)
            source += std::string("uniform vec2 ") + p.name + ";\n";
    }
    for (int i = 0; i < desc->samplerCount; i++)
        source += std::string("uniform sampler2D ") + desc->samplers[i].name + ";\n";
    return source + "void main()\n{\n" + desc->passes[pass] + "}\n";
}

namespace {

// The technique's handle: any value but 0 names the one technique.
const GpuHandle kTechnique = 1;

// Sets *object even when the lookup fails, so callers can reach the device only after checking the
// result.
Effect *EffectOf(GpuHandle h, Object **object = nullptr)
{
    Object *o = Find(h, GPU_OBJ_EFFECT);
    if (object)
        *object = o;
    return o ? o->effect : nullptr;
}

// The first parameter with a matching name wins. A FLOAT request also matches a FLOAT2 parameter,
// so EffectSetFloat can fill both of its components.
Effect::Param *ParamOf(Effect *e, const char *name, int type)
{
    for (Effect::Param &p : e->params)
        if (p.name == name && (p.type == type || (type == GPU_PARAM_FLOAT && p.type == GPU_PARAM_FLOAT2)))
            return &p;
    return nullptr;
}

int CreateEffect(GpuHandle device, const GpuEffectDesc *desc, GpuHandle *out, std::string *errors)
{
    *out = 0;
    if (!UseDevice(device))
        return GPU_ERR_STALE;
    // Sampler count is capped at GPU_STAGES because sampler index equals stage index.
    if (!desc || desc->samplerCount > GPU_STAGES || desc->passCount <= 0 || Fails(GPU_CALL_EFFECT))
        return GPU_ERR_INVALID;
    Effect *e = new Effect;
    for (int i = 0; i < desc->paramCount; i++) {
        const GpuEffectParam &p = desc->params[i];
        e->params.push_back({p.name, p.type, {p.value[0], p.value[1]}, 0});
    }
    for (int i = 0; i < desc->samplerCount; i++) {
        const GpuEffectSampler &s = desc->samplers[i];
        e->samplers.push_back({s.texture, s.filter, s.address});
    }
    e->technique = desc->technique ? desc->technique : "";
    for (int i = 0; i < desc->passCount; i++) {
        // On any link failure, the programs linked so far are freed with the effect and *out stays
        // 0.
        GLuint p = LinkProgram(EffectPassSource(desc, i), errors);
        if (!p) {
            DeleteEffect(e);
            return GPU_ERR_INVALID;
        }
        e->passes.push_back(p);
    }
    Object *o;
    *out = Add(GPU_OBJ_EFFECT, device, &o);
    o->effect = e;
    return GPU_OK;
}

int GetTechniqueByName(GpuHandle effect, const char *name, GpuHandle *out)
{
    *out = 0;
    Effect *e = EffectOf(effect);
    if (!e)
        return GPU_ERR_STALE;
    // Exact string comparison against the one stored technique name.
    if (!name || e->technique != name)
        return GPU_ERR_INVALID;
    *out = kTechnique;
    return GPU_OK;
}

int SetTechnique(GpuHandle effect, GpuHandle technique)
{
    Effect *e = EffectOf(effect);
    if (!e)
        return GPU_ERR_STALE;
    // Only the handle returned by GetTechniqueByName is accepted.
    if (technique != kTechnique)
        return GPU_ERR_INVALID;
    e->techniqueSet = 1;
    return GPU_OK;
}

Device *DeviceOf(Object *effectObject)
{
    // A null result here is reported as stale by every caller.
    Object *d = UseDevice(effectObject->device);
    return d ? d->dev : nullptr;
}

int EffectBegin(GpuHandle effect)
{
    Object *o;
    Effect *e = EffectOf(effect, &o);
    Device *dev = e ? DeviceOf(o) : nullptr;
    if (!dev)
        return GPU_ERR_STALE;
    // Begin needs a technique to be set first and cannot be nested.
    if (!e->techniqueSet || e->begun)
        return GPU_ERR_INVALID;
    memcpy(e->savedSamplers, dev->samplerStates, sizeof e->savedSamplers);
    memcpy(e->savedTextures, dev->textures, sizeof e->savedTextures);
    e->begun = 1;
    return GPU_OK;
}

// The textures of the samplers' parameters onto their stages.
void BindParamTextures(Effect *e, Device *dev)
{
    // Samplers whose texture name matches no texture parameter leave their stage's texture as it
    // was.
    dev->stagesChanged = 1;
    for (size_t s = 0; s < e->samplers.size(); s++)
        if (Effect::Param *p = ParamOf(e, e->samplers[s].texture.c_str(), GPU_PARAM_TEXTURE))
            dev->textures[s] = p->texture;
}

int BeginPass(GpuHandle effect, int pass)
{
    Object *o;
    Effect *e = EffectOf(effect, &o);
    Device *dev = e ? DeviceOf(o) : nullptr;
    if (!dev)
        return GPU_ERR_STALE;
    // Passes cannot nest, and the index must be in range. For example, with two passes, only 0 and
    // 1 are allowed.
    if (!e->begun || e->pass >= 0 || pass < 0 || pass >= (int)e->passes.size())
        return GPU_ERR_INVALID;
    for (size_t s = 0; s < e->samplers.size(); s++) {
        uint32_t *ss = dev->samplerStates[s];
        // Min and mag share one filter and mip filtering is turned off. For example, sampler 1
        // sets only stage 1's states.
        ss[GPU_SAMP_MAGFILTER] = ss[GPU_SAMP_MINFILTER] = e->samplers[s].filter;
        ss[GPU_SAMP_MIPFILTER] = GPU_FILTER_NONE;
        ss[GPU_SAMP_ADDRESSU] = ss[GPU_SAMP_ADDRESSV] = e->samplers[s].address;
        ApplySampler(dev, (int)s);
    }
    BindParamTextures(e, dev);
    e->pass = pass;
    // ApplyPass reads these two fields to choose the program and its uniforms.
    dev->passEffect = effect;
    dev->pass = pass;
    return GPU_OK;
}

int EndPass(GpuHandle effect)
{
    Object *o;
    Effect *e = EffectOf(effect, &o);
    Device *dev = e ? DeviceOf(o) : nullptr;
    if (!dev)
        return GPU_ERR_STALE;
    if (e->pass < 0)
        return GPU_ERR_INVALID;
    e->pass = -1;
    dev->passEffect = 0;
    dev->pass = -1;
    return GPU_OK;
}

int EffectEnd(GpuHandle effect)
{
    Object *o;
    Effect *e = EffectOf(effect, &o);
    Device *dev = e ? DeviceOf(o) : nullptr;
    if (!dev)
        return GPU_ERR_STALE;
    if (!e->begun)
        return GPU_ERR_INVALID;
    // Closes an open pass first so the device stops pointing at this effect.
    if (e->pass >= 0)
        EndPass(effect);
    memcpy(dev->samplerStates, e->savedSamplers, sizeof e->savedSamplers);
    memcpy(dev->textures, e->savedTextures, sizeof e->savedTextures);
    dev->stagesChanged = 1;
    // Every stage is reapplied, not just the effect's samplers, because the restore covered all of
    // them.
    for (int s = 0; s < GPU_STAGES; s++)
        ApplySampler(dev, s);
    e->begun = 0;
    return GPU_OK;
}

int EffectSetTexture(GpuHandle effect, const char *name, GpuHandle texture)
{
    Effect *e = EffectOf(effect);
    // A texture handle of 0 clears the parameter. A nonzero handle must name a live texture, or
    // the call fails as stale.
    if (!e || (texture && !Find(texture, GPU_OBJ_TEXTURE)))
        return GPU_ERR_STALE;
    Effect::Param *p = ParamOf(e, name, GPU_PARAM_TEXTURE);
    if (!p)
        return GPU_ERR_INVALID;
    p->texture = texture;
    return GPU_OK;
}

int EffectSetFloat(GpuHandle effect, const char *name, float value)
{
    Effect *e = EffectOf(effect);
    if (!e)
        return GPU_ERR_STALE;
    Effect::Param *p = ParamOf(e, name, GPU_PARAM_FLOAT);
    if (!p)
        return GPU_ERR_INVALID;
    p->value[0] = p->value[1] = value;
    return GPU_OK;
}

int CommitChanges(GpuHandle effect)
{
    Object *o;
    Effect *e = EffectOf(effect, &o);
    Device *dev = e ? DeviceOf(o) : nullptr;
    if (!dev)
        return GPU_ERR_STALE;
    // Only valid inside a pass. It rebinds textures set after BeginPass. Float values need no
    // commit, because ApplyPass uploads them every time it runs.
    if (e->pass < 0)
        return GPU_ERR_INVALID;
    BindParamTextures(e, dev);
    return GPU_OK;
}

}  // namespace

// Falls back to program 0 when no pass is open or the effect is gone. Otherwise it looks up each
// parameter's uniform by name on every call and skips names the program lacks.
void ApplyPass(Device *dev)
{
    Object *o = Find(dev->passEffect, GPU_OBJ_EFFECT);
    if (!o || dev->pass < 0) {
        glUseProgram(0);
        return;
    }
    Effect *e = o->effect;
    // BeginPass already checked this index against passes.size().
    GLuint program = e->passes[dev->pass];
    glUseProgram(program);
    for (const Effect::Param &p : e->params) {
        GLint at = glGetUniformLocation(program, p.name.c_str());
        if (at < 0)
            continue;
        if (p.type == GPU_PARAM_FLOAT)
            glUniform1f(at, p.value[0]);
        else if (p.type == GPU_PARAM_FLOAT2)
            glUniform2f(at, p.value[0], p.value[1]);
    }
}

// The entries of the effect in the library's table (gpu_api.cpp).
void FillEffectEntries(GpuApi *api)
{
    api->createEffect = CreateEffect;
    api->getTechniqueByName = GetTechniqueByName;
    api->setTechnique = SetTechnique;
    api->effectBegin = EffectBegin;
    api->beginPass = BeginPass;
    api->endPass = EndPass;
    api->effectEnd = EffectEnd;
    api->effectSetTexture = EffectSetTexture;
    api->effectSetFloat = EffectSetFloat;
    api->commitChanges = CommitChanges;
}

}  // namespace gpu
