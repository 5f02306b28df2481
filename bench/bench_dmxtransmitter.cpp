// The DMX transmitter's fixture pass: 256 fixtures of 510 channels (an RGB
// strip of 170 pixels each, one per universe row) drawn through renderFixture
// at oversampling 1 and 8, against the same 256 strips drawn with the plain
// solid-colour program in the same run; and the channel image read back by
// the transmitter against a plain GL_RED glReadPixels of the same size.
// Rounds alternate between the kinds (which goes first turns); each pass
// ends with glFinish, and the median of each kind is reported with its ratio
// to its reference and the machine's load.
//
// Runs on a real GL context (Mesa under Xvfb: xvfb-run -a bench_dmxtransmitter)
// and binds UDP port 6454 on 127.0.0.5: the strips reach their universe rows
// only while an Art-Net interface is the output. Nothing is sent.
#include "bench/benchstats.h"
#include "dmx/dmxtransmitter.h"
#include "dmx/artnetinterfaceregistry.h"
#include "fixtures/fixture.h"
#include "fixtures/fixturedefinition.h"
#include "surfaces/shaders/shaderprogramregistry.h"
#include "surfaces/shaders/solidcolorshaderprogram.h"
#include "tests/support/fixtureprograms.h"
#include "tests/support/glfixture.h"
#include "tests/support/loopbackartnet.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QSettings>
#include <QtCore/QThread>
#include <QtGui/QColor>
#include <QtOpenGL/QGLFramebufferObject>
#include <QtOpenGL/QGLShaderProgram>
#include <QtWidgets/QApplication>

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int Fixtures = 256;
constexpr int Pixels = 170; // 510 channels
constexpr int Rounds = 15;

using benchstats::median;

