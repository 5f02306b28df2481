/*
 * Turns text from the card and from child programs into plain values, and works out the names,
 * labels and sizes an export uses. Numbers that cannot be read become 0 instead of an error, so a
 * damaged description shows up as a stream without a size or rate. parseProbeOutput fills the
 * MovieStreamInfo that hasUsableStream judges and miniKorTargetStreamInfo scales, while fileNameOf
 * and baseNameOf supply the base of the card names. Nothing read in one call is kept for the next,
 * except in the structures the caller passes in.
 */
#include "export/minikorformats.h"

#include <QtCore/QByteArray>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QVector>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <tuple>

namespace {

// The bytes before the first zero byte, as Latin-1 text.
QString latin1UpToZero(const QByteArray &bytes)
{
    const int zero = bytes.indexOf('\0');
    return QString::fromLatin1(zero < 0 ? bytes : bytes.left(zero));
}

// A decimal integer, 0 when the text is not one.
int toIntOrZero(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

// Truncates toward zero, saturating where an int cannot hold the value.
int truncated(float value)
{
    // Only NaN differs from itself. It is caught first because converting it to int is undefined.
    if (!(value == value))
        return 0;
    // As a float this constant is 2147483648, so whatever passes both checks fits an int and the
    // cast below is defined.
    if (value >= 2147483647.0f)
        return INT_MAX;
    if (value <= -2147483648.0f)
        return INT_MIN;
    return int(value);
}

} // namespace

bool MovieStreamInfo::operator==(const MovieStreamInfo &other) const
{
    // Subtracted in 64 bits because two int counts can lie further apart than an int holds. Counts
    // of 250 and 255 match, 250 and 256 do not. The relation is not transitive (250 matches 255
    // and 255 matches 260, but 250 does not match 260), so it cannot serve for grouping or
    // hashing.
    return codec == other.codec && width == other.width && height == other.height && fps == other.fps
        && std::abs(qint64(frameCount) - qint64(other.frameCount)) < 6;
}

bool MovieStreamInfo::hasUsableStream() const
{
    return width > 0 && height > 0 && std::isfinite(fps) && fps > 0.0f;
}

QString fileNameOf(const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

QString baseNameOf(const QString &path)
{
    QStringList parts = fileNameOf(path).split(QLatin1Char('.'), Qt::SkipEmptyParts);
    // A name with a single part keeps it: "README" stays as it is, and ".mov" gives "mov".
    if (parts.size() > 1)
        parts.removeLast();
    return parts.join(QString());
}

QStringList miniKorCardNames(const QVector<MiniKorMedium> &media)
{
    QStringList names;
    QSet<QString> taken;
    for (const MiniKorMedium &medium : media) {
        QString base = baseNameOf(medium.fileName);
        if (base.isEmpty())
            base = QStringLiteral("media");
        const QString suffix = medium.movie ? QStringLiteral(".mov") : QStringLiteral(".png");
        QString name = base + suffix;
        // The suffix takes part in the comparison, so take.mov and take.png can stand side by
        // side. Numbered names are checked too: after take_2.mp4 and take.mp4, a second take.mp4
        // finds take_2.mov held and becomes take_3.mov.
        for (int n = 2; taken.contains(name.toLower()); ++n)
            name = base + QLatin1Char('_') + QString::number(n) + suffix;
        taken.insert(name.toLower());
        names.append(name);
    }
    return names;
}

QStringList distinctMediaLabels(const QStringList &paths)
{
    QVector<QStringList> parts;
    parts.reserve(paths.size());
    for (const QString &path : paths)
        parts.append(path.split(QLatin1Char('/'), Qt::SkipEmptyParts));
    const auto tail = [](const QStringList &p, int count) { return p.mid(std::max(0, int(p.size()) - count)); };
    QStringList labels;
    for (int i = 0; i < parts.size(); ++i) {
        int count = 1;
        // One pass over the others is enough: count only grows, and ends that differ still differ
        // when widened. Equal paths are passed over because no width could tell them apart.
        for (int j = 0; j < parts.size(); ++j) {
            if (j == i || parts[j] == parts[i])
                continue;
            // Widened until this path's end differs from the other's.
            while (count < parts[i].size() && tail(parts[j], count) == tail(parts[i], count))
                ++count;
        }
        labels.append(tail(parts[i], count).join(QLatin1Char('/')));
    }
    return labels;
}

QHash<QString, QString> parseCardSources(const QByteArray &bytes)
{
    QHash<QString, QString> sources;
    for (const QByteArray &line : bytes.split('\n')) {
        // No tab gives -1 and an empty name gives 0; the empty piece after the final newline drops
        // out here as well. Further tabs stay part of the source text.
        const int tab = line.indexOf('\t');
        if (tab <= 0)
            continue;
        // By length: a byte array's conversion would stop at a zero byte and
        // could leave a name that is empty.
        const QString name = QString::fromUtf8(line.constData(), tab);
        if (name.contains(QLatin1Char('/')))
            continue;
        sources.insert(name, QString::fromUtf8(line.constData() + tab + 1, line.size() - tab - 1));
    }
    return sources;
}

QByteArray formatCardSources(const QHash<QString, QString> &sources)
{
    // A QHash has no fixed order, so sorting is what makes equal contents give equal bytes.
    // parseCardSources reads the same entries back as long as names are not empty and hold no tab,
    // newline or "/", and sources hold no newline.
    QStringList names = sources.keys();
    names.sort();
    QByteArray bytes;
    for (const QString &name : qAsConst(names))
        bytes += name.toUtf8() + '\t' + sources.value(name).toUtf8() + '\n';
    return bytes;
}

bool parseMiniKorInfo(const QByteArray &bytes, MiniKorDeviceInfo *info)
{
    bool marked = false;
    const QList<QByteArray> lines = bytes.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (i == lines.size() - 1 && line.isEmpty())
            break;
        // A card written on another system may end its lines with "\r\n".
        if (line.endsWith('\r'))
            line.chop(1);
        // Empty fields are kept, so first() exists even for an empty line. "model A B" gives "A",
        // and two spaces after the key give an empty value.
        const QStringList fields = QString::fromUtf8(line).split(QLatin1Char(' '));
        const QString &key = fields.first();
        const QString value = fields.size() > 1 ? fields.at(1) : QString();
        if (key == QLatin1String("MiniKor"))
            marked = true;
        else if (key == QLatin1String("model"))
            info->model = value;
        else if (key == QLatin1String("version"))
            info->version = value;
        else if (key == QLatin1String("build"))
            info->build = value;
    }
    // Worked out from info after the loop, so a text without a version line uses the version info
    // held before. Missing parts count as 0: "0.3" gives 0, 3 and 0.
    const QStringList numbers = info->version.split(QLatin1Char('.'));
    info->number.major = numbers.size() > 0 ? toIntOrZero(numbers.at(0)) : 0;
    info->number.minor = numbers.size() > 1 ? toIntOrZero(numbers.at(1)) : 0;
    info->number.patch = numbers.size() > 2 ? toIntOrZero(numbers.at(2)) : 0;
    info->number.build = toIntOrZero(info->build);
    return marked;
}

MiniKorVersionCheck checkMiniKorVersion(const MiniKorVersion &card, const MiniKorVersion &supported)
{
    // Tuples compare from major down to patch. A low build decides before a newer release is
    // looked at: against 0.3.1 build 5277, 0.4.0 build 5000 is OutDated, 0.4.0 build 5300 is
    // MoreRecent and 0.3.2 build 5300 is Accepted.
    const auto release = [](const MiniKorVersion &v) { return std::make_tuple(v.major, v.minor, v.patch); };
    if (release(card) < release(supported) || card.build < supported.build)
        return MiniKorVersionCheck::OutDated;
    if (card.major > supported.major || (card.major == supported.major && card.minor > supported.minor))
        return MiniKorVersionCheck::MoreRecent;
    return MiniKorVersionCheck::Accepted;
}

bool parseProbeOutput(const QByteArray &bytes, MovieStreamInfo *info, bool *supported)
{
    const QStringList lines = latin1UpToZero(bytes).split(QLatin1Char('\n'));
    if (lines.size() < 2)
        return false;
    static const QRegularExpression sizePattern(QStringLiteral("^(?<width>\\d+)x(?<height>\\d+)$"));
    for (const QString &line : lines) {
        // "Stream #0:0: Video: h264 (High), yuv420p, 1920x1080, 25 fps" gives the codec "h264",
        // 1920 x 1080 and 25. The size is searched for behind the codec, and commas come off each
        // word first because the pattern must match the whole word.
        QStringList t = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const int n = t.size();
        if (n < 4 || t[0] != QLatin1String("Stream") || t[2] != QLatin1String("Video:"))
            continue;
        info->codec = t[3];
        int i = 4;
        for (; i < n; ++i) {
            t[i].remove(QLatin1Char(','));
            const QRegularExpressionMatch match = sizePattern.match(t[i]);
            if (match.hasMatch()) {
                info->width = toIntOrZero(match.captured(QStringLiteral("width")));
                info->height = toIntOrZero(match.captured(QStringLiteral("height")));
                break;
            }
        }
        if (i >= n)
            continue;
        for (int j = i; j < n; ++j) {
            t[j].remove(QLatin1Char(','));
            if (t[j].contains(QLatin1String("fps"))) {
                bool ok = false;
                // The size word at i holds no "fps", so j is past i here: t[j - 1] exists and has
                // already lost its comma.
                const float fps = t[j - 1].toFloat(&ok);
                info->fps = ok ? fps : 0.0f;
                break;
            }
        }
    }
    const bool decodable = info->codec != QLatin1String("none");
    // Output that ends in a newline leaves an empty last piece, so the count is the second to
    // last: "250\n" splits into "250" and "".
    if (decodable)
        info->frameCount = toIntOrZero(lines.at(lines.size() - 2).trimmed());
    // A stream without a size or a frame rate gives no transcoded size.
    *supported = decodable && info->hasUsableStream();
    return true;
}

int parseEncoderProgress(const QByteArray &bytes)
{
    const QStringList parts = latin1UpToZero(bytes).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 2 || parts.at(0) != QLatin1String("frame="))
        return -1;
    return toIntOrZero(parts.at(1));
}

