// The built-in effect: the cross-fade and rule passes the layer draw begins,
// and two filtering passes nothing begins, in GLSL. Its technique is set for
// the effect's life; the frame and the capture bracket their drawing with
// the effect's Begin and EndEffect.
#pragma once

// Parameter names, as the layer draw sets them.
extern const char kEffectTexture1[];  // "KT_Texture1"
extern const char kEffectTexture2[];  // "KT_Texture2"
extern const char kEffectAlphaVal[];  // "KT_AlphaVal"
extern const char kEffectFadeVal[];   // "KT_FadeVal"
extern const char kEffectFadeVal2[];  // "KT_FadeVal2"

enum EffectPass { kPassCrossFade = 0, kPassRule = 1, kPassSharpBilinear = 2, kPassBicubic = 3 };

struct GpuEffectDesc;
// The effect's parameters, samplers and passes.
const GpuEffectDesc *BuiltinEffectDesc(void);
// Makes gD3D.effect and sets its technique. 0, or -1 after its box.
int CreateBuiltinEffect(void);
// The effect's End, when there is an effect.
void EndEffect(void);