GLuint makeInput()
{
    std::vector<quint8> rgb(256 * 256 * 3);
    std::mt19937 random(7);
    for (quint8 &byte : rgb)
        byte = quint8(random());
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 256, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return name;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication::setOrganizationName(QStringLiteral("KorvaliteBench"));
    QCoreApplication::setApplicationName(QStringLiteral("bench_dmxtransmitter"));
    QApplication app(argc, argv);
    listOnlyLoopbackArtNet();
    {
        QSettings settings;
        settings.setValue(QStringLiteral("dmxOutDevice"), QStringLiteral("ArtNet"));
        settings.setValue(QStringLiteral("artNetOutputInterfaceIdentifier"), QStringLiteral("Ethernet (lo)"));
    }

    GlFixture gl(QSize(16, 16));
    if (!gl.isValid()) {
        std::fprintf(stderr, "no GL context: %s\n", qPrintable(gl.error()));
        return 1;
    }
    FixtureProgramsScope programs;
    ShaderProgramRegistry::registerProgram(2, std::make_unique<SolidColorShaderProgram>());
    auto *solid = static_cast<SolidColorShaderProgram *>(ShaderProgramRegistry::program(2, 0));
    solid->initialize();

    {
        DMXTransmitter transmitter(nullptr);
        if (!transmitter.isActive()) {
            std::fprintf(stderr, "no Art-Net output\n");
            return 1;
        }
        FixtureDefinition definition;
        definition.setWidth(Pixels);
        std::vector<std::unique_ptr<Fixture>> fixtures;
        for (int row = 0; row < Fixtures; ++row)
            fixtures.push_back(std::make_unique<Fixture>(&definition, 0, row / 16, row % 16, 1));
        const GLuint input = makeInput();

        const auto fixturePass = [&](bool filtering) {
            for (auto &fixture : fixtures)
                fixture->setFiltering(filtering);
            transmitter.clearFramebuffer();
            transmitter.beginFixtureRendering();
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, input);
            for (auto &fixture : fixtures) {
                glColor4f(1, 1, 1, 1);
                glDisable(GL_BLEND);
                transmitter.renderFixture(false, fixture.get(), false);
            }
            transmitter.endFixtureRendering();
            glFinish();
        };
        // The same strips, the same state saving, one flat colour.
        const auto solidPass = [&] {
            transmitter.clearFramebuffer();
            transmitter.beginFixtureRendering();
            for (int row = 0; row < Fixtures; ++row) {
                glPushAttrib(0x8069);
                glViewport(0, 0, DMXTransmitter::ImageWidth, DMXTransmitter::ImageHeight);
                glMatrixMode(GL_PROJECTION);
                glPushMatrix();
                glLoadIdentity();
                glOrtho(0, DMXTransmitter::ImageWidth, 0, DMXTransmitter::ImageHeight, 0, 1);
                glMatrixMode(GL_MODELVIEW);
                glPushMatrix();
                glLoadIdentity();
                const float x1 = float(Pixels * 3);
                const GLfloat vertices[8] = {0, float(row), x1, float(row), x1, float(row + 1), 0, float(row + 1)};
                glEnableClientState(GL_VERTEX_ARRAY);
                glVertexPointer(2, GL_FLOAT, 0, vertices);
                solid->program()->bind();
                solid->setUniforms(QColor(200, 100, 50), -1.0f, -1.0f);
                glDrawArrays(GL_QUADS, 0, 4);
                solid->program()->release();
                glDisableClientState(GL_VERTEX_ARRAY);
                glMatrixMode(GL_PROJECTION);
                glPopMatrix();
                glMatrixMode(GL_MODELVIEW);
                glPopMatrix();
                glPopAttrib();
            }
            transmitter.endFixtureRendering();
            glFinish();
        };

        // Warm-up: programs, lookup texture, framebuffer.
        fixturePass(false);
        fixturePass(true);
        solidPass();

        // The channel image read back as the transmitter reads it (with the
        // rows handed to the Art-Net universes), against a bare GL_RED read
        // of the same 512 x 256 image; both after a finished fixture pass.
        std::vector<quint8> red(std::size_t(DMXTransmitter::BufferSize));
        const auto transmitterRead = [&] {
            fixturePass(false);
            QElapsedTimer clock;
            clock.start();
            transmitter.transmitChanges();
            return clock.nsecsElapsed() / 1e6;
        };
        const auto plainRead = [&] {
            fixturePass(false);
            QElapsedTimer clock;
            clock.start();
            transmitter.framebuffer()->bind();
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, DMXTransmitter::ImageWidth, DMXTransmitter::ImageHeight, GL_RED, GL_UNSIGNED_BYTE,
                red.data());
            transmitter.framebuffer()->release();
            return clock.nsecsElapsed() / 1e6;
        };
        transmitterRead();
        plainRead();

        std::vector<double> plain, filtered, flat, readBack, readRed;
        QElapsedTimer timer;
        for (int round = 0; round < Rounds; ++round) {
            // Which kind goes first turns with the rounds.
            for (int step = 0; step < 5; ++step) {
                switch ((step + round) % 5) {
                case 0:
                    timer.start();
                    fixturePass(false);
                    plain.push_back(timer.nsecsElapsed() / 1e6);
                    break;
                case 1:
                    timer.start();
                    solidPass();
                    flat.push_back(timer.nsecsElapsed() / 1e6);
                    break;
                case 2:
                    timer.start();
                    fixturePass(true);
                    filtered.push_back(timer.nsecsElapsed() / 1e6);
                    break;
                case 3:
                    readBack.push_back(transmitterRead());
                    break;
                default:
                    readRed.push_back(plainRead());
                    break;
                }
            }
        }
        double load[3] = {0, 0, 0};
        getloadavg(load, 3);
        const double solidMs = median(flat);
        std::printf("%d fixtures x %d channels, %d rounds, GL renderer %s\n", Fixtures, Pixels * 3, Rounds,
            reinterpret_cast<const char *>(glGetString(GL_RENDERER)));
        std::printf("solid colour strips    %8.2f ms\n", solidMs);
        std::printf("fixtures, oversampling 1 %8.2f ms  ratio %.2f\n", median(plain), median(plain) / solidMs);
        std::printf("fixtures, oversampling 8 %8.2f ms  ratio %.2f\n", median(filtered), median(filtered) / solidMs);
        std::printf("channel image read back  %8.3f ms, plain GL_RED glReadPixels %8.3f ms  ratio %.2f\n",
            median(readBack), median(readRed), median(readBack) / median(readRed));
        std::printf("load average %.2f %.2f %.2f on %d cores\n", load[0], load[1], load[2],
            QThread::idealThreadCount());
        glDeleteTextures(1, &input);
        transmitter.stopOutput();
    }
    QSettings().clear();
    return 0;
}
