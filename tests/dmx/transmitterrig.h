#pragma once

// The real DMX transmitter on a real GL context (Mesa under Xvfb), sending
// through the loopback Art-Net interface: fixtures are drawn over pictures
// and the channel values read back, as the program's fixture pass does.

#include "core/installable.h"
#include "dmx/dmxtransmitter.h"
#include "fixtures/fixture.h"
#include "fixtures/fixturerenderer.h"
#include "tests/support/fixtureprograms.h"
#include "tests/support/glfixture.h"
#include "tests/support/loopbackartnet.h"

#include <QtCore/QSettings>
#include <QtCore/QVector>

#include <GL/gl.h>

#include <memory>
#include <utility>

class TransmitterRig
{
public:
    // One fixture of a pass and the RGB bytes of the one-row picture under
    // it, one triple per picture column.
    using Drawn = std::pair<Fixture *, QVector<quint8>>;

    // False (with the reason) when no GL context could be made.
    bool start(QString *error)
    {
        listOnlyLoopbackArtNet();
        QSettings settings;
        settings.setValue(QStringLiteral("dmxOutDevice"), QStringLiteral("ArtNet"));
        settings.setValue(QStringLiteral("artNetOutputInterfaceIdentifier"), QString::fromLatin1(LoopbackArtNetName));
        m_gl = std::make_unique<GlFixture>(QSize(16, 16));
        if (!m_gl->isValid()) {
            *error = m_gl->error();
            return false;
        }
        m_programs = std::make_unique<FixtureProgramsScope>();
        m_transmitter = std::make_unique<DMXTransmitter>(nullptr);
        CFInstallable<FixtureRenderer>::install(m_transmitter.get());
        if (!m_transmitter->isActive()) {
            *error = QStringLiteral("the transmitter has no Art-Net output");
            return false;
        }
        return true;
    }

    ~TransmitterRig()
    {
        if (!m_gl)
            return;
        m_gl->makeCurrent();
        if (m_transmitter) {
            CFInstallable<FixtureRenderer>::install(nullptr);
            m_transmitter->stopOutput();
        }
        m_transmitter.reset();
        m_programs.reset();
        m_gl.reset();
    }

    DMXTransmitter *transmitter() const { return m_transmitter.get(); }

    // One fixture pass and one transmit, which the monitor hears.
    void pass(const QVector<Drawn> &fixtures)
    {
        m_gl->makeCurrent();
        m_transmitter->clearFramebuffer();
        if (!m_transmitter->beginFixtureRendering())
            return;
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        QVector<GLuint> images;
        for (const Drawn &drawn : fixtures) {
            const GLuint image = makeRgbRowTexture(drawn.second.size() / 3, drawn.second);
            images << image;
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, image);
            drawn.first->render(nullptr, false, false, false, false, 1.0);
        }
        m_transmitter->endFixtureRendering();
        for (GLuint image : images)
            glDeleteTextures(1, &image);
        m_transmitter->transmitChanges();
    }

private:
    std::unique_ptr<GlFixture> m_gl;
    std::unique_ptr<FixtureProgramsScope> m_programs;
    std::unique_ptr<DMXTransmitter> m_transmitter;
};
