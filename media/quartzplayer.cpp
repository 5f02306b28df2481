/*
 * Plays a .qtz composition as GL textures, with two threads sharing the work. The display link's
 * thread only decides when a frame is due and raises a flag; updateFrame() on the GUI thread takes
 * the flag, draws into one of two framebuffers and then swaps which one getTexture() shows. The
 * composition's input ports become attributes in open(), and their values are sent to the renderer
 * when it is made and again when they change. The calls go open(), activate(), updateFrame()
 * repeatedly, deactivate(), close(), and the link must be ended before the renderer and
 * framebuffers are dropped.
 */
#include "media/quartzplayer.h"

#include "core/attributekeys.h"
#include "core/colorattribute.h"
#include "core/log.h"
#include "media/bitmap/korbitmap.h"
#include "media/bitmap/korblitter.h"
#include "platform/displaylink/displaylink.h"
#include "platform/quartzcomposer/qccomposition.h"

// Has to stand before the GL headers: glext.h declares functions such as glGenFramebuffers only
// when it is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <stdexcept>
#include <thread>

namespace {

using IntRange = AttributeTWithRange<int, NA_INT>;
using DoubleRange = AttributeTWithRange<double, NA_DOUBLE>;
using BoolValue = AttributeT<bool, NA_BOOL>;
using StringValue = AttributeT<std::string, NA_STRING>;

// A refresh time comes from a thread's wake-up on a grid of whole
// microseconds: a frame boundary up to this much after it counts as reached,
// so that 30 frames a second on a 60 Hz link take every second refresh.
constexpr double paceTolerance = 1000.0;

// A clock that is never set back or forward, so a change of the system time cannot stall or rush
// the frames. activate() seeds the frame grid from it, so the link's output times must count
// microseconds on the same clock.
qint64 steadyMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Converting a double outside int's range is undefined in C++, so the ends are cut first and NaN
// becomes 0. Fractions are dropped towards zero: 2.9 gives 2, 1e12 gives the largest int.
int clampedInt(double value)
{
    if (std::isnan(value))
        return 0;
    if (value <= double(std::numeric_limits<int>::lowest()))
        return std::numeric_limits<int>::lowest();
    if (value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(value);
}

// Colour attributes hold 0..255 components; the composition takes 0..1.
constexpr float colorScale = 255.0f;

} // namespace

// The link thread touches only the atomics, startTime and nextFrameTime. activate() writes those
// last two before it starts the link, so they need no lock; a new field used by both threads must
// be atomic or keep to the same order.
struct QuartzPlayer::Private
{
    // Kept from open to close: the port descriptions and each input's kind.
    std::shared_ptr<const QCComposition> composition;
    // By attribute key, the kind readPorts() found. Ports that got no attribute have no entry, and
    // applyPort() ignores them.
    std::map<std::string, int> kinds;
    // GUI thread: the renderer, made at the first frame of an activation.
    std::unique_ptr<QCRenderer> renderer;

    // Between the link thread and the GUI thread.
    std::atomic<bool> renderRequested{false};
    // Set by the first frame drawn in an activation and kept until the next start or stop. Until
    // then the link counts every refresh as due, and getTexture() returns null.
    std::atomic<bool> frameAvailable{false};
    // With stopAcknowledged, a handshake: deactivate() raises this one, and the link answers at
    // its next refresh and does nothing more.
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> stopAcknowledged{false};
    // Raised by the link, taken by updateFrame(). While it is up the link marks no further frame,
    // so at most one waits however slow the GUI thread is.
    std::atomic<bool> renderDue{false};
    // Microseconds from activation to the frame's boundary, the time the composition is drawn at.
    std::atomic<qint64> dueElapsed{0};
    // The link's own copy of the FPS attribute, which belongs to the GUI thread.
    std::atomic<double> fps{60.0};
    // Link thread only while the link runs.
    qint64 startTime = 0;
    // The last frame boundary reached, not the coming one: a frame is due a full period after it.
    // A double, as a period such as 33333.33 microseconds would drift if rounded.
    double nextFrameTime = 0.0;

    std::unique_ptr<DisplayLink> displayLink;

