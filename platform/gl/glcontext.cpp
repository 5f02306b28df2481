/*
 * Wraps one QOpenGLContext together with the surface it draws on. create() makes a context and
 * attach() borrows one, each going through destroy() before taking it; the current, swap and
 * version calls then work on that pair. With no context held, those calls answer false or 0.
 * Ownership is split: a created context and its offscreen surface are deleted here, a host window
 * or an attached context is not.
 */
#include "platform/gl/glcontext.h"

#include <QtGui/QOffscreenSurface>
#include <QtGui/QOpenGLContext>
#include <QtGui/QOpenGLFunctions>
#include <QtGui/QSurfaceFormat>
#include <QtGui/QWindow>

struct PlatformGLContext::Private
{
    QOpenGLContext *context = nullptr;
    // Set only by create(); destroy() deletes the context on this flag alone.
    bool owned = false;
    // Aliases the host window, the offscreen member or the attached context's surface, so nothing
    // is ever deleted through it.
    QSurface *surface = nullptr;
    QOffscreenSurface *offscreen = nullptr;
    GLContextRequest request;
};

PlatformGLContext::PlatformGLContext()
    : d(new Private)
{
}

PlatformGLContext::~PlatformGLContext()
{
    destroy();
    delete d;
}

bool PlatformGLContext::create(void *hostWindow, int width, int height, const GLContextRequest &request,
                               PlatformGLContext *share)
{
    destroy();
    // Stored before anything can fail, so request() reports the attempt even when create() returns
    // false.
    d->request = request;
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(request.majorVersion, request.minorVersion);
    // Profiles exist from OpenGL 3.2 on: 3.1 with coreProfile set still asks for compatibility,
    // 3.2 and 4.0 ask for core.
    const bool core = request.coreProfile
                      && (request.majorVersion > 3 || (request.majorVersion == 3 && request.minorVersion >= 2));
    format.setProfile(core ? QSurfaceFormat::CoreProfile : QSurfaceFormat::CompatibilityProfile);
    format.setDepthBufferSize(request.depthBits);
    format.setStencilBufferSize(request.stencilBits);
    // 32 bits give 8 per channel and 8 of alpha, 24 give 8 and no alpha, 16 give 16 / 3 = 5 and no
    // alpha.
    const int channel = request.colorBits >= 32 ? 8 : request.colorBits / 3;
    format.setRedBufferSize(channel);
    format.setGreenBufferSize(channel);
    format.setBlueBufferSize(channel);
    format.setAlphaBufferSize(request.colorBits >= 32 ? 8 : 0);
    // -1 is Qt's value for an unset sample count.
    format.setSamples(request.samples > 0 ? request.samples : -1);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format.setSwapInterval(request.swapInterval ? 1 : 0);

    auto *context = new QOpenGLContext;
    context->setFormat(format);
    if (share && share->d->context)
        context->setShareContext(share->d->context);
    // The context stays local until creation succeeds, so a failure leaves the object empty.
    if (!context->create()) {
        delete context;
        return false;
    }
    d->context = context;
    d->owned = true;
    if (hostWindow) {
        auto *window = static_cast<QWindow *>(hostWindow);
        window->setSurfaceType(QSurface::OpenGLSurface);
        if (width > 0 && height > 0)
            window->resize(width, height);
        d->surface = window;
    } else {
        d->offscreen = new QOffscreenSurface;
        // Uses the format the context really got, which may differ from the request, so that the
        // surface fits it.
        d->offscreen->setFormat(context->format());
        d->offscreen->create();
        d->surface = d->offscreen;
    }
    return true;
}

bool PlatformGLContext::attach(void *existingContext)
{
    if (!existingContext)
        return false;
    destroy();
    d->context = static_cast<QOpenGLContext *>(existingContext);
    d->owned = false;
    // Null when the context is not current on a surface; makeCurrent(true) and swapBuffers() then
    // return false.
    d->surface = d->context->surface();
    return true;
}

bool PlatformGLContext::isValid() const
{
    return d->context && d->context->isValid();
}

bool PlatformGLContext::makeCurrent(bool on)
{
    if (!d->context)
        return false;
    if (!on) {
        d->context->doneCurrent();
        return true;
    }
    return d->surface && d->context->makeCurrent(d->surface);
}

bool PlatformGLContext::swapBuffers(bool flushFirst)
{
    if (!d->context || !d->surface)
        return false;
    // The flush goes to the calling thread's current context, so this one must be current.
    if (flushFirst)
        d->context->functions()->glFlush();
    d->context->swapBuffers(d->surface);
    return true;
}

bool PlatformGLContext::setSwapInterval(bool on)
{
    if (!d->context)
        return false;
    d->request.swapInterval = on;
    return true;
}

void PlatformGLContext::destroy()
{
    // Release comes before deletion, and the offscreen surface goes last because the context may
    // still be using it.
    if (d->context && QOpenGLContext::currentContext() == d->context)
        d->context->doneCurrent();
    if (d->owned)
        delete d->context;
    d->context = nullptr;
    d->owned = false;
    d->surface = nullptr;
    delete d->offscreen;
    d->offscreen = nullptr;
}

void *PlatformGLContext::nativeContext() const
{
    return d->context;
}

void *PlatformGLContext::procAddress(const char *name) const
{
    if (!d->context || !name)
        return nullptr;
    return reinterpret_cast<void *>(d->context->getProcAddress(name));
}

const GLContextRequest &PlatformGLContext::request() const
{
    return d->request;
}

int PlatformGLContext::actualMajorVersion() const
{
    return d->context ? d->context->format().majorVersion() : 0;
}

int PlatformGLContext::actualMinorVersion() const
{
    return d->context ? d->context->format().minorVersion() : 0;
}

int PlatformGLContext::actualSamples() const
{
    return d->context ? d->context->format().samples() : 0;
}
