// Shared by the tests of the image commands: window 0 showing "W0" of 64 x 48,
// a task tree with "SYSTEM", scripts built with the assembler and run
// straight through, and images served from memory file group 0.
#pragma once
#include "tests/unit/graphics/image_ops_fixture.h"
#include "tests/unit/script/script_fixture.h"
#include "tests/support/object_tree_support.h"

#include "core/shared_settings.h"
#include "graphics/image_object_cmd.h"
#include "graphics/layer_delete.h"
#include "script/machine/arg_decoder.h"
#include "tools/ktasm/asm_text.h"
#include "tools/ktimg/ktimg_writers.h"

class ImageCommandTest : public ImageOpsTest {
protected:
    void SetUp() override
    {
        ImageOpsTest::SetUp();
        scripts_.Begin();
        RegisterImageCommands();
        gGpuDrawRequest = nullptr;
        gDragRegion = DragRegion{0, nullptr, nullptr};
        gRedrawAll = 0;
    }

    void TearDown() override
    {
        scripts_.End();
        for (MemoryFileSlot &s : slots_)
            std::free(s.data);
        slots_.clear();
        gMemoryFileGroups[0].count = 0;
        gGpuDrawRequest = nullptr;
        gDragRegion = DragRegion{0, nullptr, nullptr};
        for (int w = 1; w < kWindowCount; w++)
            if (gWindows[w])
                gWindows[w]->rootLayer = nullptr;
        ImageOpsTest::TearDown();
    }

    // A BMP of w x h in memory file group 0, pixel(x, y) giving 0xRRGGBB.
    template <typename F>
    void AddBmp(const char *name, int w, int h, F pixel)
    {
        KtBmpDesc desc;
        desc.width = w;
        desc.height = h;
        desc.bits = 24;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                desc.values.push_back(pixel(x, y));
        std::vector<uint8_t> bytes = KtWriteBmp(desc);
        MemoryFileSlot s = {};
        s.name = const_cast<char *>(name);
        s.size = (uint32_t)bytes.size();
        s.data = (uint8_t *)std::malloc(bytes.size());
        std::memcpy(s.data, bytes.data(), bytes.size());
        s.typeCode = FileTypeCode::Bmp;
        slots_.push_back(s);
        gMemoryFileGroups[0].slots[gMemoryFileGroups[0].count++] = s;
    }

    // Assembles the lines as the script of "SYSTEM" and runs them straight
    // through; the number of instructions run (-1: it did not assemble).
    int Run(const std::string &lines) { return scripts_.Run(lines, RegisterImageCommands); }

    static LayerObject *Layer(const char *path, int mode = LookupObject)
    {
        ObjectNode *n = FindObjectByPath(gLayerRoot, path, mode);
        return n ? (LayerObject *)n->payload : nullptr;
    }
    static uint32_t PixelAt(const LayerObject *l, int x, int y)
    {
        if (!l || !l->ownPixels || x >= l->width || y >= l->height)
            return 0xDEADBEEFu;
        uint32_t v;
        std::memcpy(&v, l->ownPixels + ((size_t)y * l->width + x) * 4, 4);
        return v;
    }
    static int64_t R() { return GetIntVarElement(1000, 0); }

    CommandScripts scripts_;
    std::vector<MemoryFileSlot> slots_;
};
