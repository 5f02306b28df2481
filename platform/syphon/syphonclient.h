#pragma once

#include "platform/syphon/syphondirectory.h"

#include <functional>
#include <memory>

class QOpenGLContext;

// A frame of a server as a rectangle texture (GL_TEXTURE_RECTANGLE, addressed
// in pixels) of the context it was made in. Rows run bottom-up, so the image
// is drawn flipped. Deletes its texture when that context (or one sharing with
// it) is current at its end.
class SyphonImage
{
public:
    SyphonImage(unsigned textureName, int width, int height, QOpenGLContext *context);
    ~SyphonImage();
    SyphonImage(const SyphonImage &) = delete;
    SyphonImage &operator=(const SyphonImage &) = delete;

    unsigned textureName() const { return m_textureName; }
    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    unsigned m_textureName = 0;
    int m_width = 0;
    int m_height = 0;
    QOpenGLContext *m_context = nullptr;
};

// Receives the frames of one server. A thread of its own polls the server's
// frame counter every 2 ms (no lock is shared with the server, so a server
// that dies blocks nothing) and calls the frame handler for each new frame;
// the handler runs on that thread and should only raise a flag. The frame
// itself is taken on the main thread with newFrameImageForContext.
class SyphonClient
{
public:
    using FrameHandler = std::function<void()>;

    SyphonClient(const SyphonServerDescription &server, FrameHandler handler);
    // Stops the thread and leaves the server's client list.
    ~SyphonClient();
    SyphonClient(const SyphonClient &) = delete;
    SyphonClient &operator=(const SyphonClient &) = delete;

    // The server's file could be mapped.
    bool isValid() const;
    // Ends the polling; the handler is not called after stop returns.
    void stop();

    // Main thread, with a GL context current: the newest frame uploaded into
    // a rectangle texture of that context (one copy, from the shared file
    // straight into the texture), or null (logged) when there is none, the
    // file is damaged, or the server kept overwriting the frame during the
    // upload. Successive calls in one context reuse one texture.
    std::shared_ptr<SyphonImage> newFrameImageForContext();

    // Uploads done so far.
    int fetchCount() const;
    // Copies torn by a concurrent write and dropped so far.
    int droppedCount() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
