// The picture reader: decodes one still picture with FreeImage (a Windows
// bitmap FreeImage refuses with FFmpeg's decoder) and writes its pixels to
// standard output. The program runs it as a child process, so that a
// damaged file which crashes, hangs or exhausts memory inside a library takes
// this process alone; the limits it sets on itself below turn a runaway
// allocation into a refused one and a loop into a kill.
//
// korvalite-picture-reader <memory MB> <CPU seconds> <bgra: 0 or 1> <path>
//
// Answer on success (exit 0), native byte order: "KVPR", then the int32s
// version (1), width, height, layout (PictureDecode::Layout), bytes per row and
// the length of the format's name, the name, and the rows top first. On
// failure the exit status is 2 and one line on standard error says why.
#include "media/picturereader/picturedecode.h"

#include <FreeImage.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void limit(int resource, rlim_t value)
{
    struct rlimit bound;
    bound.rlim_cur = value;
    bound.rlim_max = value;
    setrlimit(resource, &bound);
}

bool writeAll(const void *data, std::size_t size)
{
    const char *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const std::size_t written = std::fwrite(bytes, 1, size, stdout);
        if (written == 0)
            return false;
        bytes += written;
        size -= written;
    }
    return true;
}

bool writeInt(std::int32_t value)
{
    return writeAll(&value, sizeof value);
}

// The header checks over the whole file, mapped rather than read: the decode
// checks its first megabyte only, and a TIFF's directory, an icon's picture
// may lie anywhere in it. The mapping goes before the decode, which needs the
// address space.
bool wholeFileIsSound(const char *path, FREE_IMAGE_FORMAT format, std::string *why)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *why = "the file cannot be read";
        return false;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || info.st_size < 1) {
        ::close(fd);
        *why = "the file cannot be read";
        return false;
    }
    const std::size_t size = std::size_t(info.st_size);
    void *mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED)
        return true;   // the decode's own check of the first megabyte stands
    const bool sound = PictureDecode::headerIsSound(format, static_cast<const unsigned char *>(mapped), size,
                                                    std::int64_t(size), why);
    ::munmap(mapped, size);
    return sound;
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
#define KORVALITE_READER_SANITIZED
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVALITE_READER_SANITIZED
#endif
#endif

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: korvalite-picture-reader <memory MB> <CPU seconds> <bgra> <path>\n");
        return 2;
    }
    const long memoryMb = std::strtol(argv[1], nullptr, 10);
    const long cpuSeconds = std::strtol(argv[2], nullptr, 10);
    const bool toBgra8 = std::strcmp(argv[3], "1") == 0;
    // The address space limit would refuse AddressSanitizer's shadow memory:
    // under it the sanitizer's own allocation limits bound the decode.
#if !defined(KORVALITE_READER_SANITIZED)
    if (memoryMb > 0)
        limit(RLIMIT_AS, rlim_t(memoryMb) * 1024 * 1024);
#else
    static_cast<void>(memoryMb);
#endif
    if (cpuSeconds > 0)
        limit(RLIMIT_CPU, rlim_t(cpuSeconds));
    // A crash here is expected for some damaged files: no core file for it.
    limit(RLIMIT_CORE, 0);

    FreeImage_Initialise(FALSE);
    PictureDecode::Picture picture;
    std::string why;
    // A file of no kind the library reads is told apart from a damaged one
    // by its exit code (the program's PictureReaderProcess::UnknownKindExitCode).
    const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(argv[4], 0);
    if (format == FIF_UNKNOWN) {
        std::fprintf(stderr, "unknown picture format\n");
        return 3;
    }
    if (!wholeFileIsSound(argv[4], format, &why) || !PictureDecode::decodeFile(argv[4], toBgra8, &picture, &why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 2;
    }
    const bool written = writeAll("KVPR", 4) && writeInt(1) && writeInt(picture.width) && writeInt(picture.height)
        && writeInt(picture.layout) && writeInt(picture.bytesPerRow) && writeInt(std::int32_t(picture.description.size()))
        && writeAll(picture.description.data(), picture.description.size())
        && writeAll(picture.pixels.data(), picture.pixels.size()) && std::fflush(stdout) == 0;
    if (!written) {
        std::fprintf(stderr, "the answer could not be written\n");
        return 2;
    }
    return 0;
}
