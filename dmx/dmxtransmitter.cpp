#include "dmx/dmxtransmitter.h"

#include "control/devices/controldevice.h"
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/settingskeys.h"
#include "dmx/artnetinterface.h"
#include "dmx/artnetinterfaceregistry.h"
#include "dmx/artnetpackets.h"
#include "dmx/dmxdevice.h"
#include "dmx/ledoutputrouting.h"
#include "fixtures/fixture.h"
#include "fixtures/fixturedefinition.h"
#include "fixtures/fixtureshadersource.h"
#include "surfaces/shaders/fixtureshaderprogram.h"
#include "surfaces/shaders/shaderprogramregistry.h"

#include <QtCore/QSettings>
#include <QtCore/QVector>
#include <QtGui/QTransform>
#include <QtOpenGL/QGLContext>
#include <QtOpenGL/QGLFramebufferObject>
#include <QtOpenGL/QGLShaderProgram>

#include <GL/gl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

const QString ArtNetOutput = QStringLiteral("ArtNet");
const QString NoOutput = QStringLiteral("None");

// The fixture program slots of the registry: the sampled image a 2D or a
// rectangle texture.
const int FixtureProgramSlot2D = 0;
const int FixtureProgramSlotRectangle = 1;

// The current, polygon, pixel-mode, lighting and hint attribute groups.
const GLbitfield FixtureAttributeGroups = 0x8069;

// The Art-Net frame rates the settings may ask for: a rate near 0 would make
// the sender's period an hour, one above this a period under a millisecond.
constexpr double MinArtNetFps = 1.0;
constexpr double MaxArtNetFps = 1000.0;

// A frame rate from the settings, held to MinArtNetFps..MaxArtNetFps (a
// value that is no number reads as the default) with a log line.
double readFps(const QSettings &settings, SettingsKeys::Key<int> key)
{
    const double fps = readSetting(settings, SettingsKeys::Key<double>{key.name, double(key.defaultValue)});
    if (fps >= MinArtNetFps && fps <= MaxArtNetFps)
        return fps;
    const double held = std::isnan(fps) ? double(key.defaultValue) : std::clamp(fps, MinArtNetFps, MaxArtNetFps);
    qLogMsg().noquote().nospace() << "Setting " << key.name << " holds " << QString::number(fps, 'g', 10)
                                  << " frames per second, outside " << MinArtNetFps << "-" << MaxArtNetFps
                                  << ": using " << held;
    return held;
}

// Pixel types whose channels are byte pairs end in "16".
bool isSixteenBit(const QString &typeName)
{
    return typeName.endsWith(QLatin1String("16"));
}

// Nearest filtering on the 2D texture of the active unit, set only where it
// differs: under Mesa's llvmpipe a filter set again, even to the value it
// has, costs a revalidation at the next draw (a third of the fixture pass in
// bench_dmxtransmitter).
void setNearestFiltering()
{
    GLint minFilter = 0;
    GLint magFilter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
    if (minFilter != GL_NEAREST)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    if (magFilter != GL_NEAREST)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

// The cell average image starts this big (float RGBA, 4 MB) and grows to the
// largest grid drawn, up to the largest texture the driver takes.
constexpr int CellAverageImageSide = 512;
// The most strips whose cells are averaged in one go (rows of the table the
// cell average program reads; fewer where textures are smaller).
constexpr int MaxStripsAveragedTogether = 4096;

// Whether every cell the definition's program reads comes through the
// averaging of its own cell: false when an expression reads the sampling
// itself, whose values differ when the strip reads averages with one sample.
bool readsOnlyCellAverages(const FixtureDefinition &definition)
{
    static const char *const samplingNames[] = {"oversampling", "invsize", "ptexwidth", "ptexheight", "averagepixel"};
    for (const FixtureDefinition::Component &component : definition.components()) {
        if (component.type != FixtureDefinition::Expresion)
            continue;
        for (const char *name : samplingNames) {
            if (component.fixedExp.contains(QLatin1String(name), Qt::CaseInsensitive))
                return false;
        }
    }
    return true;
}

// Both texture units read the strip's unit square: unit 0 the picture (or the
// cell averages), unit 1 the fixture's lookup texture.
void enableStripTexCoords()
{
    static const GLfloat texCoords[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    glClientActiveTexture(GL_TEXTURE0);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 0, texCoords);
    glClientActiveTexture(GL_TEXTURE1);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 0, texCoords);
}

