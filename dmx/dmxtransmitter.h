#pragma once

#include "fixtures/fixturerenderer.h"

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QVector>
#include <QtGui/QImage>

#include <cstdint>
#include <memory>
#include <vector>

class ArtNetInterface;
class ControlDevice;
class Fixture;
class FixtureDefinition;
class LedOutputRouting;
class FixtureShaderProgram;
class QGLFramebufferObject;
class QGLShaderProgram;

// Turns the LED fixtures into DMX channel values and hands them to the DMX
// output chosen in the settings ("dmxOutDevice": "None", "ArtNet" or the name
// of a DMX output device). The values of all 256 Art-Net universes live in one
// 512 x 256 channel image on the GPU: row y is universe y (subnet y / 16,
// universe y % 16), column x is channel x + 1, the red component the value.
// Each fixture pass clears the image, every fixture draws its strip through
// its fixture program (renderFixture), and transmitChanges reads the image
// back, one byte per channel, and hands over the rows that fixtures drew.
//
// The application owns the one transmitter and installs it as the
// FixtureRenderer while it is active. Main thread only, every GL call with the
// fixture view's context current.
class DMXTransmitter : public QObject, public FixtureRenderer
{
    Q_OBJECT

public:
    static constexpr int ImageWidth = 512;
    static constexpr int ImageHeight = 256;
    static constexpr int BufferSize = ImageWidth * ImageHeight;
    // How long the blanked universes keep going out before they are dropped.
    static constexpr std::int64_t IdleMicroseconds = 500000;

    // The LED routing (the application's routing table) is not owned and may
    // be null. Applies the settings at once.
    explicit DMXTransmitter(LedOutputRouting *ledRoutingTable);
    // Does not stop the output: the application stops it first.
    ~DMXTransmitter() override;

    // Reads the settings and (re)starts the output; always stops the current
    // one first and resets every universe row to idle.
    void updateOutputSettings();
    void stopOutput();

    // An Art-Net interface is set, or a DMX device is set and started.
    bool isActive() const;
    ArtNetInterface *artnetInterface() const { return m_artnetInterface; }
    ControlDevice *outputDevice() const { return m_outputDevice; }
    bool interfaceAcquired() const { return m_interfaceAcquired; }

    // An Art-Net output whose sockets could not be opened (another program
    // holds port 6454 for itself) keeps its interface, and each DMX trigger
    // after this long tries to open them again.
    static constexpr std::int64_t ReopenSpacingUs = 6000000;
    // Why the Art-Net output sends nothing: its sockets could not be opened.
    // Empty while it sends, or when the output is not Art-Net.
    QString artNetOutputProblem() const;
    // The reason for a socket error of ArtNetInterface::openError, with what
    // the user can do about it; empty for 0.
    static QString artNetPortProblem(int openError);

    // The channel image, made at the first call that can make it; null
    // without framebuffer objects.
    QGLFramebufferObject *framebuffer();
    void clearFramebuffer();
    // False without a framebuffer; else binds it and takes the shader time.
    bool beginFixtureRendering();
    // Draws the strips still waiting for their cell averages, then releases
    // the channel image.
    void endFixtureRendering();

    // FixtureRenderer: the fixture's strip on its universe row (row 0 with a
    // DMX device). The first fixture drawn on a channel keeps it; a
    // highlighted one overwrites with 255.
    //
    // Between beginFixtureRendering and endFixtureRendering, a fixture with
    // oversampling waits: before the next strip drawn directly and at the end
    // of the pass, the cells of all the strips waiting are averaged into a
    // float image, one fragment per cell (one draw per sampled image), and
    // the strips are then drawn in their order, each reading a cell's
    // average with one sample instead of averaging the cell again for each of
    // its channels. The image a waiting fixture samples must stay until then.
    // A definition whose expressions read the sampling itself (the
    // oversampling, the sample spacing or averagePixel) is drawn directly.
    void renderFixture(bool rectangleTexture, Fixture *fixture, bool highlight) override;

