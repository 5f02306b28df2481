#pragma once

// An OpenGL context of its own for code that does not draw through Qt's
// widgets: created on a host window (a QWindow) or, without one, on an
// offscreen surface of the given size, optionally sharing with another.
// The header keeps Qt out of its users. Main (GUI) thread for creation, as
// Qt asks; a QGuiApplication must exist.

struct GLContextRequest
{
    int majorVersion = 2;
    int minorVersion = 1;
    // Only meaningful from 3.2 on.
    bool coreProfile = false;
    int depthBits = 24;
    int stencilBits = 0;
    int colorBits = 32;
    int samples = 0;
    bool swapInterval = true;
};

class PlatformGLContext
{
public:
    PlatformGLContext();
    ~PlatformGLContext();
    PlatformGLContext(const PlatformGLContext &) = delete;
    PlatformGLContext &operator=(const PlatformGLContext &) = delete;

    // `hostWindow` is a QWindow * or null; `share` may be null.
    bool create(void *hostWindow, int width, int height, const GLContextRequest &request,
                PlatformGLContext *share);
    // Adopts an existing QOpenGLContext (not owned) with its current surface.
    bool attach(void *existingContext);
    bool isValid() const;
    // Current on its surface (true) or none current (false).
    bool makeCurrent(bool on);
    bool swapBuffers(bool flushFirst);
    // Kept for the next creation: Qt sets the interval with the format.
    bool setSwapInterval(bool on);
    void destroy();

    // The QOpenGLContext, null without one.
    void *nativeContext() const;
    void *procAddress(const char *name) const;
    // What the last creation asked for.
    const GLContextRequest &request() const;
    // The version and sample count the context got.
    int actualMajorVersion() const;
    int actualMinorVersion() const;
    int actualSamples() const;

private:
    struct Private;
    Private *d;
};