// Undoes what drawing strips set: the arrays and textures of both units, the
// three matrices and the attributes pushed before.
void endStripDrawing()
{
    glClientActiveTexture(GL_TEXTURE1);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    glClientActiveTexture(GL_TEXTURE0);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_TEXTURE_2D);
    glDisableClientState(GL_VERTEX_ARRAY);
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
}

} // namespace

DMXTransmitter::DMXTransmitter(LedOutputRouting *ledRoutingTable)
    : m_ledRoutingTable(ledRoutingTable)
{
    updateOutputSettings();
    m_startTime = QDateTime::currentDateTime();
}

DMXTransmitter::~DMXTransmitter()
{
    Q_EMIT artnetStopping();
    if (m_stripTable && QGLContext::currentContext())
        glDeleteTextures(1, &m_stripTable);
}

void DMXTransmitter::updateOutputSettings()
{
    qLogMsg() << "Checking DMX output settings";
    QSettings settings;
    const QString output = readSetting(settings, SettingsKeys::DmxOutDevice);
    stopOutput();

    if (output == ArtNetOutput) {
        const QString identifier = readSetting(settings, SettingsKeys::ArtNetOutputInterfaceIdentifier);
        ArtNetInterfaceRegistry *registry = ArtNetInterfaceRegistry::instance();
        ArtNetInterface *interface = registry->interfaceByName(identifier.toStdString());
        if (!interface) {
            qLogMsg() << "The selected Dmx input artNet interface is not available:" << identifier
                      << ", will use default interface";
            interface = registry->defaultInterface();
        }
        if (interface) {
            qLogMsg() << "Starting ArtNet interface:" << QString::fromStdString(interface->displayName());
            interface->setUnicast(readSetting(settings, SettingsKeys::ArtNetOutputUnicast));
            m_interfaceAcquired = interface->acquire();
            m_artnetInterface = interface;
            if (!m_interfaceAcquired) {
                m_reopenAt = Clock::current().microseconds() + ReopenSpacingUs;
                qLogMsg().noquote() << "Error: the Art-Net output on"
                                    << QString::fromStdString(interface->displayName()) << "sends nothing:"
                                    << artNetOutputProblem();
            }
            interface->setSendPeriodMs(1000.0 / readFps(settings, SettingsKeys::ArtNetOutputMaxFps));
            interface->setKeepAliveMs(1000.0 / readFps(settings, SettingsKeys::ArtNetOutputMinFps));
        }
    } else if (output != NoOutput) {
        ControlDevice *device =
            ControlDeviceRegistry::instance()->findDevice(ControlDeviceDmxOut, output.toUtf8().toStdString());
        if (!device) {
            qLogMsg() << "The selected Dmx output device is not present:" << output;
        } else {
            m_outputDevice = device;
            if (!device->start())
                qLogMsg() << "Error: The selected Dmx output device failed to start:" << output;
        }
    }

    std::fill(std::begin(m_rowStates), std::end(m_rowStates), 0);
    qLogMsg() << "Done updating DMX output settings";
    Q_EMIT artnetUpdated();
}

void DMXTransmitter::stopOutput()
{
    if (m_outputDevice) {
        m_outputDevice->stop();
        m_outputDevice = nullptr;
    }
    if (m_artnetInterface) {
        qLogMsg() << "Stopping ArtNet interface:" << QString::fromStdString(m_artnetInterface->displayName());
        m_artnetInterface->deactivateAllUniverses();
        if (m_interfaceAcquired)
            m_artnetInterface->release();
        m_interfaceAcquired = false;
        m_artnetInterface = nullptr;
    }
}

QString DMXTransmitter::artNetOutputProblem() const
{
    if (!m_artnetInterface || m_interfaceAcquired)
        return QString();
    return artNetPortProblem(m_artnetInterface->openError());
}

QString DMXTransmitter::artNetPortProblem(int openError)
{
    if (openError == 0)
        return QString();
    const QString port = QString::number(ArtNet::Port);
    const QString seconds = QString::number(ReopenSpacingUs / 1000000);
    if (openError == EADDRINUSE) {
        return tr("UDP port %1 could not be opened (%2): another program holds it. Quit that program; the port "
                  "is tried again every %3 s.")
            .arg(port, qt_error_string(openError), seconds);
    }
    const QString reason = openError > 0 ? qt_error_string(openError) : tr("no socket could be made");
    return tr("UDP port %1 could not be opened (%2); it is tried again every %3 s.").arg(port, reason, seconds);
}

bool DMXTransmitter::isActive() const
{
    return hasOutput();
}

