// Layers loading one file share its decoded pixels: each still behaves as the
// owner of a private copy (a write to one never shows in another or in a
// later load), a file changed on disk is decoded again, and the cache of
// decoded pictures stays within its bytes.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include <unistd.h>

#include "core/object_tree.h"
#include "graphics/blend/span_kernels.h"
#include "graphics/layer_object.h"
#include "graphics/ops/image_filters.h"
#include "graphics/pictures/picture_cache.h"
#include "image_test_support.h"
#include "tools/pack_builder.h"

namespace shared_picture_test {

class SharedPictureTest : public ImageDecodeTest {
protected:
    static void SetUpTestSuite()
    {
        ImageDecodeTest::SetUpTestSuite();
        InstallSpanKernels(1, 1);  // the fills' row kernel
    }
    void SetUp() override
    {
        ImageDecodeTest::SetUp();
        EmptyPictureCache();
        char folder[] = "/tmp/kotave-shared-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        oldDir_ = getcwd(nullptr, 0);
        ASSERT_EQ(chdir(folder), 0);
    }
    void TearDown() override
    {
        for (ObjectNode &n : nodes_)
            ReleaseLayerObject((LayerObject *)n.payload);
        EmptyPictureCache();
        EXPECT_EQ(chdir(oldDir_), 0);
        std::free(oldDir_);
        std::filesystem::remove_all(folder_);
        ImageDecodeTest::TearDown();
    }

