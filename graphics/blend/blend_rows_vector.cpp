// Choosing the vector set of the blend rows.
#include "graphics/blend/blend_rows_vector.h"

#include "core/cpu_features.h"

// Starts on SSE2, so the vector wrappers have a set to read before ChooseBlendVectorSet runs.
const BlendVectorSet *gBlendVectorSet = &gBlendVectorSse2;

void ChooseBlendVectorSet(void)
{
    DetectCpuFeatures();
    // AVX2 needs both processor features and a built AVX2 set (a non-null opacity entry);
    // otherwise SSE2 is used.
    gBlendVectorSet = gCpuFeatures.avx2 && gCpuFeatures.fma && gBlendVectorAvx2.opacity ? &gBlendVectorAvx2
                                                                                        : &gBlendVectorSse2;
}
