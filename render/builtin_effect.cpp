// The built-in effect on the card: its parameters, samplers and the four
// passes. Pixels are B, G, R, A in the texture channels r, g, b, a, so the
// rule image's red is `.b`.
#include "render/builtin_effect.h"

#include <string>

#include "core/errors.h"
#include "render/device.h"

// The effect finds its parameters by name, so each of these five strings has to be spelled exactly
// as its entry in kParams. DrawLayerD3D passes them to effectSetTexture and effectSetFloat.
const char kEffectTexture1[] = "KT_Texture1";
const char kEffectTexture2[] = "KT_Texture2";
const char kEffectAlphaVal[] = "KT_AlphaVal";
const char kEffectFadeVal[] = "KT_FadeVal";
const char kEffectFadeVal2[] = "KT_FadeVal2";

namespace {

// "[エラー] Shader Init Error."
const char kShaderInitText[] = "[\x83G\x83\x89\x81[] Shader Init Error.";
// "指定されたテクニック名が見つかりませんでした。"
const char kNoTechniqueText[] =
    "\x8Ew\x92\xE8\x82\xB3\x82\xEA\x82\xBD\x83"
    "e\x83N\x83j\x83"
    "b\x83N\x96\xBC\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B";
// "指定されたテクニックが設定できませんでした。"
const char kSetTechniqueText[] =
    "\x8Ew\x92\xE8\x82\xB3\x82\xEA\x82\xBD\x83"
    "e\x83N\x83j\x83"
    "b\x83N\x82\xAA\x90\xDD\x92\xE8\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B";
// Two things use this name: kBuiltinEffect gives it to the effect, and CreateBuiltinEffect looks
// the technique up by it. Both read this one constant, so they cannot drift apart.
const char kTechniqueName[] = "KT_ShaderTest1";

// Every parameter starts at zero except SharpN, which starts at 1.25 on both axes and steepens the
// weights of kPass2. The count 9 in kBuiltinEffect has to follow this table.
const GpuEffectParam kParams[] = {
    {"KT_Texture1", GPU_PARAM_TEXTURE, {0, 0}},   {"KT_Texture2", GPU_PARAM_TEXTURE, {0, 0}},
    {"KT_Texture3", GPU_PARAM_TEXTURE, {0, 0}},   {"KT_AlphaVal", GPU_PARAM_FLOAT, {0, 0}},
    {"KT_FadeVal", GPU_PARAM_FLOAT, {0, 0}},      {"KT_FadeVal2", GPU_PARAM_FLOAT, {0, 0}},
    {"KT_TexSize", GPU_PARAM_FLOAT2, {0, 0}},     {"KT_TexDiffU", GPU_PARAM_FLOAT2, {0, 0}},
    {"SharpN", GPU_PARAM_FLOAT2, {1.25f, 1.25f}},
};

// Samp1 and Samp2 filter linearly for the cross-fade and rule passes. Samp3 samples by point
// because the filtering passes work out their own weights from fract. In the shown code
// DrawLayerD3D sets only KT_Texture1 and KT_Texture2.
const GpuEffectSampler kSamplers[] = {
    {"Samp1", "KT_Texture1", GPU_FILTER_LINEAR, GPU_ADDRESS_CLAMP},
    {"Samp2", "KT_Texture2", GPU_FILTER_LINEAR, GPU_ADDRESS_CLAMP},
    {"Samp3", "KT_Texture3", GPU_FILTER_POINT, GPU_ADDRESS_CLAMP},
};

// The passes read texture set 0 only: the vertices fill no other set, so the
// taps of the filtering passes are offsets from it, one texel apart.
const char kPass0[] = R"(
    vec4 c = texture(Samp1, vTex0) * (1.0 - KT_FadeVal) + texture(Samp2, vTex0) * KT_FadeVal;
    fragColour = vec4(c.rgb, c.a * KT_AlphaVal);
)";
const char kPass1[] = R"(
    vec4 c = texture(Samp1, vTex0);
    float r = texture(Samp2, vTex0).b;
    fragColour = vec4(c.rgb, c.a * clamp((KT_FadeVal - 0.5 * r) * KT_FadeVal2, 0.0, 1.0) * KT_AlphaVal);
)";
// The max with 1 keeps 1 / KT_TexSize finite while the size is still zero. With SharpN 1.25, a
// fraction of 0.9 gives a weight of 0.4 * 1.25 + 0.5 = 1.0 and a fraction of 0.1 gives 0.0. The
// outer tenth of each texel therefore takes one neighbour whole, and only the middle is blended.
const char kPass2[] = R"(
    vec2 texel = 1.0 / max(KT_TexSize, vec2(1.0));
    vec4 a = texture(Samp3, vTex0);
    vec4 b = texture(Samp3, vTex0 + vec2(texel.x, 0.0));
    vec4 c = texture(Samp3, vTex0 + vec2(0.0, texel.y));
    vec4 d = texture(Samp3, vTex0 + texel);
    vec2 f = fract(vTex0 * KT_TexSize);
    vec2 w = clamp((f - 0.5) * SharpN + 0.5, 0.0, 1.0);
    vec4 top = a * (1.0 - w.x) + b * w.x;
    vec4 bottom = c * (1.0 - w.x) + d * w.x;
    fragColour = clamp(bottom * w.y + top * (1.0 - w.y), 0.0, 1.0);
)";
// The four weights add up to 1 for every f, and at f = 0 they are (0, 1, 0, 0), so the centre
// texel comes through unchanged. The taps sit at offsets -1 to 2 around vTex0. The two right-hand
// taps are also shifted by KT_TexDiffU.
const char kPass3[] = R"(
    vec2 f = fract(vTex0 * KT_TexSize);
    vec2 f2 = f * f, f3 = f2 * f;
    vec4 wx = vec4(-f3.x + 2.0 * f2.x - f.x, f3.x - 2.0 * f2.x + 1.0, -f3.x + f2.x + f.x, f3.x - f2.x);
    vec4 wy = vec4(-f3.y + 2.0 * f2.y - f.y, f3.y - 2.0 * f2.y + 1.0, -f3.y + f2.y + f.y, f3.y - f2.y);
    vec2 texel = 1.0 / max(KT_TexSize, vec2(1.0));
    vec4 sum = vec4(0.0);
    for (int j = 0; j < 4; j++) {
        vec4 row = vec4(0.0);
        for (int i = 0; i < 4; i++) {
            vec2 at = vTex0 + vec2(float(i - 1), float(j - 1)) * texel + (i >= 2 ? KT_TexDiffU : vec2(0.0));
            row += wx[i] * texture(Samp3, at);
        }
        sum += wy[j] * row;
    }
    fragColour = sum;
)";
// A pass's index here is its EffectPass value, which DrawLayerD3D hands to beginPass. This order
// must stay in step with that enum.
const char *const kPasses[] = {kPass0, kPass1, kPass2, kPass3};

