#include "editor/syphonpublishhelper.h"

#include "core/log.h"
#include "platform/syphon/syphonserver.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QOpenGLContext>
#include <QtGui/QOpenGLExtraFunctions>
#include <QtGui/QOpenGLFramebufferObject>

#include <GL/gl.h>

#include <algorithm>
#include <exception>

#ifndef GL_MAX_SAMPLES
#define GL_MAX_SAMPLES 0x8D57
#endif
#ifndef GL_FRAMEBUFFER
#define GL_FRAMEBUFFER 0x8D40
#endif
#ifndef GL_READ_FRAMEBUFFER
#define GL_READ_FRAMEBUFFER 0x8CA8
#endif
#ifndef GL_DRAW_FRAMEBUFFER_BINDING
#define GL_DRAW_FRAMEBUFFER_BINDING 0x8CA6
#endif

namespace {

// What the server's frame is drawn with: as many samples as the driver
// allows up to 16.
const int RequestedSamples = 16;

} // namespace

SyphonPublishHelper::SyphonPublishHelper() = default;

SyphonPublishHelper::~SyphonPublishHelper()
{
    stopServer();
}

void SyphonPublishHelper::stopServer()
{
    m_multisampled.reset();
    m_syphonServer.reset();
    m_syphonBinded = false;
}

bool SyphonPublishHelper::createServer(const QString &name)
{
    try {
        m_syphonServer = std::make_unique<SyphonServer>(
            name.toStdString(), QCoreApplication::applicationName().toStdString());
    } catch (const std::exception &) {
        m_syphonServer.reset();
    } catch (...) {
        m_syphonServer.reset();
    }
    if (m_syphonServer && m_syphonServer->isValid())
        return true;
    qLogMsg() << "Failed allocating Syphon Server";
    m_failedSyphonInit = true;
    m_syphonServer.reset();
    return false;
}

bool SyphonPublishHelper::beginFrame(const QString &name, const QSize &size)
{
    if (m_failedSyphonInit)
        return false;
    if (!m_syphonServer && !createServer(name))
        return false;
    if (m_syphonBinded || !m_syphonServer->hasClients() || size.isEmpty())
        return m_syphonBinded;
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!context)
        return false;

    // The server's own frame buffer is made (or resized) by its bind; it is
    // the target of the resolve and what is read and published.
    if (!m_syphonServer->bindToDrawFrameOfSize(size.width(), size.height())) {
        QOpenGLFramebufferObject::bindDefault();
        return false;
    }
    GLint serverFramebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &serverFramebuffer);

    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    const int samples = std::max(0, std::min(RequestedSamples, int(maxSamples)));
    if (samples > 0 && (!m_multisampled || m_multisampled->size() != size)) {
        QOpenGLFramebufferObjectFormat format;
        format.setSamples(samples);
        // Packed 24-bit depth and 8-bit stencil.
        format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
        format.setInternalTextureFormat(GL_RGBA8);
        m_multisampled = std::make_unique<QOpenGLFramebufferObject>(size, format);
        if (!m_multisampled->isValid()) {
            qLogMsg() << "Syphon publishing: no multisampled frame buffer of" << size.width() << "x"
                      << size.height() << "; the frame is drawn without multisampling";
            m_multisampled.reset();
        }
    }
    if (samples == 0)
        m_multisampled.reset();
    m_samples = m_multisampled ? m_multisampled->format().samples() : 0;
    m_targetFramebuffer = m_multisampled ? m_multisampled->handle() : GLuint(serverFramebuffer);
    // The window's frame buffer stays bound until bindTarget: a painter
    // started now finds the binding it expects.
    QOpenGLFramebufferObject::bindDefault();
    m_syphonBinded = true;
    return true;
}

void SyphonPublishHelper::bindTarget()
{
    if (!m_syphonBinded)
        return;
    // Bound by name only: the window's painter keeps its own record of the
    // bound frame buffer (the window's) and so does not bind it back over
    // this one while it draws.
    if (QOpenGLContext *context = QOpenGLContext::currentContext())
        context->functions()->glBindFramebuffer(GL_FRAMEBUFFER, m_targetFramebuffer);
}

void SyphonPublishHelper::endFrame(const QSize &size)
{
    // A frame bound is finished even when its last client went away during
    // it: leaving it bound would keep the window blank.
    if (!m_syphonBinded || !m_syphonServer)
        return;
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!context) {
        m_syphonBinded = false;
        return;
    }
    QOpenGLExtraFunctions *gl = context->extraFunctions();

    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);

    const QSize frameSize = m_multisampled ? m_multisampled->size() : size;
    if (m_multisampled) {
        // Resolve the samples into the server's frame.
        m_syphonServer->bindToDrawFrameOfSize(frameSize.width(), frameSize.height());
        GLint serverFramebuffer = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &serverFramebuffer);
        gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, m_multisampled->handle());
        gl->glBlitFramebuffer(0, 0, frameSize.width(), frameSize.height(), 0, 0, frameSize.width(),
            frameSize.height(), GL_COLOR_BUFFER_BIT, GL_NEAREST);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, GLuint(serverFramebuffer));
    }
    // Reads the bound server frame, publishes it and leaves the window's
    // frame buffer bound.
    m_syphonServer->unbindAndPublish();
    m_syphonBinded = false;
    gl->glBindFramebuffer(GL_FRAMEBUFFER, context->defaultFramebufferObject());

    drawBack(size, m_syphonServer->newFrameImage());

    glPopClientAttrib();
    glPopAttrib();
}

void SyphonPublishHelper::drawBack(const QSize &size, unsigned texture)
{
    QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
    const float w = float(size.width());
    const float h = float(size.height());
    gl->glUseProgram(0);
    glViewport(0, 0, size.width(), size.height());

    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, w, 0, h, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    gl->glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1.f, 1.f, 1.f, 1.f);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);

    // The frame covers the window pixel for pixel; its texture is addressed
    // from 0 to 1.
    const GLfloat positions[] = {0.f, 0.f, w, 0.f, w, h, 0.f, h};
    const GLfloat coordinates[] = {0.f, 0.f, 1.f, 0.f, 1.f, 1.f, 0.f, 1.f};
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    // The painter's vertex attributes are off after its end; made sure of,
    // since attribute 0 would stand in for the positions below.
    for (GLuint attribute = 0; attribute < 3; ++attribute)
        gl->glDisableVertexAttribArray(attribute);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, positions);
    glTexCoordPointer(2, GL_FLOAT, 0, coordinates);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);

    glBindTexture(GL_TEXTURE_2D, 0);
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}
