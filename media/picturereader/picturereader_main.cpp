// The picture reader: decodes one still picture with FreeImage and writes its
// pixels to standard output. The program runs it as a child process, so that
// a damaged file which crashes, hangs or exhausts memory inside the library
// takes this process alone; the limits it sets on itself below turn a runaway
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

#include <sys/resource.h>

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

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: korvalite-picture-reader <memory MB> <CPU seconds> <bgra> <path>\n");
        return 2;
    }
    const long memoryMb = std::strtol(argv[1], nullptr, 10);
    const long cpuSeconds = std::strtol(argv[2], nullptr, 10);
    const bool toBgra8 = std::strcmp(argv[3], "1") == 0;
    // The address space limit would refuse AddressSanitizer's shadow memory.
#if !defined(__SANITIZE_ADDRESS__)
    if (memoryMb > 0)
        limit(RLIMIT_AS, rlim_t(memoryMb) * 1024 * 1024);
#endif
    if (cpuSeconds > 0)
        limit(RLIMIT_CPU, rlim_t(cpuSeconds));
    // A crash here is expected for some damaged files: no core file for it.
    limit(RLIMIT_CORE, 0);

    FreeImage_Initialise(FALSE);
    PictureDecode::Picture picture;
    std::string why;
    if (!PictureDecode::decodeFile(argv[4], toBgra8, &picture, &why)) {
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