MovieStreamInfo miniKorTargetStreamInfo(const MovieStreamInfo &source, int limitWidth, int limitHeight)
{
    // Frame rate and frame count stay those of the source, even when the size becomes 0 x 0.
    MovieStreamInfo result = source;
    result.codec = QStringLiteral("h264");
    if (!source.hasUsableStream() || limitWidth <= 0 || limitHeight <= 0) {
        result.width = 0;
        result.height = 0;
        return result;
    }
    // Single precision throughout, truncating toward zero, as the player's
    // own sizes were worked out.
    const float r = float(source.width) / float(source.height);
    const float rl = float(limitWidth) / float(limitHeight);
    int w;
    int h;
    // The side that meets the limit first is fixed and the other follows from the source's shape.
    // For 640 x 480 in 1280 x 720, r is about 1.33 and rl about 1.78, so h stays 480 and w becomes
    // 640.
    if (r >= rl) {
        w = std::min(limitWidth, source.width);
        h = truncated(float(w) / r);
    } else {
        h = std::min(limitHeight, source.height);
        w = truncated(float(h) * r);
    }
    constexpr int kMaxPixelRate = 1920 * 1080 * 25;
    const auto pixelRate = [&](int width, int height) {
        // The product is formed in 64 bits, and truncated saturates, so a huge rate stays above
        // the limit instead of overflowing.
        return truncated(float(qint64(width) * qint64(height)) * source.fps);
    };
    int p = pixelRate(w, h);
    if (p > kMaxPixelRate) {
        // 1920 x 1080 at 50 fps within a limit of that size has a rate of 103680000, above
        // 51840000. The rate fits from width 1358 down, but the loop runs on to 1280 x 720, the
        // first size with both sides multiples of 10. When no size qualifies it ends at width 0.
        do {
            --w;
            h = truncated(float(w) / r);
            p = pixelRate(w, h);
        } while (w > 0 && (p > kMaxPixelRate || w % 10 != 0 || h % 10 != 0));
    }
    w = std::max(w, 0);
    h = std::max(h, 0);
    result.width = w + (w % 2);
    result.height = h + (h % 2);
    return result;
}
