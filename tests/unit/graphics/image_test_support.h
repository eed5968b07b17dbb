// Shared by the image decoder tests: a fixture that records error reports and
// message boxes instead of showing them, loads the companion libraries from
// the build's companions folder, and compares pictures.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/frame_state.h"
#include "core/worker_pool.h"
#include "graphics/image_buffer.h"
#include "graphics/pictures/image_file.h"
#include "graphics/pictures/image_gif.h"
#include "graphics/pictures/image_webp.h"
#include "resources/compression.h"
#include "tools/ktimg/ktimg_writers.h"

// Records what the error backend was asked to show; `boxes` and `boxHadCaption` are pushed
// together, so they stay the same length and line up by index.
struct DecodeEvents {
    std::vector<int> codes;
    std::vector<std::string> boxes;  // text of each message box
    std::vector<int> boxHadCaption;  // 0 for a null (system) caption
};
// An inline variable, so every test file that includes this header shares one record.
inline DecodeEvents gDecodeEvents;

// Keeps only the code; the other arguments are dropped.
inline void RecordImageError(int code, int, const char *) { gDecodeEvents.codes.push_back(code); }
inline void RecordImageBox(const char *caption, const char *text)
{
    // A null text is recorded as an empty string, so the vector never holds a null pointer.
    gDecodeEvents.boxes.push_back(text ? text : "");
    gDecodeEvents.boxHadCaption.push_back(caption ? 1 : 0);
}
// Dialogs and the cursor do nothing, so no test waits on a window.
inline void NoDialog(const char *, const char *, int) {}
inline void NoCursor(void) {}

class ImageDecodeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The companion loads below look in gCompanionFolder, so it is set first; snprintf cuts
        // the path to the buffer's size.
        std::snprintf(gCompanionFolder, sizeof gCompanionFolder, "%s", KOTAVE_BUILD_DIR);
        // Hooks go in before the libraries load, so a load failure is recorded instead of shown.
        QuietErrors();
        LoadZlibDll();
        LoadSnappyDll();
        LoadPngDll();
        LoadWebpDll();
    }
    static void TearDownTestSuite()
    {
        // Worker threads are stopped before the libraries they may have used are freed.
        StopWorkerThreads();
        FreeWebpDll();
        FreeCompanionLibraries();
        ResetErrorState();
    }
    // Run once per suite and again before each test, so every test starts with the recording hooks
    // in place even if an earlier one changed the backend.
    static void QuietErrors()
    {
        ResetErrorState();
        gErrorDialogBackend.recordError = RecordImageError;
        gErrorDialogBackend.messageBox = RecordImageBox;
        gErrorDialogBackend.runDialog = NoDialog;
        gErrorDialogBackend.forceCursorVisible = NoCursor;
    }
    void SetUp() override
    {
        QuietErrors();
        gDecodeEvents = DecodeEvents{};
        gQuitRequested = 0;
        // A zeroed image gives TearDown and the first Decode a known empty state to release.
        image = DecodedImage{};
    }
    void TearDown() override
    {
        ReleaseDecodedPixels(&image);
        FreeGifFrameTable(image.gifFrames);
        // Nulled after freeing, so the next test's release never sees the old table.
        image.gifFrames = nullptr;
        StopWorkerThreads();
        gQuitRequested = 0;
    }
    // Decodes through the dispatch (colour key included) from an exact-size
    // copy of the bytes, so that reads past the end are caught.
    int Decode(FileTypeCode type, const std::vector<uint8_t> &bytes, const char *name = "test")
    {
        // Releasing first lets one test decode several files in turn without leaking the earlier
        // pixels.
        ReleaseDecodedPixels(&image);
        std::vector<uint8_t> copy(bytes);
        // An empty input passes a null pointer with size 0 rather than the data pointer of an
        // empty vector.
        uint8_t *data = copy.empty() ? nullptr : copy.data();
        return DecodeImageBytes(type, data, copy.size(), name, &image);
    }
    uint32_t Pixel(int x, int y) const
    {
        uint32_t v;
        // Row-major, 4 bytes a pixel: (2, 1) in a 23-wide image starts at byte (23 + 2) * 4 = 100.
        // There is no bounds check, so callers keep x and y inside.
        std::memcpy(&v, image.pixels + ((size_t)y * image.width + x) * 4, 4);
        return v;
    }
    std::vector<uint32_t> Pixels() const
    {
        std::vector<uint32_t> out((size_t)image.width * image.height);
        // Skipped for an empty image, so a null pixel pointer is never read.
        if (!out.empty())
            std::memcpy(out.data(), image.pixels, out.size() * 4);
        return out;
    }
    // Gives what the decoder is expected to return for a pattern: each pixel whose top byte is 0
    // becomes kColourKey, so 0x00123456 is replaced and 0x01123456 kept.
    static std::vector<uint32_t> Keyed(std::vector<uint32_t> p)
    {
        for (uint32_t &v : p)
            if ((v >> 24) == 0)
                v = kColourKey;
        return p;
    }
    // Below 2 the pool stays stopped. The ASSERTs here leave only this function on failure, not
    // the test that called it.
    static void UseWorkers(int n)
    {
        StopWorkerThreads();
        if (n >= 2) {
            SetWorkerPoolCounts(n, 1);
            ASSERT_EQ(StartWorkerThreads(), 0);
            ASSERT_GE(WorkerBatchCapacity(), 2);
        }
    }
    // Both return copies, so later events do not change what a test is comparing.
    std::vector<int> Codes() const { return gDecodeEvents.codes; }
    std::vector<std::string> Boxes() const { return gDecodeEvents.boxes; }

    DecodedImage image;
};