bool DMXTransmitter::hasOutput() const
{
    return m_artnetInterface || (m_outputDevice && m_outputDevice->isStarted());
}

QGLFramebufferObject *DMXTransmitter::framebuffer()
{
    if (!m_framebufferObject && QGLFramebufferObject::hasOpenGLFramebufferObjects()) {
        QGLFramebufferObjectFormat format;
        format.setInternalTextureFormat(GL_RGBA8);
        auto object = std::make_unique<QGLFramebufferObject>(ImageWidth, ImageHeight, format);
        // An invalid object is dropped; the next use tries again.
        if (object->isValid()) {
            object->bind();
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
            object->release();
            m_framebufferObject = std::move(object);
        }
    }
    return m_framebufferObject.get();
}

void DMXTransmitter::clearFramebuffer()
{
    QGLFramebufferObject *object = framebuffer();
    if (!object)
        return;
    // Strips still waiting belong to the pass before the clearing.
    drawAveragedStrips();
    object->bind();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    object->release();
}

bool DMXTransmitter::beginFixtureRendering()
{
    QGLFramebufferObject *object = framebuffer();
    if (!object)
        return false;
    object->bind();
    m_shaderTime = float(m_startTime.msecsTo(QDateTime::currentDateTime()) / 1000.0);
    m_rendering = true;
    return true;
}

void DMXTransmitter::endFixtureRendering()
{
    drawAveragedStrips();
    m_rendering = false;
    if (m_framebufferObject)
        m_framebufferObject->release();
}

bool DMXTransmitter::cellAveragesReady(bool rectangleTexture, int width, int height)
{
    const int kind = rectangleTexture ? 1 : 0;
    if (!m_cellAveragePrograms[kind]) {
        if (m_cellAverageProgramFailed[kind])
            return false;
        m_cellAveragePrograms[kind].reset(
            ShaderProgram::compileAndLink(QString(), buildCellAverageShaderSource(rectangleTexture)));
        if (!m_cellAveragePrograms[kind]) {
            m_cellAverageProgramFailed[kind] = true;
            return false;
        }
    }
    if (m_cellAverages && width <= m_cellAverages->width() && height <= m_cellAverages->height())
        return true;
    if (m_cellAveragesFailed)
        return false;
    GLint maxSide = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
    if (width > maxSide || height > maxSide)
        return false;
    m_stripTableRows = std::min(int(maxSide), MaxStripsAveragedTogether);

    // The strips waiting read the image about to be replaced.
    drawAveragedStrips();
    const int side = CellAverageImageSide;
    const QSize size(std::max({width, side, m_cellAverages ? m_cellAverages->width() : 0}),
        std::max({height, side, m_cellAverages ? m_cellAverages->height() : 0}));
    // Making the image binds its texture: the image the fixture is about to
    // sample stays bound on unit 0.
    GLint bound = 0;
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    QGLFramebufferObjectFormat format;
    format.setInternalTextureFormat(GL_RGBA32F);
    auto object = std::make_unique<QGLFramebufferObject>(size, format);
    glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    if (m_rendering && m_framebufferObject)
        m_framebufferObject->bind();
    if (!object->isValid()) {
        // Without float images every strip averages for itself.
        m_cellAveragesFailed = true;
        return false;
    }
    glBindTexture(GL_TEXTURE_2D, object->texture());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    if (!m_stripTable) {
        glActiveTexture(GL_TEXTURE2);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glGenTextures(1, &m_stripTable);
        glBindTexture(GL_TEXTURE_2D, m_stripTable);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, GLuint(bound));
        glActiveTexture(GL_TEXTURE0);
    }
    m_cellAverages = std::move(object);
    m_cellsX = m_cellsY = m_cellsShelfHeight = 0;
    return true;
}