// The counts 9, 3 and 4 must equal the lengths of kParams, kSamplers and kPasses.
const GpuEffectDesc kBuiltinEffect = {kParams, 9, kSamplers, 3, kTechniqueName, kPasses, 4};

}  // namespace

const GpuEffectDesc *BuiltinEffectDesc(void) { return &kBuiltinEffect; }

// The steps run in order, each using the handle the step before it filled in. Any failure shows
// its message box and returns -1.
int CreateBuiltinEffect(void)
{
    std::string errors;
    if (gGpu->createEffect(gD3D.device, &kBuiltinEffect, &gD3D.effect, &errors) != GPU_OK) {
        ShowMessageF("", kShaderInitText);
        return -1;
    }
    // A successful call that gives back a null technique counts as not found.
    if (gGpu->getTechniqueByName(gD3D.effect, kTechniqueName, &gD3D.technique) != GPU_OK || !gD3D.technique) {
        ShowMessageF("", kNoTechniqueText);
        return -1;
    }
    // The technique set here stays for the effect's whole life. Every beginPass index refers to
    // one of its passes.
    if (gGpu->setTechnique(gD3D.effect, gD3D.technique) != GPU_OK) {
        ShowMessageF("", kSetTechniqueText);
        return -1;
    }
    return 0;
}

// This closes the effectBegin made by BeginCardScene.
void EndEffect(void)
{
    if (gD3D.effect)
        gGpu->effectEnd(gD3D.effect);
}
