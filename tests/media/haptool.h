#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>

// Hap clips made by the ffmpeg tool at test time, and the tool's own decode.
namespace HapTool {

inline bool run(const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.start("ffmpeg", QStringList{"-v", "error", "-nostdin", "-y"} + arguments);
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        qWarning("ffmpeg failed: %s", process.readAllStandardError().constData());
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

// A moving test pattern of width by height at rate, seconds long, as Hap of
// the format ("hap", "hap_alpha", "hap_q") and compressor ("snappy", "none").
inline bool makeClip(const QString &path, const QString &format, const QString &compressor, int chunks, int width,
                     int height, double seconds, int rate = 10)
{
    const QString source = QString("testsrc2=size=%1x%2:rate=%3").arg(width).arg(height).arg(rate);
    QStringList arguments{"-f", "lavfi", "-i", source};
    if (format == "hap_alpha") {
        // Alpha that varies across the picture.
        arguments << "-vf" << "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='X*255/W'";
    }
    arguments << "-t" << QString::number(seconds) << "-c:v" << "hap" << "-format" << format << "-compressor"
              << compressor << "-chunks" << QString::number(chunks) << path;
    return run(arguments);
}

// Every frame decoded to RGBA by the tool, concatenated.
inline QByteArray decodeRgba(const QString &path)
{
    QByteArray raw;
    if (!run({"-i", path, "-map", "0:v:0", "-fps_mode", "passthrough", "-pix_fmt", "rgba", "-f", "rawvideo", "-"}, &raw))
        return QByteArray();
    return raw;
}

} // namespace HapTool