    // A w x h BMP of 32 bits whose pixels count up from seed, alpha 255
    // except every third pixel (0, so the colour key shows); written with
    // its time put back an hour, as a game's files are.
    static std::vector<uint32_t> WritePicture(const char *name, int w, int h, uint32_t seed)
    {
        KtBmpDesc desc;
        desc.width = w;
        desc.height = h;
        desc.bits = 32;
        for (int i = 0; i < w * h; i++)
            desc.values.push_back((i % 3 == 0 ? 0u : 0xFF000000u) |
                                  ((seed + (uint32_t)i * 2654435761u) & 0xFFFFFF));
        EXPECT_EQ(WriteFileBytes(name, KtWriteBmp(desc)), 0);
        std::filesystem::last_write_time(
            name, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
        return Keyed(desc.values);
    }

    LayerObject *Layer(int i)
    {
        if (!nodes_[i].payload) {
            EXPECT_NE(AttachNewLayerObject(&nodes_[i]), nullptr);
        }
        return (LayerObject *)nodes_[i].payload;
    }
    static std::vector<uint32_t> PixelsOf(const LayerObject *l)
    {
        std::vector<uint32_t> out((size_t)l->width * l->height);
        std::memcpy(out.data(), l->ownPixels, out.size() * 4);
        return out;
    }

    std::string folder_;
    char *oldDir_ = nullptr;
    ObjectNode nodes_[4] = {};
};

// Every way a layer comes to write into or give up its picture, tried on one
// of three layers loaded from one file: the other two, and a load after it,
// keep the file's pixels.
TEST_F(SharedPictureTest, AWriteToOneLayerNeverShowsInTheOthers)
{
    struct Case {
        const char *what;
        std::function<void(ObjectNode *)> write;
        bool keepsSize;  // the written layer still shows a 6 x 5 picture
    };
    auto layer = [](ObjectNode *n) { return (LayerObject *)n->payload; };
    const Case cases[] = {
        {"a pixel written", [&](ObjectNode *n) { std::memset(layer(n)->ownPixels + 4 * 7, 0x11, 4); }, true},
        {"an in-place fill",
         [&](ObjectNode *n) {
             LayerObject *l = layer(n);
             FillCgRect(nullptr, l->ownPixels, l, 1, 1, 4, 3, 6, 5, (int32_t)0xFF102030, 3);
         },
         true},
        {"the buffer resized",
         [&](ObjectNode *n) {
             LayerObject *l = layer(n);
             uint8_t *b = AllocPixelBuffer(l->ownPixels, "", 9, 2, 0);
             ASSERT_NE(b, nullptr);
             l->ownPixels = nullptr;
             AttachCgPixels(l, b, 9, 2);
         },
         false},
        {"the empty name loaded", [&](ObjectNode *n) { ASSERT_EQ(LoadImageIntoLayer(layer(n), "", 1), 0); },
         false},
        {"the record released",
         [&](ObjectNode *n) {
             EXPECT_EQ(ReleaseLayerObject(layer(n)), 1);
             n->payload = nullptr;
         },
         false},
    };
    const std::vector<uint32_t> file = WritePicture("pic.bmp", 6, 5, 0x102030);
    for (const Case &c : cases) {
        for (int i = 0; i < 3; i++)
            ASSERT_EQ(LoadImageIntoLayer(Layer(i), "pic.bmp", 1), 0) << c.what;
        EXPECT_GT(PictureCacheBytes(), 0u) << c.what;
        std::vector<uint32_t> before = PixelsOf(Layer(1));
        EXPECT_EQ(before, file) << c.what;
        c.write(&nodes_[1]);
        if (c.keepsSize) {
            ASSERT_EQ(Layer(1)->width, 6) << c.what;
            EXPECT_NE(PixelsOf(Layer(1)), file) << c.what << ": the write shows in the layer written";
        }
        EXPECT_EQ(PixelsOf(Layer(0)), file) << c.what;
        EXPECT_EQ(PixelsOf(Layer(2)), file) << c.what;
        ASSERT_EQ(LoadImageIntoLayer(Layer(3), "pic.bmp", 1), 0) << c.what;
        EXPECT_EQ(PixelsOf(Layer(3)), file) << c.what;
        EXPECT_EQ(Layer(3)->hasAlpha, Layer(0)->hasAlpha) << c.what;
        EXPECT_TRUE(Codes().empty()) << c.what;
    }
}

// A file rewritten (in place or replaced by another file) is decoded again;
// layers loaded before keep what they showed.
TEST_F(SharedPictureTest, AChangedFileIsDecodedAgain)
{
    const std::vector<uint32_t> first = WritePicture("pic.bmp", 4, 4, 1);
    ASSERT_EQ(LoadImageIntoLayer(Layer(0), "pic.bmp", 1), 0);
    const std::vector<uint32_t> second = WritePicture("pic.bmp", 4, 4, 2);  // same size, same file
    ASSERT_NE(first, second);
    ASSERT_EQ(LoadImageIntoLayer(Layer(1), "pic.bmp", 1), 0);
    EXPECT_EQ(PixelsOf(Layer(1)), second);
    const std::vector<uint32_t> third = WritePicture("other.bmp", 4, 4, 3);
    ASSERT_EQ(std::rename("other.bmp", "pic.bmp"), 0);  // another file under the name
    ASSERT_EQ(LoadImageIntoLayer(Layer(2), "pic.bmp", 1), 0);
    EXPECT_EQ(PixelsOf(Layer(2)), third);
    EXPECT_EQ(PixelsOf(Layer(0)), first);
    EXPECT_EQ(PixelsOf(Layer(1)), second);
    EXPECT_TRUE(Codes().empty());
}

// Pictures beyond the cache's bytes push the oldest out; each load still
// gives its file's pixels.
TEST_F(SharedPictureTest, TheCacheStaysWithinItsBytes)
{
    const int side = 1400;  // 7.5 MiB a picture: five do not fit
    const size_t one = PictureBufferBytes(side, side);
    ASSERT_GT(5 * one, kPictureCacheBytes);
    for (int i = 0; i < 5; i++) {
        std::string name = "p" + std::to_string(i) + ".bmp";
        std::vector<uint32_t> want = WritePicture(name.c_str(), side, side, (uint32_t)i);
        ASSERT_EQ(LoadImageIntoLayer(Layer(i % 4), name.c_str(), 1), 0);
        EXPECT_EQ(PixelsOf(Layer(i % 4)), want) << name;
        EXPECT_LE(PictureCacheBytes(), kPictureCacheBytes) << name;
    }
    EXPECT_GE(PictureCacheBytes(), one);
}

}  // namespace shared_picture_test