    // GUI thread: the two framebuffers and their slots.
    bool sizeChanged = true;
    GLuint textures[2] = {0, 0};
    GLuint framebuffers[2] = {0, 0};
    // One depth buffer serves both framebuffers, since only one is drawn at a time and each
    // drawing clears it first.
    GLuint depth = 0;
    int framebufferWidth = 0;
    int framebufferHeight = 0;
    // True for the slot being shown and, during renderStep(), for the one being drawn; a busy slot
    // is never drawn into.
    bool slotBusy[2] = {false, false};
    int lastRenderedSlot = 0;
    int shownSlot = 0;
};

QuartzPlayer::QuartzPlayer(const std::string &path)
    : FileVisualSource(path, Quartz, "Quartz Player")
    , d(std::make_unique<Private>())
{
    m_fpsAttribute = addDoubleAttribute(AttributeKeys::FPS, 60.0, "FPS", 0);
    widthAttribute()->setValue(800);
    heightAttribute()->setValue(600);
    d->sizeChanged = true;
}

// The link calls back through a bare pointer to this object, so it has to be ended before the
// members go.
QuartzPlayer::~QuartzPlayer()
{
    stop();
    // A player destroyed while still in use stops its link at least.
    if (d->displayLink)
        d->displayLink->stop();
}

// --- Ports ------------------------------------------------------------------------

int QuartzPlayer::portKind(const QCPortDescription *description)
{
    // A key without a description gets no attribute, which is why readPorts() may dereference the
    // description in its menu and range cases.
    if (!description)
        return OtherPort;
    const std::string &type = description->type;
    if (type == QCPortTypeBoolean)
        return BooleanPort;
    if (type == QCPortTypeColor)
        return ColorPort;
    if (type == QCPortTypeImage)
        return ImagePort;
    // An index port that carries menu items is shown as a choice of names instead of a number.
    if (type == QCPortTypeIndex)
        return description->hasMenuItems ? MenuPort : IndexPort;
    if (type == QCPortTypeNumber)
        return NumberPort;
    if (type == QCPortTypeString)
        return StringPort;
    if (type == QCPortTypeStructure)
        return StructurePort;
    return OtherPort;
}

// Both bounds must be present, finite and in order; equal bounds pass. A port with a minimum alone
// is treated as having no range.
bool QuartzPlayer::hasUsableRange(const QCPortDescription &description)
{
    return description.hasMinimum && description.hasMaximum && std::isfinite(description.minimum)
        && std::isfinite(description.maximum) && description.minimum <= description.maximum;
}

// Makes one attribute for each input port of a kind that can be edited, starting from the value
// stored in the composition. An exception midway is logged and the inputs added so far stay, so
// open() still succeeds.
void QuartzPlayer::readPorts()
{
    m_inputAttributes.clear();
    d->kinds.clear();
    // A renderer for this call alone, to ask for keys and stored values; the drawing one is made
    // in renderStep(). It stands outside the try, so a failure to make it reaches open() and
    // refuses the file.
    QCRenderer renderer(d->composition);
    const std::map<std::string, QCPortDescription> &descriptions = renderer.attributes();
    try {
        for (const std::string &key : renderer.inputKeys()) {
            auto found = descriptions.find(key);
            const QCPortDescription *description = found != descriptions.end() ? &found->second : nullptr;
            const int kind = portKind(description);
            const QCValue value = renderer.valueForInputKey(key);
            std::shared_ptr<Attribute> attribute;
            switch (kind) {
            case BooleanPort:
                attribute = std::make_shared<BoolValue>(value.boolValue());
                break;
            case ColorPort: {
                // A value of another kind falls back to a default QCColor.
                const QCColor c = value.kind == QCValue::Color ? value.rgba : QCColor();
                Eigen::Matrix<float, 4, 1> rgba;
                rgba << c.red * colorScale, c.green * colorScale, c.blue * colorScale, c.alpha * colorScale;
                attribute = std::make_shared<ColorAttribute>(rgba);
                break;
            }
            case MenuPort: {
                auto menu = EnumAttribute::create(description->menuItems);
                const int index = clampedInt(value.doubleValue());
                // A stored index outside the menu keeps the first entry.
                if (index >= 0 && index < int(description->menuItems.size()))
                    menu->setIndex(index);
                attribute = menu;
                break;
            }
            case IndexPort: {
                auto number = std::make_shared<IntRange>(clampedInt(value.doubleValue()));
                // Without a usable range the attribute keeps the bounds it was made with. Bounds
                // beyond int are cut: a maximum of 1e10 becomes the largest int.
                if (hasUsableRange(*description)) {
                    number->minimum = clampedInt(description->minimum);
                    number->maximum = clampedInt(description->maximum);
                }
                attribute = number;
                break;
            }
            case NumberPort: {
                auto number = std::make_shared<DoubleRange>(value.doubleValue());
                if (hasUsableRange(*description)) {
                    number->minimum = description->minimum;
                    number->maximum = description->maximum;
                }
                attribute = number;
                break;
            }
            case StringPort:
                attribute = std::make_shared<StringValue>(value.stringValue());
                break;
            default:
                break;
            }
            // Image, structure and unknown ports end here, without an attribute or an entry in
            // kinds.
            if (!attribute)
                continue;
            const std::string label = description && description->hasName ? description->name : key;
            addAttribute(key, attribute, label, 0);
            d->kinds[key] = kind;
            m_inputAttributes.push_back(attribute);
        }
    } catch (const std::exception &) {
        qLogMsg().noquote() << QString::asprintf("Exception catched getting Quartz parameters, file %s",
            filePath().c_str());
    }
}

// Sends one attribute's value to the renderer. Without a renderer it does nothing, and no value is
// lost: renderStep() applies all inputs once it has made one.
void QuartzPlayer::applyPort(const std::shared_ptr<Attribute> &attribute)
{
    if (!d->renderer || !attribute)
        return;
    auto kind = d->kinds.find(attribute->key);
    if (kind == d->kinds.end())
        return;
    try {
        QCValue value;
        switch (kind->second) {
        case NumberPort:
            // Each cast here must name the type readPorts() made for that kind. If the two
            // switches part, the cast gives null, and the catch below does not stop a null
            // dereference.
            value = QCValue::number(std::dynamic_pointer_cast<DoubleRange>(attribute)->value());
            break;
        case IndexPort:
            value = QCValue::number(std::dynamic_pointer_cast<IntRange>(attribute)->value());
            break;
        case MenuPort:
            // The menu's position is sent, not its text.
            value = QCValue::number(std::dynamic_pointer_cast<EnumAttribute>(attribute)->index());
            break;
        case ColorPort: {
            const Eigen::Matrix<float, 4, 1> rgba = std::dynamic_pointer_cast<ColorAttribute>(attribute)->value();
            value = QCValue::color(
                QCColor{rgba[0] / colorScale, rgba[1] / colorScale, rgba[2] / colorScale, rgba[3] / colorScale});
            break;
        }
        case StringPort:
            value = QCValue::string(std::dynamic_pointer_cast<StringValue>(attribute)->value());
            break;
        case BooleanPort:
            value = QCValue::boolean(std::dynamic_pointer_cast<BoolValue>(attribute)->value());
            break;
        default:
            return;
        }
        d->renderer->setValueForInputKey(value, attribute->key);
    } catch (const std::exception &) {
        qLogMsg().noquote() << QString::asprintf("Exception catched settings Quartz parameter value, file %s",
            filePath().c_str());
    }
}

// Input values go to the renderer at once. A new size is only flagged, because the framebuffers
// can be rebuilt only where the GL context is current, in renderStep().
void QuartzPlayer::onAttributesChanged(const std::vector<std::string> &keys)
{
    for (const std::shared_ptr<Attribute> &input : m_inputAttributes) {
        if (std::find(keys.begin(), keys.end(), input->key) != keys.end())
            applyPort(input);
    }
    for (const std::string &key : keys) {
        if (key == AttributeKeys::WIDTH || key == AttributeKeys::HEIGHT)
            d->sizeChanged = true;
        else if (key == AttributeKeys::FPS)
            d->fps = m_fpsAttribute->value();
    }
}

void QuartzPlayer::setSize(int width, int height)
{
    if (widthAttribute()->value() == width && heightAttribute()->value() == height)
        return;
    widthAttribute()->setValue(width);
    heightAttribute()->setValue(height);
    d->sizeChanged = true;
    notify();
}

// A negative rate becomes 1. Zero is kept and freezes the picture: its period is infinite, so
// frameDue() asks for frames only until the first has been drawn.
void QuartzPlayer::setFps(double fps)
{
    if (m_fpsAttribute->value() == fps)
        return;
    m_fpsAttribute->setValue(fps < 0.0 ? 1.0 : fps);
    d->fps = m_fpsAttribute->value();
    notify();
}

double QuartzPlayer::fps() const
{
    return m_fpsAttribute->value();
}

// --- Life cycle -------------------------------------------------------------------

std::int64_t QuartzPlayer::memorySize() const
{
    return 0;
}

int QuartzPlayer::outputKind() const
{
    return GlTextureOutput;
}

KorBitmap *QuartzPlayer::currentBitmap()
{
    // The frames are textures only.
    return nullptr;
}

bool QuartzPlayer::open()
{
    try {
        if (fileSize() <= 0 || !FileVisualSource::open())
            return false;
        const std::string &path = filePath();
        static const std::string suffix = ".qtz";
        // The length is tested first, as size() - 4 would wrap round for a shorter path. Case
        // counts: "clip.QTZ" is refused.
        if (path.size() < suffix.size() || path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
            return false;
        std::string why;
        d->composition = QCComposition::compositionWithFile(path, &why);
        // The loader's reason travels in the exception to the log below.
        if (!d->composition)
            throw std::runtime_error(why);
        readPorts();
        d->fps = m_fpsAttribute->value();
        return true;
    } catch (const std::exception &e) {
        qLogMsg() << "Exception trapped initializing QuartzPlayer";
        qLogMsg().noquote() << QString::fromStdString(e.what());
        d->composition.reset();
        return false;
    }
}

// Puts flags and slots back to their starting state and starts the link last, since its thread
// reads them from the first refresh on. No GL object is made here; that waits for the first
// renderStep().
bool QuartzPlayer::activate()
{
    if (!VisualSource::activate())
        return false;
    try {
        d->frameAvailable = false;
        d->stopRequested = false;
        d->stopAcknowledged = false;
        d->renderDue = false;
        d->shownSlot = 0;
        d->slotBusy[0] = d->slotBusy[1] = false;
        // Lets the very first refresh ask for a frame.
        d->renderRequested = true;
        d->fps = m_fpsAttribute->value();

        if (d->displayLink)
            d->displayLink->stop();
        d->displayLink = DisplayLink::createWithActiveDisplays();
        if (!d->displayLink || !d->displayLink->setOutputCallback(&QuartzPlayer::displayLinkCallback, this)) {
            d->displayLink.reset();
            qLogMsg() << "QuartzPlayer error creating the Display Link";
            throw std::runtime_error("QuartzPlayer error creating the Display Link");
        }
        // The frame grid starts at the activation, so the composition's time begins at 0 each
        // time. Both values must be set before start(), after which the link thread uses them.
        d->startTime = steadyMicroseconds();
        d->nextFrameTime = double(d->startTime);
        d->displayLink->start();

        m_texture = textureAttribute();
        m_texture->width = unsigned(std::max(0, widthAttribute()->value()));
        m_texture->height = unsigned(std::max(0, heightAttribute()->value()));
        m_texture->target = 0;
        // No texture name until getTexture() fills one in.
        m_texture->name = Texture::NoTexture;
        return true;
    } catch (const std::exception &) {
        qLogMsg() << "Exception catched in QuartzPlayer::_start";
        return false;
    }
}

// The order matters: first the link, so that no refresh marks another frame, then the renderer,
// then the framebuffers, and the base class last.
void QuartzPlayer::deactivate()
{
    d->slotBusy[d->shownSlot] = false;
    if (d->displayLink) {
        d->stopRequested = true;
        // The link acknowledges at its next refresh; a link that no longer
        // fires must not hold the GUI thread.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_stopWait);
        // Ends on the acknowledgement, on a link that has stopped by itself, or at the deadline,
        // whichever comes first.
        while (!d->stopAcknowledged && d->displayLink->isRunning() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!d->stopAcknowledged && d->displayLink->isRunning())
            qLogMsg().noquote() << QString::asprintf(
                "QuartzPlayer: the display link did not acknowledge the stop within %d ms", m_stopWait);
        d->displayLink->stop();
        d->displayLink.reset();
    }
    // The renderer is the GUI thread's here, so it is dropped here rather
    // than by the link; the framebuffers go with it, while the shared GL
    // context is current.
    d->renderer.reset();
    deleteFramebuffers();
    d->frameAvailable = false;
    // Cleared after the link has ended, or a late refresh could leave a frame due for the next
    // activation.
    d->renderDue = false;
    if (m_texture) {
        // Callers may still hold this object from getTexture(), and the texture it named has just
        // been deleted.
        m_texture->name = Texture::NoTexture;
        m_texture.reset();
    }
    VisualSource::deactivate();
}

void QuartzPlayer::close()
{
    d->composition.reset();
    VisualSource::close();
}

// --- Frames -----------------------------------------------------------------------

bool QuartzPlayer::frameDue(double *nextFrameTime, qint64 outputTime, double fps, bool frameShown)
{
    // At 30 frames a second the period is 33333.3. From a boundary at 0, a refresh at 16667 is too
    // early; one at 33333 falls just short by itself, but with the tolerance counts as 34333 and
    // is due.
    const double period = 1e6 / fps;
    const double output = double(outputTime) + paceTolerance;
    // The boundary moves on by whole periods, so missed frames are skipped and the grid stays in
    // place. After a stall until 100000, floor(101000 / 33333.3) is 3 and the boundary becomes
    // 100000.
    if (std::isfinite(period) && period > 0.0 && *nextFrameTime <= output && *nextFrameTime + period <= output) {
        *nextFrameTime += std::floor((output - *nextFrameTime) / period) * period;
        return true;
    }
    // Until a frame has been drawn every refresh is due, even between boundaries.
    return !frameShown;
}

// Runs on the link's thread; context is the player that activate() handed to setOutputCallback().
int QuartzPlayer::displayLinkCallback(DisplayLink *, qint64, qint64 outputTime, void *context)
{
    static_cast<QuartzPlayer *>(context)->displayLinkFired(outputTime);
    return 0;
}

// Link thread: no GL call and no attribute may be used here.
void QuartzPlayer::displayLinkFired(qint64 outputTime)
{
    if (d->stopRequested) {
        d->stopAcknowledged = true;
        return;
    }
    // Nothing is asked for while the last frame is not yet taken over or a due one still waits.
    // The boundary is left alone, so the next call to frameDue() catches up.
    if (!d->renderRequested || d->renderDue)
        return;
    if (!frameDue(&d->nextFrameTime, outputTime, d->fps, d->frameAvailable))
        return;
    // The boundary's time, not the refresh's, so that motion advances in even steps. It is stored
    // before renderDue is raised, so updateFrame() reads the time that belongs to the flag.
    d->dueElapsed = qint64(d->nextFrameTime) - d->startTime;
    d->renderDue = true;
}

DisplayLink *QuartzPlayer::displayLink() const
{
    return d->displayLink.get();
}

qint64 QuartzPlayer::activationTime() const
{
    return d->startTime;
}

// Draws a due frame, then swaps the slots. With slot 0 shown and slot 1 just drawn, 0 is freed, 1
// becomes busy and shown, and the next drawing goes to (1 + 1) % 2 = 0.
void QuartzPlayer::updateFrame(const boost::posix_time::ptime &)
{
    // The exchange reads and clears the flag in one step, so one due frame is drawn once.
    if (d->renderDue.exchange(false))
        renderStep(d->dueElapsed);
    // Still raised means no new frame was drawn, so the shown slot stays as it is.
    if (d->renderRequested)
        return;
    if (d->textures[d->shownSlot] != 0)
        d->slotBusy[d->shownSlot] = false;
    const int newest = d->lastRenderedSlot;
    if (!d->slotBusy[newest]) {
        d->slotBusy[newest] = true;
        d->shownSlot = newest;
    }
    // Only now may the link mark the next frame.
    d->renderRequested = true;
}

// Makes both slots anew at the given size, or none: on failure whatever was made is deleted again.
// The caller must have the GL context current.
bool QuartzPlayer::buildFramebuffers(int width, int height)
{
    deleteFramebuffers();
    glGenTextures(2, d->textures);
    for (GLuint texture : d->textures) {
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Reserves storage only; the content is undefined until renderStep() clears and draws it.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenRenderbuffers(1, &d->depth);
    glBindRenderbuffer(GL_RENDERBUFFER, d->depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glGenFramebuffers(2, d->framebuffers);
    GLenum status = GL_FRAMEBUFFER_COMPLETE;
    // Leaves a framebuffer bound. renderStep() binds its own target afterwards, and its catch
    // restores the caller's binding after a failure.
    for (int i = 0; i < 2 && status == GL_FRAMEBUFFER_COMPLETE; ++i) {
        glBindFramebuffer(GL_FRAMEBUFFER, d->framebuffers[i]);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, d->textures[i], 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, d->depth);
        status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    }
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        qLogMsg() << "Error creating the FBO for the Display Link:" << status;
        deleteFramebuffers();
        return false;
    }
    d->framebufferWidth = width;
    d->framebufferHeight = height;
    // Cleared only on success, so a failed build is tried again at the next due frame.
    d->sizeChanged = false;
    ++m_framebufferBuilds;
    return true;
}

// Needs the GL context current. A name of 0 stands for nothing made, so a second call does no
// harm, and the zeroed names make renderStep() build again.
void QuartzPlayer::deleteFramebuffers()
{
    if (d->framebuffers[0] || d->framebuffers[1])
        glDeleteFramebuffers(2, d->framebuffers);
    if (d->depth)
        glDeleteRenderbuffers(1, &d->depth);
    if (d->textures[0] || d->textures[1])
        glDeleteTextures(2, d->textures);
    d->framebuffers[0] = d->framebuffers[1] = 0;
    d->textures[0] = d->textures[1] = 0;
    d->depth = 0;
}

// Draws the composition at elapsed microseconds into the slot not drawn last. Only a successful
// drawing changes lastRenderedSlot and renderRequested, which is how updateFrame() knows there is
// something to swap in.
void QuartzPlayer::renderStep(qint64 elapsed)
{
    // GUI thread, the shared context current. A frame that cannot be drawn
    // is skipped: nothing is left bound or held, and the next due refresh
    // tries again.
    GLint previousFramebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    // This and target tell the catch how far the drawing came, so that it undoes just what was
    // done.
    bool pushed = false;
    int target = -1;
    try {
        if (!d->composition)
            return;
        // Made late, where the shared context is current. Inputs changed before this point reached
        // no renderer, so all of them are applied now.
        if (!d->renderer) {
            d->renderer = std::make_unique<QCRenderer>(d->composition);
            for (const std::shared_ptr<Attribute> &input : m_inputAttributes)
                applyPort(input);
        }
        const int width = widthAttribute()->value();
        const int height = heightAttribute()->value();
        const bool haveBoth = d->framebuffers[0] && d->framebuffers[1];
        if (!haveBoth || d->sizeChanged) {
            if (width <= 0 || height <= 0) {
                qLogMsg() << "Error creating the FBO for the Display Link:" << width << "x" << height;
                return;
            }
            if (!buildFramebuffers(width, height))
                throw std::runtime_error("Error creating the FBO for the Display Link");
        }
        target = (d->lastRenderedSlot + 1) % 2;
        // Drawing into a slot still shown would change the picture under its user, so the frame is
        // skipped.
        if (d->slotBusy[target] || !d->framebuffers[target])
            return;
        d->slotBusy[target] = true;

        glBindFramebuffer(GL_FRAMEBUFFER, d->framebuffers[target]);
        // The attribute stack does not hold the matrices' contents, so both are pushed separately
        // below and popped in reverse order.
        glPushAttrib(0x5BA2);
        pushed = true;
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        // Mirrors y, so that what is drawn at the top lands in the texture's first row, the order
        // in which snapshot() reads it.
        glScalef(1.0f, -1.0f, 1.0f);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glViewport(0, 0, d->framebufferWidth, d->framebufferHeight);
        // What the engine leaves undrawn is transparent.
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // The engine takes seconds: 33333 microseconds become 0.033333.
        const bool drawn = d->renderer->renderAtTime(double(elapsed) / 1e6, d->framebufferWidth,
            d->framebufferHeight);
        glFlush();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glPopAttrib();
        pushed = false;
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFramebuffer));
        // Free again for the moment; updateFrame() marks it busy when it starts to show it.
        d->slotBusy[target] = false;
        // renderRequested stays raised, so the link can mark another frame and the same slot is
        // tried again.
        if (!drawn)
            return;
        d->lastRenderedSlot = target;
        d->renderRequested = false;
        d->frameAvailable = true;
        ++m_framesRendered;
        setLastUploadTime(localTimeNow());
    } catch (const std::exception &e) {
        // Pops in the same order as the normal path; a missing pop would shift the state of
        // whoever draws next in this context.
        if (pushed) {
            glMatrixMode(GL_MODELVIEW);
            glPopMatrix();
            glMatrixMode(GL_PROJECTION);
            glPopMatrix();
            glPopAttrib();
        }
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFramebuffer));
        if (target >= 0)
            d->slotBusy[target] = false;
        qLogMsg() << "QuartzPlayer: frame skipped:" << e.what();
    }
}

