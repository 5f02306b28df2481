#pragma once

#include <QtCore/QSize>
#include <QtCore/QString>

#include <memory>

class QOpenGLFramebufferObject;
class SyphonServer;

// The publisher of one output view: offers the view's frames to other
// programs of this machine through a frame-sharing server named after the
// view. While the server has clients, a frame is drawn into a multisampled
// frame buffer (16 samples or as many as the driver allows, 24-bit depth,
// 8-bit stencil), resolved into the server's frame, published, and drawn back
// into the window, so that the operator sees exactly what is sent. Without
// clients nothing is bound and the view draws into its window as usual.
//
// Main thread, with the view's GL context current for beginFrame and
// endFrame.
class SyphonPublishHelper
{
public:
    SyphonPublishHelper();
    ~SyphonPublishHelper();
    SyphonPublishHelper(const SyphonPublishHelper &) = delete;
    SyphonPublishHelper &operator=(const SyphonPublishHelper &) = delete;

    // Creates the server under that name when there is none yet (once a
    // creation failed, never again), then, when the server has clients,
    // readies a frame of the size, in device pixels, for bindTarget. Called
    // before the window's painter starts; returns whether a frame is bound.
    bool beginFrame(const QString &name, const QSize &size);
    // After the painter's start: draws go to the bound frame from here on.
    void bindTarget();
    // When a frame is bound: publishes it and draws it back into the
    // window's frame buffer, whose size in device pixels is given. A frame
    // bound is always finished, also when its last client left meanwhile.
    void endFrame(const QSize &size);
    // Stops and deletes the server; the next beginFrame makes a new one.
    void stopServer();

    SyphonServer *server() const { return m_syphonServer.get(); }
    bool failedInit() const { return m_failedSyphonInit; }
    bool isBound() const { return m_syphonBinded; }
    // The samples of the frame buffer drawn into; 0 when it is the server's
    // own (the driver has no multisampling).
    int samples() const { return m_samples; }

private:
    bool createServer(const QString &name);
    void drawBack(const QSize &size, unsigned texture);

    std::unique_ptr<SyphonServer> m_syphonServer;
    std::unique_ptr<QOpenGLFramebufferObject> m_multisampled;
    bool m_failedSyphonInit = false;
    bool m_syphonBinded = false;
    int m_samples = 0;
    // The frame buffer drawn into: the multisampled one or the server's.
    unsigned m_targetFramebuffer = 0;
};
