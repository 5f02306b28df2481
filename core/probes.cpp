/*
 * Queries the displays for their accelerated renderers, reads process sizes and standard folders,
 * and does small set-up work on paths, widgets and textures. The two renderer questions both start
 * from the list of distinct renderer IDs and compare them with family codes after masking. One
 * keeps its answer in a static variable; the other goes to the displays on each permitted call and
 * brackets the query with a marker in the persistent settings.
 */
#include "core/probes.h"

#include "core/log.h"
#include "platform/displays/displays.h"
#include "platform/gl/renderers.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QSpinBox>

#include <GL/gl.h>

#include <unistd.h>

namespace {

// The platform's enumeration answers for this many displays at most.
constexpr int kMaxDisplays = 32;

// A renderer ID's family: bits 8 to 19. The low byte numbers renderers within
// the family.
constexpr int kFamilyMask = 0xFFF00;
constexpr int kRadeonX1000Family = 0x21900;
constexpr int kIntelFamilies[] = {
    0x24000, // GMA 900
    0x24200, // X3100
    0x24300, // HD
    0x24400, // HD 4000
};

QString crashedCheckingRadeonKey()
{
    return QStringLiteral("crashedCheckingRadeon");
}

// -1 until asked, then 0 or 1.
int g_hasIntelRenderer = -1;

// Masking drops the renderer number: 0x24301 & 0xFFF00 gives 0x24300, which matches the HD entry.
bool isIntelFamily(int rendererId)
{
    for (int family : kIntelFamilies)
        if ((rendererId & kFamilyMask) == family)
            return true;
    return false;
}

} // namespace

QVector<int> listDisplaysAndRenderers()
{
    bool ok = false;
    QVector<DisplayInfo> displays = activeDisplays(&ok);
    if (!ok)
        qWarning("CGGetActiveDisplayList returned an error");
    if (displays.size() > kMaxDisplays)
        displays.resize(kMaxDisplays);
    qLogMsg() << "Found" << displays.size() << "displays.";

    // A set, because displays driven by one renderer can report the same ID; the order of the
    // returned list is therefore unspecified.
    QSet<int> ids;
    for (int i = 0; i < displays.size(); ++i) {
        bool answered = false;
        const QVector<RendererInfo> renderers = screenRenderers(displays.at(i).glScreen, &answered);
        // A display that gives no answer is skipped, and the others still count.
        if (!answered)
            continue;
        qLogMsg() << "Display" << i << "has" << renderers.size() << "renderers.";
        for (const RendererInfo &renderer : renderers)
            if (renderer.accelerated)
                ids.insert(int(renderer.rendererId));
    }
    qLogMsg() << "IDs found :" << ids;

    QVector<int> result;
    result.reserve(ids.size());
    for (int id : qAsConst(ids))
        result.append(id);
    return result;
}

bool hasIntelRenderer()
{
    if (g_hasIntelRenderer != -1)
        return g_hasIntelRenderer == 1;
    // Settled to 0 before the loop, which can only raise it to 1, so an empty list or no match is
    // kept as a no.
    g_hasIntelRenderer = 0;
    const QVector<int> ids = listDisplaysAndRenderers();
    for (int id : ids)
        if (isIntelFamily(id))
            g_hasIntelRenderer = 1;
    return g_hasIntelRenderer == 1;
}

void forgetIntelRendererAnswer()
{
    g_hasIntelRenderer = -1;
}

bool probeGraphicsRenderers()
{
    {
        QSettings settings;
        if (settings.value(crashedCheckingRadeonKey(), false).toBool())
            return false;
        // On disk before the probe starts: a crash inside it leaves the marker.
        settings.setValue(crashedCheckingRadeonKey(), true);
        settings.sync();
    }

    bool found = false;
    const QVector<int> ids = listDisplaysAndRenderers();
    for (int id : ids)
        if ((id & kFamilyMask) == kRadeonX1000Family)
            found = true;

    // Reached only when the query came back, whatever it found; the temporary writes its value out
    // when it is destroyed at the end of the statement.
    QSettings().setValue(crashedCheckingRadeonKey(), false);
    return found;
}

void processMemoryUsage(unsigned *resident, unsigned *virtualSize)
{
    // Sizes in pages: total program size, then resident set, then more we skip.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return;
    // simplified() trims the trailing newline and joins runs of whitespace, so splitting at one
    // space yields no empty fields between numbers. With 4096-byte pages, a second field of 600
    // gives 2457600 resident bytes.
    const QList<QByteArray> fields = statm.readAll().simplified().split(' ');
    if (fields.size() < 2)
        return;
    bool sizeOk = false;
    bool residentOk = false;
    const quint64 sizePages = fields.at(0).toULongLong(&sizeOk);
    const quint64 residentPages = fields.at(1).toULongLong(&residentOk);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (!sizeOk || !residentOk || pageSize <= 0)
        return;
    if (resident)
        *resident = unsigned(residentPages * quint64(pageSize));
    if (virtualSize)
        *virtualSize = unsigned(sizePages * quint64(pageSize));
}

QString resolveFilePath(const QString &path, const QDir &first, const QDir &second)
{
    if (path.isEmpty())
        return path;

    const QFileInfo info(path);
    if (info.exists())
        return info.absoluteFilePath();

    // For a missing clips/a.mp4 the order is first/a.mp4, first/clips/a.mp4, second/clips/a.mp4.
    // The bare file name is not tried in the second folder.
    const QString fileName = info.fileName();
    if (!fileName.isEmpty() && first.exists(fileName))
        return QDir::cleanPath(first.absoluteFilePath(fileName));
    if (first.exists(path))
        return QDir::cleanPath(first.absoluteFilePath(path));
    if (second.exists(path))
        return QDir::cleanPath(second.absoluteFilePath(path));
    return path;
}

void installWheelFilter(QObject *root, QObject *filter)
{
    if (!root)
        return;
    // Slider is the program's own widget class, which lives above this library:
    // it is recognised by name.
    if (root->inherits("Slider") || qobject_cast<QDoubleSpinBox *>(root) || qobject_cast<QSpinBox *>(root)
        || qobject_cast<QComboBox *>(root))
        root->installEventFilter(filter);
    // The children of a value widget are searched too. Widgets added under root later are not
    // covered until this runs again.
    for (QObject *child : root->children())
        installWheelFilter(child, filter);
}

QString homeLocation()
{
    // value(0) gives an empty string when the platform lists no location.
    return QStandardPaths::standardLocations(QStandardPaths::HomeLocation).value(0);
}

QString dataLocation()
{
    return QStandardPaths::standardLocations(QStandardPaths::AppDataLocation).value(0);
}

void createLinearClampedTexture(unsigned int *texture)
{
    Q_ASSERT(texture);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glGenTextures(1, texture);
    // glTexParameteri acts on the bound texture, so the binding has to come before the parameters.
    glBindTexture(GL_TEXTURE_2D, *texture);
    const GLclampf lowest = 0.0f;
    glPrioritizeTextures(1, texture, &lowest);
    // The default minifying filter needs mipmaps; with GL_LINEAR a texture that has only its base
    // level can be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}
