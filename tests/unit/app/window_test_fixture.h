// Shared set-up of the window, window-procedure and input tests: the headless
// backend on a virtual clock, fresh window records and input tables.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "app/frame_loop.h"
#include "app/window_create.h"
#include "app/window_proc.h"
#include "core/cursor.h"
#include "core/display_state.h"
#include "core/errors.h"
#include "core/input_state.h"
#include "core/process_state.h"
#include "core/shared_settings.h"
#include "core/window_records.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/headless/headless.h"
#include "platform/report.h"
#include "platform/window.h"

struct WindowFixture : ::testing::Test {
    void SetUp() override
    {
        PlatClockSetVirtual(1);
        PlatClockSetVirtualNow(100000);
        PlatHeadlessReset();
        PlatReportReset();
        ResetInputState();
        ResetDisplayState();
        ResetCursorState();
        ResetWindowProcState();
        DestroyWindowRecords();
        ASSERT_EQ(CreateWindowRecords(), 0);
        gQuitRequested = 0;
        gFrameStepHalted = 0;
        gErrorDialogShown = 0;
        gWindowFrameOptions[0] = 0;
        gWindowFrameOptions[1] = 1;
        gGpuDrawing = 0;
        gDeviceResetRequested = 0;
        gMenuStripOpen = 0;
        gDragRegion = {0, nullptr, nullptr};
        gScreenSize = {1920, 1080};
    }

    void TearDown() override
    {
        DestroyWindowRecords();
        ResetDisplayState();
        ResetWindowProcState();
        PlatHeadlessReset();
        gQuitRequested = 0;
        gErrorDialogShown = 0;
    }

    // Creates window n with a game size; 1 on success as CreateEngineWindow.
    static int MakeWindow(int n, int w, int h, const char *title = "game")
    {
        WindowRecord *rec = gWindows[n];
        rec->width = w;
        rec->height = h;
        InitWindowRecord(rec, title);
        return CreateEngineWindow(rec, title);
    }

    // The message boxes the headless backend showed with this text (UTF-8).
    static int CountMessageBoxes(const char *textUtf8)
    {
        int n = 0;
        for (int i = 0; i < PlatHeadlessBoxCount(); i++) {
            HeadlessBox b;
            PlatHeadlessGetBox(i, &b);
            if (b.kind == HEADLESS_BOX_MESSAGE && b.text == textUtf8)
                n++;
        }
        return n;
    }

    // Dispatches every queued message; returns 1 when the quit message came.
    static int Pump()
    {
        PlatMessage m;
        int quit = 0;
        for (int guard = 0; guard < 1000 && PlatPeekMessage(&m, 1); guard++) {
            if (m.message == PLAT_MSG_QUIT)
                quit = 1;
            else
                PlatDispatchMessage(&m);
        }
        return quit;
    }

    // One frame of input as the main loop and the frame step run it.
    static void Frame()
    {
        Pump();
        PollKeyboardAndMouse();
        gFrameClock.now = PlatClockMs();
        UpdateInputState();
    }

    static std::string ReportJson() { return PlatReportJson(); }
};
