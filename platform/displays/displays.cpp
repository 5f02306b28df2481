#include "platform/displays/displays.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <QtGui/QGuiApplication>
#include <QtGui/QOffscreenSurface>
#include <QtGui/QOpenGLContext>
#include <QtGui/QOpenGLFunctions>
#include <QtGui/QScreen>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace {

// What XRandR tells of one connected output.
struct XrandrOutput {
    DisplayMode mode;
    QByteArray edid;
};

// X errors on our own connection (an output unplugged between two requests)
// must not reach Xlib's default handler, which ends the process.
int ignoreXError(Display *, XErrorEvent *)
{
    return 0;
}

double modeRefreshRate(const XRRModeInfo &mode)
{
    double lines = double(mode.vTotal);
    if (mode.modeFlags & RR_DoubleScan)
        lines *= 2.0;
    if (mode.modeFlags & RR_Interlace)
        lines /= 2.0;
    if (mode.hTotal == 0 || lines <= 0.0)
        return 0.0;
    return double(mode.dotClock) / (double(mode.hTotal) * lines);
}

QByteArray outputEdid(Display *display, RROutput output, Atom edidAtom)
{
    QByteArray edid;
    if (edidAtom == None)
        return edid;
    unsigned char *data = nullptr;
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long items = 0;
    unsigned long bytesAfter = 0;
    // The length is counted in 32-bit units: room for a base block and seven
    // extension blocks.
    if (XRRGetOutputProperty(display, output, edidAtom, 0, 256, False, False, AnyPropertyType, &actualType,
            &actualFormat, &items, &bytesAfter, &data) == Success && data) {
        if (actualFormat == 8 && items > 0)
            edid = QByteArray(reinterpret_cast<const char *>(data), int(items));
        XFree(data);
    }
    return edid;
}

// The connected outputs of every X screen by name, on a connection of our own.
QHash<QString, XrandrOutput> queryXrandr()
{
    QHash<QString, XrandrOutput> outputs;
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return outputs;
    int (*previousHandler)(Display *, XErrorEvent *) = XSetErrorHandler(ignoreXError);
    int eventBase = 0;
    int errorBase = 0;
    if (XRRQueryExtension(display, &eventBase, &errorBase)) {
        const Atom edidAtom = XInternAtom(display, "EDID", True);
        for (int s = 0; s < ScreenCount(display); ++s) {
            XRRScreenResources *resources = XRRGetScreenResourcesCurrent(display, RootWindow(display, s));
            if (!resources)
                continue;
            for (int i = 0; i < resources->noutput; ++i) {
                XRROutputInfo *info = XRRGetOutputInfo(display, resources, resources->outputs[i]);
                if (!info)
                    continue;
                if (info->connection == RR_Connected && info->crtc != None) {
                    XrandrOutput output;
                    if (XRRCrtcInfo *crtc = XRRGetCrtcInfo(display, resources, info->crtc)) {
                        for (int m = 0; m < resources->nmode; ++m) {
                            const XRRModeInfo &mode = resources->modes[m];
                            if (mode.id != crtc->mode)
                                continue;
                            output.mode.width = int(mode.width);
                            output.mode.height = int(mode.height);
                            output.mode.refreshRate = modeRefreshRate(mode);
                            break;
                        }
                        XRRFreeCrtcInfo(crtc);
                    }
                    output.edid = outputEdid(display, resources->outputs[i], edidAtom);
                    outputs.insert(QString::fromLocal8Bit(info->name, info->nameLen), output);
                }
                XRRFreeOutputInfo(info);
            }
            XRRFreeScreenResources(resources);
        }
    }
    XSync(display, False);
    XSetErrorHandler(previousHandler);
    XCloseDisplay(display);
    return outputs;
}

// GL_RENDERER of a private context on the screen. The context current before
// is current again afterwards.
QString rendererName(QScreen *screen)
{
    QOpenGLContext *previous = QOpenGLContext::currentContext();
    QSurface *previousSurface = previous ? previous->surface() : nullptr;
    QString name;
    {
        QOffscreenSurface surface(screen);
        surface.create();
        QOpenGLContext context;
        context.setScreen(screen);
        if (surface.isValid() && context.create() && context.makeCurrent(&surface)) {
            const GLubyte *renderer = context.functions()->glGetString(GL_RENDERER);
            if (renderer)
                name = QString::fromLatin1(reinterpret_cast<const char *>(renderer));
            context.doneCurrent();
        }
    }
    if (previous && previousSurface)
        previous->makeCurrent(previousSurface);
    return name;
}

