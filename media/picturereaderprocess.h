#pragma once

#include <QtCore/QString>

#include <memory>

class KorBitmap;

// Decodes a still picture in the picture reader, a child process of the
// program (korvalite-picture-reader, beside the program), so that a damaged
// file which crashes, hangs or exhausts memory inside FreeImage costs that
// process and a refusal, never the show. The child is bounded in memory and
// CPU time by its own limits and killed once past the wall-clock limit here,
// which is also the longest the calling thread waits.
namespace PictureReaderProcess {

// The child's address space, in megabytes: an 8192 x 8192 float RGBA picture
// and its conversion fit, a header that declares gigabytes does not.
constexpr int MemoryLimitMb = 3072;
constexpr int CpuLimitSeconds = 5;
// The longest a decode may take before the child is killed.
constexpr int WallLimitMs = 5000;

struct Picture
{
    std::unique_ptr<KorBitmap> bitmap;   // row 0 at the top
    QString description;                 // the library's name of the format
};

// The decoded picture, or a null bitmap and a log line naming the file and
// the reason (no reader, crash, time limit, refusal). Any thread.
Picture read(const QString &path, bool toBgra8);

// The reader executable that read() runs; empty when none is found.
QString readerPath();

} // namespace PictureReaderProcess