void DMXTransmitter::queueAveragedStrip(bool rectangleTexture, Fixture &fixture, FixtureDefinition &definition,
    FixtureShaderProgram *program, unsigned lookupTexture, int row)
{
    const int width = definition.width();
    const int height = definition.height();
    if (m_cellsX + width > m_cellAverages->width()) {
        m_cellsX = 0;
        m_cellsY += m_cellsShelfHeight;
        m_cellsShelfHeight = 0;
    }
    if (m_cellsY + height > m_cellAverages->height() || int(m_averagedStrips.size()) >= m_stripTableRows) {
        // Full: the strips waiting take their averages before the image
        // starts again from the bottom.
        drawAveragedStrips();
    }

    AveragedStrip strip;
    strip.rectangleTexture = rectangleTexture;
    // The image as the strip would sample it now: its texture, with nearest
    // filtering, and its area in texture matrix 0.
    glActiveTexture(GL_TEXTURE0);
    setNearestFiltering();
    GLint image = 0;
    glGetIntegerv(rectangleTexture ? GL_TEXTURE_BINDING_RECTANGLE : GL_TEXTURE_BINDING_2D, &image);
    strip.image = GLuint(image);
    // Texture matrix 0 as the strip's own draw would make it: the current one
    // times the fixture's area, multiplied by the same hands.
    GLint matrixMode = GL_MODELVIEW;
    glGetIntegerv(GL_MATRIX_MODE, &matrixMode);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    QTransform toInput;
    const QPolygonF unitSquare({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1)});
    QPolygonF input = fixture.uvs();
    if (input.size() == 4 && QTransform::quadToQuad(unitSquare, input, toInput)) {
        const GLfloat area[16] = {float(toInput.m11()), float(toInput.m12()), float(toInput.m13()), 0,
            float(toInput.m21()), float(toInput.m22()), float(toInput.m23()), 0, 0, 0, 1, 0, float(toInput.dx()),
            float(toInput.dy()), float(toInput.m33()), 1};
        glMultMatrixf(area);
    }
    glGetFloatv(GL_TEXTURE_MATRIX, strip.textureMatrix);
    glPopMatrix();
    glMatrixMode(GLenum(matrixMode));
    strip.oversampling = fixture.oversampling();
    strip.program = program;
    strip.lookupTexture = lookupTexture;
    strip.width = width;
    strip.height = height;
    strip.componentCount = definition.componentCount();
    strip.responsePower = fixture.responsePower();
    const IndexFloatMap &sliders = fixture.sliders();
    strip.sliders.reserve(sliders.size());
    for (auto it = sliders.constBegin(); it != sliders.constEnd(); ++it)
        strip.sliders.append(it.value());
    glGetFloatv(GL_CURRENT_COLOR, strip.color);
    strip.firstChannel = float(fixture.startChannel() - 1);
    strip.lastChannel = float(fixture.lastChannel());
    strip.row = row;
    strip.cellsX = m_cellsX;
    strip.cellsY = m_cellsY;
    m_cellsX += width;
    m_cellsShelfHeight = std::max(m_cellsShelfHeight, height);
    m_averagedStrips.push_back(std::move(strip));
}

void DMXTransmitter::averageCells()
{
    // The table of the grids, one row of eight texels each.
    const int rows = int(m_averagedStrips.size());
    std::vector<float> table(std::size_t(rows) * 32, 0.0f);
    std::vector<GLfloat> vertices(std::size_t(rows) * 8);
    std::vector<GLfloat> rowCoords(std::size_t(rows) * 8);
    for (int k = 0; k < rows; ++k) {
        const AveragedStrip &strip = m_averagedStrips[std::size_t(k)];
        float *entry = table.data() + std::size_t(k) * 32;
        std::copy(std::begin(strip.textureMatrix), std::end(strip.textureMatrix), entry);
        entry[16] = float(strip.cellsX);
        entry[17] = float(strip.cellsY);
        entry[18] = float(strip.width);
        entry[19] = float(strip.height);
        entry[20] = float(strip.oversampling);
        const float x0 = float(strip.cellsX);
        const float y0 = float(strip.cellsY);
        const float x1 = float(strip.cellsX + strip.width);
        const float y1 = float(strip.cellsY + strip.height);
        const GLfloat quad[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
        std::copy(std::begin(quad), std::end(quad), vertices.begin() + k * 8);
        const float row = float(k) + 0.5f;
        const GLfloat coords[8] = {row, 0, row, 0, row, 0, row, 0};
        std::copy(std::begin(coords), std::end(coords), rowCoords.begin() + k * 8);
    }
    GLint boundTable = 0;
    glActiveTexture(GL_TEXTURE2);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundTable);
    glBindTexture(GL_TEXTURE_2D, m_stripTable);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 8, rows, 0, GL_RGBA, GL_FLOAT, table.data());
    glPopClientAttrib();
    // Texture coordinates of set 1 reach the program as they are.
    glActiveTexture(GL_TEXTURE1);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    glActiveTexture(GL_TEXTURE0);

    const int side = m_cellAverages->width();
    const int high = m_cellAverages->height();
    m_cellAverages->bind();
    glViewport(0, 0, side, high);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, side, 0, high, 0, 1);
    glDisable(GL_BLEND);
    glVertexPointer(2, GL_FLOAT, 0, vertices.data());
    glClientActiveTexture(GL_TEXTURE1);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 0, rowCoords.data());
    glClientActiveTexture(GL_TEXTURE0);

    // One draw for each run of grids that sample the same image.
    QGLShaderProgram *bound = nullptr;
    for (int first = 0; first < rows;) {
        const AveragedStrip &strip = m_averagedStrips[std::size_t(first)];
        int end = first + 1;
        while (end < rows && m_averagedStrips[std::size_t(end)].image == strip.image
            && m_averagedStrips[std::size_t(end)].rectangleTexture == strip.rectangleTexture)
            ++end;
        QGLShaderProgram *average = m_cellAveragePrograms[strip.rectangleTexture ? 1 : 0].get();
        if (average != bound) {
            average->bind();
            average->setUniformValue("fixtureTex", 0);
            average->setUniformValue("stripTable", 2);
            average->setUniformValue("stripRows", float(rows));
            bound = average;
        }
        glBindTexture(strip.rectangleTexture ? GL_TEXTURE_RECTANGLE : GL_TEXTURE_2D, strip.image);
        glDrawArrays(GL_QUADS, first * 4, (end - first) * 4);
        first = end;
    }
    if (bound)
        bound->release();

    glClientActiveTexture(GL_TEXTURE1);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glClientActiveTexture(GL_TEXTURE0);
    glActiveTexture(GL_TEXTURE1);
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, GLuint(boundTable));
    glActiveTexture(GL_TEXTURE0);
}