    // Copies the Art-Net output into the LED controllers; nothing without a
    // routing table or an interface.
    void routeLeds();

    // The byte of the last read-back (channel counted from 0); 0 before the
    // first read-back or outside the image.
    int channelValue(int row, int channel) const;
    // The fixture's grid as the channels last read back show it: black
    // before the first read-back, null for a Custom pixel type.
    QImage fixturePreview(const Fixture &fixture) const;

    // The universe rows' states: 0 idle, 2 drawn since the last transmit, 1
    // sent at the last transmit and not drawn since.
    int rowState(int row) const;
    float shaderTime() const { return m_shaderTime; }

Q_SIGNALS:
    void artnetStopping();
    void artnetUpdated();

public Q_SLOTS:
    void reset();
    void transmitChanges();
    void transmitChangesIfAnyActiveUniverse();
    void triggerDMXOutput();
    void checkShaderAfterComponentChanged(FixtureDefinition *definition, int component);

private:
    // A strip whose cells are averaged, waiting to be drawn: what its draw
    // takes from the fixture, captured when the fixture was drawn.
    struct AveragedStrip {
        // The image to average: its texture on unit 0 and its kind, the
        // texture matrix 0 the strip's own draw would have had (the fixture's
        // area in the image), the samples per cell side.
        bool rectangleTexture = false;
        unsigned image = 0;
        float textureMatrix[16] = {};
        int oversampling = 1;
        // The strip.
        FixtureShaderProgram *program = nullptr;
        unsigned lookupTexture = 0;
        int width = 0;
        int height = 0;
        int componentCount = 0;
        float responsePower = 1.0f;
        QVector<float> sliders;
        float color[4] = {1, 1, 1, 1};
        float firstChannel = 0;
        float lastChannel = 0;
        int row = 0;
        // Lower left corner of its cells in the cell average image.
        int cellsX = 0;
        int cellsY = 0;
    };

    bool hasOutput() const;
    void deactivateIdleUniverses();
    // The cell average program for the kind of texture, and an image with
    // room for a grid of that size; false when either cannot be had.
    bool cellAveragesReady(bool rectangleTexture, int width, int height);
    void queueAveragedStrip(bool rectangleTexture, Fixture &fixture, FixtureDefinition &definition,
        FixtureShaderProgram *program, unsigned lookupTexture, int row);
    // Averages the cells of the strips waiting, then draws the strips.
    void drawAveragedStrips();
    void averageCells();

    std::unique_ptr<QGLFramebufferObject> m_cellAverages;
    bool m_cellAveragesFailed = false;
    std::unique_ptr<QGLShaderProgram> m_cellAveragePrograms[2];
    bool m_cellAverageProgramFailed[2] = {false, false};
    // The grids' table the cell average program reads (a float texture).
    unsigned m_stripTable = 0;
    int m_stripTableRows = 0;
    // Where the next grid goes in the cell average image: shelves of grids
    // from the bottom up, each as high as its highest grid.
    int m_cellsX = 0;
    int m_cellsY = 0;
    int m_cellsShelfHeight = 0;
    std::vector<AveragedStrip> m_averagedStrips;
    bool m_rendering = false;

    ArtNetInterface *m_artnetInterface = nullptr;
    ControlDevice *m_outputDevice = nullptr;
    std::unique_ptr<QGLFramebufferObject> m_framebufferObject;
    LedOutputRouting *m_ledRoutingTable = nullptr;
    std::int32_t m_rowStates[ImageHeight] = {};
    std::unique_ptr<std::uint8_t[]> m_channelBuffer;
    QDateTime m_startTime;
    float m_shaderTime = 0.0f;
    bool m_dirty = false;
    bool m_interfaceAcquired = false;
    // Clock microseconds from which the next try to open the Art-Net
    // sockets is due, while they are not open.
    std::int64_t m_reopenAt = 0;
    // Clock microseconds of the last blanking, while one is set.
    bool m_idleStampSet = false;
    std::int64_t m_idleStamp = 0;
};