std::shared_ptr<Texture> QuartzPlayer::getTexture()
{
    if (!d->frameAvailable || d->shownSlot < 0 || !m_texture)
        return std::shared_ptr<Texture>();
    // Every call returns the same object with its name updated, so a holder from an earlier frame
    // sees the new texture too.
    m_texture->name = d->textures[d->shownSlot];
    return m_texture;
}

// Returns a bitmap the caller owns, at the size asked for, or null when the player cannot be
// acquired or the memory is lacking. If no frame comes in time the bitmap is black.
KorBitmap *QuartzPlayer::snapshot(int width, int height)
{
    // Every way out after this must call release() once.
    if (!acquire())
        return nullptr;
    std::unique_ptr<KorBitmap> target(KorBitmap::create(KorBitmapFormat{KorBitmap::BGRA8888, width, height}));
    if (!target) {
        qLogMsg() << "Failed to allocate space for image snapshot";
        release();
        return nullptr;
    }
    // Nothing may come: the caller gets black, not what the allocator left.
    std::memset(target->planes[0].data, 0, std::size_t(target->planes[0].bytesPerRow) * std::size_t(height));
    setLastUploadTime(boost::posix_time::ptime());
    // Takes the place of the regular updateFrame() calls while the link marks frames due. A player
    // that already has a frame skips the wait.
    for (int i = 0; i < m_snapshotWait && !d->frameAvailable; ++i) {
        updateFrame(localTimeNow());
        if (!d->frameAvailable)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (d->frameAvailable) {
        const int w = d->framebufferWidth;
        const int h = d->framebufferHeight;
        // Rows of w * 4 bytes match what glGetTexImage writes with a pack alignment of 4, without
        // padding.
        std::unique_ptr<KorBitmap> frame(KorBitmap::createPacked(w, h, KorBitmap::BGRA8888, w * 4));
        if (!frame) {
            qLogMsg() << "Failed to allocate space for image tmpBitmap";
        } else {
            // The newest drawing, which need not be the slot on show.
            glBindTexture(GL_TEXTURE_2D, d->textures[d->lastRenderedSlot]);
            glPixelStorei(GL_PACK_ALIGNMENT, 4);
            glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, frame->planes[0].data);
            glBindTexture(GL_TEXTURE_2D, 0);
            KorBlitter::instance()->blit(*frame, *target);
        }
    }
    // Only after the pixels have been copied out, as a deactivation deletes the textures.
    release();
    return target.release();
}
