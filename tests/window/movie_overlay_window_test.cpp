// A window movie on a real X server through the SDL backend: the overlay
// shows the movie's pictures above the window's picture, and it follows
// window 0 when the window changes size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

#include "core/display_state.h"
#include "core/engine_options.h"
#include "core/window_records.h"
#include "media/movie/movie_player.h"
#include "media/movie/window_movie.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/overlay.h"
#include "platform/sdl/sdl_internal.h"
#include "tests/support/temp_dir.h"
#include "tools/ktmov/movie_writer.h"

namespace movie_overlay_window_test {

const uint32_t kGrey = 0xFF505050u;

class MovieOverlayWindowTest : public ::testing::Test {
protected:
    WorkFolder dir_;
    WindowRecord rec_ = {};

    void SetUp() override
    {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        if (PlatInitWith(PlatSdlBackend()) < 0)
            GTEST_SKIP() << "no X server can be reached: " << SDL_GetError();
        PlatWindowDesc d{0, "movie", 320, 240, 0, 0, 0};
        ASSERT_EQ(PlatWindowCreate(&d), 0);
        ASSERT_EQ(PlatWindowShow(0, PLAT_SHOW_NORMAL), 0);
        rec_.width = 320;
        rec_.height = 240;
        rec_.hwnd = 1;
        gWindows[0] = &rec_;
        gClientSize = gBackBufferSize = {320, 240};
        gClientOffset = {0, 0};
        gMovieUseDirectShow = 1;
        ResetWindowMovieState();
    }
    void TearDown() override
    {
        ReleaseWindowMovie();
        gWindows[0] = nullptr;
        PlatShutdown();
    }
    // The colour at a point of window 0 once the surface is presented again
    // with the overlay as it stands.
    static uint32_t ShownAt(int x, int y)
    {
        EXPECT_EQ(PlatOverlayPresent(0, 1), 0);
        std::vector<uint8_t> got;
        int w = 0, h = 0;
        EXPECT_EQ(SdlReadBackClient(0, &got, &w, &h), 0);
        if (x >= w || y >= h)
            return 0;
        const uint8_t *p = &got[((size_t)y * w + x) * 4];
        return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
    }
    // Waits (on the real clock) until the player has shown `count` pictures.
    static bool WaitShown(int count)
    {
        for (int i = 0; i < 500; i++) {
            MoviePlayerStats s;
            MoviePlayerGetStats(&s);
            if (s.picturesShown >= count)
                return true;
            PlatSleepMs(10);
        }
        return false;
    }
};

TEST_F(MovieOverlayWindowTest, MovieShowsAbovePictureAndFollowsAResize)
{
    KtMovieDesc d;
    d.kind = KT_MOVIE_MPEG1;
    d.width = 64;
    d.height = 48;
    d.fps = 25;
    d.frames = 250;  // ten seconds: it plays through the test
    d.toneHz = 0;
    std::string why;
    ASSERT_EQ(KtWriteMovie("clip.mpg", d, &why), 0) << why;
    ASSERT_EQ(PlatWindowFillRect(0, nullptr, kGrey), 0);
    ASSERT_EQ(PlatWindowPresent(0, 1), 0);

    gWindowMovie.x = 80;
    gWindowMovie.y = 60;
    gWindowMovie.width = 160;
    gWindowMovie.height = 120;
    RememberMoviePath("clip.mpg");
    MovieRect r = DirectShowMovieRect();
    ASSERT_EQ(OpenDirectShowMovie(0, gWindowMovie.path, r.x, r.y, r.w, r.h, 256), 0);
    gWindowMovie.playing = 1;
    ASSERT_TRUE(WaitShown(2));
    EXPECT_GE(KtMovieFrameOfColour(ShownAt(160, 120)), 0);  // a picture of the movie
    EXPECT_GE(KtMovieFrameOfColour(ShownAt(81, 61)), 0);
    EXPECT_EQ(ShownAt(40, 30), kGrey & 0xFFFFFFu);  // the window's own picture

    // The window doubles: the movie's place and size follow it.
    ASSERT_EQ(PlatWindowSetClientSize(0, 640, 480), 0);
    for (int i = 0; i < 50; i++) {
        PlatMessage m;
        while (PlatPeekMessage(&m, 1)) {
        }
        int w = 0, h = 0;
        if (PlatWindowGetClientSize(0, &w, &h) == 0 && w == 640)
            break;
        PlatSleepMs(10);
    }
    ASSERT_EQ(PlatWindowFillRect(0, nullptr, kGrey), 0);
    gClientSize = gBackBufferSize = {640, 480};
    RepositionWindowMovie(2.0, 2.0);
    EXPECT_GE(KtMovieFrameOfColour(ShownAt(170, 130)), 0);
    EXPECT_GE(KtMovieFrameOfColour(ShownAt(470, 350)), 0);
    EXPECT_EQ(ShownAt(150, 110), kGrey & 0xFFFFFFu);
    EXPECT_EQ(ShownAt(490, 370), kGrey & 0xFFFFFFu);
}

}  // namespace movie_overlay_window_test