void DMXTransmitter::drawAveragedStrips()
{
    if (m_averagedStrips.empty())
        return;
    QGLFramebufferObject *object = framebuffer();
    if (!object || !m_cellAverages) {
        m_averagedStrips.clear();
        return;
    }

    glPushAttrib(FixtureAttributeGroups);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glEnableClientState(GL_VERTEX_ARRAY);
    // The images drawn with keep their bindings on unit 0.
    GLint bound2D = 0;
    GLint boundRectangle = 0;
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound2D);
    glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &boundRectangle);

    // All the averages first, into their own image, then all the strips into
    // the channel image: one change of framebuffer each way for the lot.
    averageCells();

    object->bind();
    const float side = float(m_cellAverages->width());
    const float high = float(m_cellAverages->height());
    glViewport(0, 0, ImageWidth, ImageHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, ImageWidth, 0, ImageHeight, 0, 1);

    enableStripTexCoords();

    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, m_cellAverages->texture());
    glActiveTexture(GL_TEXTURE1);
    glEnable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);

    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA);

    FixtureShaderProgram *bound = nullptr;
    for (const AveragedStrip &strip : m_averagedStrips) {
        // Texture matrix 0 maps the unit square onto the strip's cells, so
        // that the centre of cell (x, y) falls on the centre of its average.
        const GLfloat matrix[16] = {float(strip.width) / side, 0, 0, 0, 0, float(strip.height) / high, 0, 0, 0, 0, 1,
            0, float(strip.cellsX) / side, float(strip.cellsY) / high, 0, 1};
        glMatrixMode(GL_TEXTURE);
        glLoadMatrixf(matrix);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, strip.lookupTexture);
        setNearestFiltering();
        glActiveTexture(GL_TEXTURE0);
        glColor4fv(strip.color);

        const float y0 = float(strip.row);
        const float y1 = float(strip.row + 1);
        const GLfloat vertices[8] = {strip.firstChannel, y0, strip.lastChannel, y0, strip.lastChannel, y1,
            strip.firstChannel, y1};
        glVertexPointer(2, GL_FLOAT, 0, vertices);
        if (strip.program != bound) {
            strip.program->program()->bind();
            bound = strip.program;
        }
        // One sample per cell: the cell's average.
        strip.program->setUniforms(0, 1, strip.width, strip.height, strip.componentCount, strip.responsePower,
            m_shaderTime, 1);
        strip.program->setSliderUniforms(strip.sliders);
        glDrawArrays(GL_QUADS, 0, 4);
    }
    if (bound)
        bound->program()->release();

    glBindTexture(GL_TEXTURE_2D, GLuint(bound2D));
    glBindTexture(GL_TEXTURE_RECTANGLE, GLuint(boundRectangle));
    endStripDrawing();

    m_averagedStrips.clear();
    m_cellsX = m_cellsY = m_cellsShelfHeight = 0;
    if (!m_rendering)
        object->release();
}

