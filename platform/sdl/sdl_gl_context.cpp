// OpenGL contexts of the window system for the card's library, where EGL
// gives none: SDL_GL_CreateContext on a hidden window of our own, made on
// the main thread (SDL's windows live there) and kept until the backend
// stops. A context is made current by the thread that draws with it.
#include "platform/sdl/sdl_internal.h"

static SDL_Window *sGlWindow;

// The hidden window the contexts are made on (main thread).
static SDL_Window *GlWindow(void)
{
    if (!sGlWindow)
        sGlWindow = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1, 1,
                                     SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    return sGlWindow;
}

void *SdlGlContextCreate(int es, int major, int minor)
{
    SDL_GLContext context = nullptr;
    SdlOnMain([&] {
        SDL_Window *window = GlWindow();
        if (!window)
            return;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                            es ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, major);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor);
        context = SDL_GL_CreateContext(window);
        // Made current here by SDL: the thread that draws takes it.
        if (context)
            SDL_GL_MakeCurrent(window, nullptr);
    });
    return context;
}

// SDL knows the calling thread's context: the renderer of a window takes its
// own back the same way when it draws.
int SdlGlContextMakeCurrent(void *context)
{
    if (!sGlWindow)
        return PLAT_ERR;
    if (SDL_GL_GetCurrentContext() == (SDL_GLContext)context)
        return 0;
    return SDL_GL_MakeCurrent(sGlWindow, (SDL_GLContext)context) == 0 ? 0 : PLAT_ERR;
}

void SdlGlContextDestroy(void *context)
{
    // After the backend stopped, SDL and its contexts are gone already.
    if (context && sGlWindow)
        SdlOnMain([&] { SDL_GL_DeleteContext((SDL_GLContext)context); });
}

void SdlGlContextsShutdown(void)
{
    if (sGlWindow)
        SDL_DestroyWindow(sGlWindow);
    sGlWindow = nullptr;
}