// Qt's screens: one per monitor output. Qt does not say which X screen holds
// an output, but the outputs of one X screen form one virtual desktop (they are
// each other's virtual siblings). Desktops are numbered in order of first
// appearance: with one X screen, the usual case, every display gets 0; with
// several, the numbers cover every X screen once, though Qt's primary-first
// order may number them differently from X. The probes take the union of all
// displays' renderers, which that does not change.
class SystemDisplayProvider : public DisplayProvider
{
public:
    QVector<DisplayInfo> activeDisplays(bool *ok) const override
    {
        QVector<DisplayInfo> displays;
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            // Without a GUI application there is no connection to ask.
            *ok = false;
            return displays;
        }
        const QList<QScreen *> screens = QGuiApplication::screens();
        const QScreen *primary = QGuiApplication::primaryScreen();
        const QHash<QString, XrandrOutput> outputs = QGuiApplication::platformName() == QLatin1String("xcb")
            ? queryXrandr() : QHash<QString, XrandrOutput>();
        QHash<int, QString> renderers;
        QList<QScreen *> desktopLeaders;
        for (QScreen *screen : screens) {
            int desktop = -1;
            for (int i = 0; i < desktopLeaders.size() && desktop < 0; ++i)
                if (desktopLeaders.at(i)->virtualSiblings().contains(screen))
                    desktop = i;
            if (desktop < 0) {
                desktop = desktopLeaders.size();
                desktopLeaders.append(screen);
            }
            DisplayInfo info;
            info.id = quint32(displays.size());
            info.glScreen = desktop;
            info.name = screen->name();
            info.geometry = screen->geometry();
            info.availableGeometry = screen->availableGeometry();
            info.primary = screen == primary;
            info.currentMode.width = screen->size().width();
            info.currentMode.height = screen->size().height();
            info.currentMode.refreshRate = screen->refreshRate();

            const auto output = outputs.constFind(info.name);
            QByteArray edid;
            if (output != outputs.constEnd()) {
                if (output->mode.width > 0)
                    info.currentMode = output->mode;
                edid = output->edid;
            }
            info.productName = edidProductName(edid);
            if (info.productName.isEmpty())
                info.productName = screen->model();

            const DrmConnectorInfo connector = findDrmConnector(edid, QStringLiteral("/sys/class/drm"));
            info.slotPath = connector.slotPath;
            info.cardId = connector.cardId;
            info.vendorId = connector.vendorId;
            info.deviceId = connector.deviceId;

            if (!renderers.contains(desktop))
                renderers.insert(desktop, rendererName(screen));
            info.rendererName = renderers.value(desktop);
            displays.append(info);
        }
        *ok = true;
        return displays;
    }
};

const DisplayProvider *g_provider = nullptr;

const DisplayProvider &currentProvider()
{
    static const SystemDisplayProvider system;
    return g_provider ? *g_provider : system;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// A sysfs id file holds a hexadecimal number such as "0x10de".
quint32 readHexId(const QString &path)
{
    bool ok = false;
    const quint32 value = QString::fromLatin1(readFile(path)).trimmed().toUInt(&ok, 16);
    return ok ? value : 0;
}

void describeCard(const QString &cardDir, DrmConnectorInfo *info)
{
    const QString device = QFileInfo(cardDir + QStringLiteral("/device")).canonicalFilePath();
    if (device.isEmpty())
        return;
    info->cardId = QFileInfo(device).fileName();
    info->vendorId = readHexId(device + QStringLiteral("/vendor"));
    info->deviceId = readHexId(device + QStringLiteral("/device"));
}

// The base block identifies the monitor (maker, product, serial number); the
// extension blocks that follow may be missing from one of the two copies.
bool sameEdid(const QByteArray &a, const QByteArray &b)
{
    const int base = 128;
    if (a.size() < base || b.size() < base)
        return false;
    return a.left(base) == b.left(base);
}

} // namespace

QVector<DisplayInfo> activeDisplays(bool *ok)
{
    bool found = false;
    QVector<DisplayInfo> displays = currentProvider().activeDisplays(&found);
    if (ok)
        *ok = found;
    return displays;
}

void setDisplayProvider(const DisplayProvider *provider)
{
    g_provider = provider;
}

DisplayWatcher::DisplayWatcher(QObject *parent) : QObject(parent)
{
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!application)
        return;
    connect(application, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        watch(screen);
        Q_EMIT displaysChanged();
    });
    connect(application, &QGuiApplication::screenRemoved, this, &DisplayWatcher::displaysChanged);
    connect(application, &QGuiApplication::primaryScreenChanged, this, &DisplayWatcher::displaysChanged);
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens)
        watch(screen);
}

void DisplayWatcher::watch(QScreen *screen)
{
    connect(screen, &QScreen::geometryChanged, this, &DisplayWatcher::displaysChanged);
}

DrmConnectorInfo findDrmConnector(const QByteArray &edid, const QString &drmRoot)
{
    DrmConnectorInfo info;
    const QDir root(drmRoot);
    if (!root.exists())
        return info;
    static const QRegularExpression cardName(QStringLiteral("^card[0-9]+$"));
    static const QRegularExpression connectorName(QStringLiteral("^(card[0-9]+)-.+$"));
    const QStringList entries = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);

    for (const QString &entry : entries) {
        const QRegularExpressionMatch match = connectorName.match(entry);
        if (!match.hasMatch())
            continue;
        if (!sameEdid(edid, readFile(root.filePath(entry + QStringLiteral("/edid")))))
            continue;
        info.slotPath = QFileInfo(root.filePath(entry)).canonicalFilePath();
        if (info.slotPath.isEmpty())
            info.slotPath = root.filePath(entry);
        describeCard(root.filePath(match.captured(1)), &info);
        return info;
    }

    QStringList cards;
    for (const QString &entry : entries)
        if (cardName.match(entry).hasMatch())
            cards.append(entry);
    if (cards.size() == 1)
        describeCard(root.filePath(cards.first()), &info);
    return info;
}

QString edidProductName(const QByteArray &edid)
{
    // Four 18-byte descriptors follow the timing data; a display descriptor
    // starts with two zero bytes, its tag is the fourth byte and its text fills
    // the last 13, ended by a line feed and padded with blanks.
    const int firstDescriptor = 54;
    const int descriptorSize = 18;
    const char monitorNameTag = char(0xFC);
    if (edid.size() < 128)
        return QString();
    for (int i = 0; i < 4; ++i) {
        const int at = firstDescriptor + i * descriptorSize;
        if (edid.at(at) != 0 || edid.at(at + 1) != 0 || edid.at(at + 3) != monitorNameTag)
            continue;
        QByteArray text = edid.mid(at + 5, 13);
        const int end = text.indexOf('\n');
        if (end >= 0)
            text.truncate(end);
        return QString::fromLatin1(text).trimmed();
    }
    return QString();
}