void DMXTransmitter::renderFixture(bool rectangleTexture, Fixture *fixture, bool highlight)
{
    m_dirty = true;
    if (!fixture)
        return;
    FixtureDefinition *definition = fixture->fixtureDefinition();
    // A definition without components or channels has no program and no
    // strip; its grid sizes would also divide the samples by zero.
    if (!definition || !definition->isValid() || definition->componentCount() <= 0
        || definition->channelCount() <= 0 || definition->width() <= 0 || definition->height() <= 0)
        return;
    const int row = m_artnetInterface ? fixture->artnetUniverse() : 0;
    // Only the 256 universes of the image exist.
    if (row < 0 || row >= ImageHeight)
        return;

    // An oversampled strip inside a pass reads the averages of its cells, a
    // 2D image, through the 2D program.
    const bool averaged = !highlight && m_rendering && fixture->oversampling() > 1
        && readsOnlyCellAverages(*definition)
        && cellAveragesReady(rectangleTexture, definition->width(), definition->height());
    auto *program = dynamic_cast<FixtureShaderProgram *>(ShaderProgramRegistry::program(
        rectangleTexture && !averaged ? FixtureProgramSlotRectangle : FixtureProgramSlot2D, definition->programKey()));
    if (!program)
        return;
    if (!program->isValid())
        program->build(*definition);
    if (!program->isValid())
        return;
    unsigned lookupTexture = 0;
    if (!highlight) {
        // Made or refreshed on demand, and left bound on unit 1. 0 when the
        // definition has more channels than a texture may be wide: there is
        // nothing to sample with.
        glActiveTexture(GL_TEXTURE1);
        lookupTexture = definition->lookupTexture();
        glActiveTexture(GL_TEXTURE0);
        if (lookupTexture == 0)
            return;
    }
    if (averaged) {
        m_rowStates[row] = 2;
        queueAveragedStrip(rectangleTexture, *fixture, *definition, program, lookupTexture, row);
        return;
    }
    // Drawn at once, after the strips waiting: the first strip drawn on a
    // channel keeps it.
    drawAveragedStrips();

    glPushAttrib(FixtureAttributeGroups);
    glViewport(0, 0, ImageWidth, ImageHeight);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, ImageWidth, 0, ImageHeight, 0, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    QTransform toInput;
    const QPolygonF unitSquare({QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1)});
    QPolygonF input = fixture->uvs();
    if (input.size() == 4 && QTransform::quadToQuad(unitSquare, input, toInput)) {
        const GLfloat matrix[16] = {float(toInput.m11()), float(toInput.m12()), float(toInput.m13()), 0,
            float(toInput.m21()), float(toInput.m22()), float(toInput.m23()), 0, 0, 0, 1, 0, float(toInput.dx()),
            float(toInput.dy()), float(toInput.m33()), 1};
        glMultMatrixf(matrix);
    }

    m_rowStates[row] = 2;

    const float x0 = float(fixture->startChannel() - 1);
    const float x1 = float(fixture->lastChannel());
    const float y0 = float(row);
    const float y1 = float(row + 1);
    const GLfloat vertices[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, vertices);

    if (highlight) {
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        glColor3f(1, 1, 1);
        glDrawArrays(GL_QUADS, 0, 4);
    } else {
        enableStripTexCoords();

        glActiveTexture(GL_TEXTURE0);
        glEnable(GL_TEXTURE_2D);
        setNearestFiltering();
        glActiveTexture(GL_TEXTURE1);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, lookupTexture);
        setNearestFiltering();
        glActiveTexture(GL_TEXTURE0);

        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA);

        program->program()->bind();
        program->setUniforms(0, 1, definition->width(), definition->height(), definition->componentCount(),
            fixture->responsePower(), m_shaderTime, fixture->oversampling());
        // The sliders in ascending component order, as the uniforms are.
        const IndexFloatMap &sliders = fixture->sliders();
        QVector<float> values;
        values.reserve(sliders.size());
        for (auto it = sliders.constBegin(); it != sliders.constEnd(); ++it)
            values.append(it.value());
        program->setSliderUniforms(values);
        glDrawArrays(GL_QUADS, 0, 4);
        program->program()->release();
    }

    endStripDrawing();
}

