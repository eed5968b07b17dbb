// The card's library, "libkotave_gpu.so": its one exported entry gives the
// table of the device's calls (platform/gpu.h).
#include "platform/gpu/gpu_context.h"

namespace {

GpuApi MakeApi(void)
{
    GpuApi api{};
    api.configure = gpu::Configure;
    api.liveObjects = gpu::LiveObjects;
    api.calls = gpu::Calls;
    api.lastDeviceFlags = gpu::LastDeviceFlags;
    api.create = gpu::CreateD3D;
    api.release = gpu::Release;
    api.leaveThread = gpu::LeaveThread;
    api.prepare = gpu::Prepare;
    api.setContextHost = gpu::SetContextHost;
    gpu::FillDeviceEntries(&api);
    gpu::FillEffectEntries(&api);
    return api;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const GpuApi *KotaveGpuApi(void)
{
    static const GpuApi api = MakeApi();
    return &api;
}