void DMXTransmitter::transmitChanges()
{
    QGLFramebufferObject *object = framebuffer();
    if (!object || !hasOutput()) {
        m_dirty = false;
        return;
    }
    if (!m_channelBuffer) {
        m_channelBuffer = std::make_unique<std::uint8_t[]>(BufferSize);
        std::memset(m_channelBuffer.get(), 0, BufferSize);
    }
    drawAveragedStrips();
    if (m_dirty) {
        // The channels are the red bytes. Read as red alone: the same bytes
        // as luminance with green and blue scaled to 0, without the pixel
        // transfer that sends the driver down its slow per-pixel path.
        object->bind();
        GLint packAlignment = 4;
        glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, ImageWidth, ImageHeight, GL_RED, GL_UNSIGNED_BYTE, m_channelBuffer.get());
        glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
        object->release();
    }

    if (m_artnetInterface) {
        for (int row = 0; row < ImageHeight; ++row) {
            std::uint8_t *data = m_channelBuffer.get() + row * ImageWidth;
            const int subnet = row / 16;
            const int universe = row % 16;
            if (m_rowStates[row] == 2) {
                m_artnetInterface->setUniverseData(subnet, universe, data, ImageWidth);
                m_rowStates[row] = 1;
            } else if (m_rowStates[row] == 1) {
                m_idleStamp = Clock::current().microseconds();
                m_idleStampSet = true;
                std::memset(data, 0, ImageWidth);
                m_artnetInterface->setUniverseData(subnet, universe, data, ImageWidth);
                m_rowStates[row] = 0;
            }
        }
        deactivateIdleUniverses();
        m_artnetInterface->update();
        routeLeds();
    } else {
        // A DMX output device carries one universe: row 0, where every
        // fixture draws whatever universe it names.
        auto *device = dynamic_cast<DmxDevice *>(m_outputDevice);
        std::uint8_t *data = m_channelBuffer.get();
        if (m_rowStates[0] == 2) {
            if (device)
                device->setDmxData(data);
            m_rowStates[0] = 1;
            m_outputDevice->trigger();
        } else if (m_rowStates[0] == 1) {
            // The zeros go out at the device's next trigger.
            std::memset(data, 0, ImageWidth);
            if (device)
                device->setDmxData(data);
            m_rowStates[0] = 0;
        }
    }
    Q_EMIT artnetUpdated();
    m_dirty = false;
}

void DMXTransmitter::deactivateIdleUniverses()
{
    // The blanked universes went out as zeros at least once in the last
    // 500 ms (the interface repeats them at its keep-alive period until
    // then); now every idle one stops being sent.
    if (!m_idleStampSet || Clock::current().microseconds() - m_idleStamp <= IdleMicroseconds)
        return;
    for (int row = 0; row < ImageHeight; ++row) {
        if (m_rowStates[row] == 0 && m_artnetInterface->isUniverseActive(row / 16, row % 16))
            m_artnetInterface->deactivateUniverse(row / 16, row % 16);
    }
    m_idleStampSet = false;
}

void DMXTransmitter::transmitChangesIfAnyActiveUniverse()
{
    if (!hasOutput())
        return;
    for (int row = 0; row < ImageHeight; ++row) {
        if (m_rowStates[row] > 0) {
            transmitChanges();
            return;
        }
    }
    // A blanking stamp still set runs one more transmit after 500 ms, the one
    // that drops the idle universes and clears it.
    if (m_idleStampSet)
        transmitChanges();
}

void DMXTransmitter::triggerDMXOutput()
{
    if (m_artnetInterface && !m_interfaceAcquired) {
        const std::int64_t now = Clock::current().microseconds();
        if (now >= m_reopenAt) {
            m_interfaceAcquired = m_artnetInterface->acquire();
            m_reopenAt = now + ReopenSpacingUs;
            if (m_interfaceAcquired) {
                qLogMsg() << "The Art-Net output on" << QString::fromStdString(m_artnetInterface->displayName())
                          << "opened its port and sends";
            }
        }
    }
    if (m_artnetInterface && m_artnetInterface->userCount() > 0)
        m_artnetInterface->update();
    if (m_outputDevice && m_outputDevice->isStarted())
        m_outputDevice->trigger();
}

void DMXTransmitter::reset()
{
}

void DMXTransmitter::routeLeds()
{
    if (!m_ledRoutingTable || !m_artnetInterface)
        return;
    m_ledRoutingTable->routeOutput(*m_artnetInterface);
}

int DMXTransmitter::rowState(int row) const
{
    return row >= 0 && row < ImageHeight ? m_rowStates[row] : 0;
}

int DMXTransmitter::channelValue(int row, int channel) const
{
    if (!m_channelBuffer || row < 0 || row >= ImageHeight || channel < 0 || channel >= ImageWidth)
        return 0;
    return m_channelBuffer[std::size_t(row * ImageWidth + channel)];
}

QImage DMXTransmitter::fixturePreview(const Fixture &fixture) const
{
    const FixtureDefinition *definition = fixture.fixtureDefinition();
    if (!definition || definition->width() <= 0 || definition->height() <= 0)
        return QImage();
    if (definition->pixelType() > FixtureDefinition::Custom - 1)
        return QImage();
    QImage image(definition->width(), definition->height(), QImage::Format_RGB32);
    image.fill(0);
    if (!m_channelBuffer)
        return image;

    const int row = m_artnetInterface ? fixture.artnetUniverse() : 0;
    if (row < 0 || row >= ImageHeight)
        return image;
    const std::uint8_t *rowData = m_channelBuffer.get() + row * ImageWidth;
    const QString typeName = definition->pixelTypeName();
    const int s = isSixteenBit(typeName) ? 2 : 1;
    const int channels = definition->channelCount();
    const auto plus = [](int a, int b) { return std::min(a + b, 255); };

    for (int y = 0; y < definition->height(); ++y) {
        for (int x = 0; x < definition->width(); ++x) {
            const int pixelChannel = definition->channelOfPixel(x, y);
            if (pixelChannel < 1)
                continue;
            // Channel of the row (from 0) of the cell's first byte.
            const qint64 first = qint64(fixture.startChannel()) - 2 + pixelChannel;
            bool inside = true;
            // The byte at offset o of the cell, when it lies in the fixture
            // and in the row; a cell reaching outside either stays black.
            const auto at = [&](int o) -> int {
                const qint64 channel = first + o;
                if (pixelChannel - 1 + o >= channels || channel < 0 || channel >= ImageWidth) {
                    inside = false;
                    return 0;
                }
                return rowData[channel];
            };
            int red = 0;
            int green = 0;
            int blue = 0;
            if (typeName == QLatin1String("RGB") || typeName == QLatin1String("RGBL")
                || typeName == QLatin1String("RGB16") || typeName == QLatin1String("RGBL16")) {
                red = at(0), green = at(s), blue = at(2 * s);
            } else if (typeName == QLatin1String("LRGB") || typeName == QLatin1String("LRGB16")) {
                red = at(s), green = at(2 * s), blue = at(3 * s);
            } else if (typeName == QLatin1String("RGBW") || typeName == QLatin1String("RGBWL")
                || typeName == QLatin1String("RGBW16") || typeName == QLatin1String("RGBWL16")) {
                const int w = at(3 * s);
                red = plus(at(0), w), green = plus(at(s), w), blue = plus(at(2 * s), w);
            } else if (typeName == QLatin1String("LRGBW") || typeName == QLatin1String("LRGBW16")) {
                const int w = at(4 * s);
                red = plus(at(s), w), green = plus(at(2 * s), w), blue = plus(at(3 * s), w);
            } else if (typeName == QLatin1String("L") || typeName == QLatin1String("L16")) {
                red = green = blue = at(0);
            } else if (typeName == QLatin1String("CMY") || typeName == QLatin1String("CMY16")) {
                red = 255 - at(0), green = 255 - at(s), blue = 255 - at(2 * s);
            } else if (typeName == QLatin1String("BGR") || typeName == QLatin1String("BGR16")) {
                red = at(2 * s), green = at(s), blue = at(0);
            } else if (typeName == QLatin1String("BRG") || typeName == QLatin1String("BRG16")) {
                red = at(s), green = at(2 * s), blue = at(0);
            } else if (typeName == QLatin1String("RBG") || typeName == QLatin1String("RBG16")) {
                red = at(0), green = at(2 * s), blue = at(s);
            } else if (typeName == QLatin1String("GRB") || typeName == QLatin1String("GRB16")) {
                red = at(s), green = at(0), blue = at(2 * s);
            } else if (typeName == QLatin1String("GBR") || typeName == QLatin1String("GBR16")) {
                red = at(2 * s), green = at(0), blue = at(s);
            }
            if (inside)
                image.setPixel(x, y, qRgb(red, green, blue));
        }
    }
    return image;
}

void DMXTransmitter::checkShaderAfterComponentChanged(FixtureDefinition *definition, int component)
{
    if (!definition || component < 0 || component >= definition->componentCount())
        return;
    // Without a context nothing compiles: the component would be marked
    // invalid for no fault of its own.
    if (!QGLContext::currentContext())
        return;
    const bool compiles = ShaderProgram::testSources(QString(), definition->shaderSource(false));
    definition->setComponentValid(component, compiles);
}
