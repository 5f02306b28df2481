// Any bytes as a request through the TCP server's request handling, without
// a socket: the stop test and the callback's copy of the request. The first
// byte chooses whether the next bytes become the stop message first.
#include "engine3d/net/tcpserver.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

size_t g_total = 0;

void onRequest(gxl3d::SocketCore *, gxl3d::Socket *, const char *data, size_t size, void *)
{
    // The copy ends with a terminator the callback may rely on.
    if (size == 0 || data[size - 1] != 0)
        std::abort();
    g_total += std::strlen(data);
}

void writeSeeds(const std::string &folder)
{
    const char *seeds[] = {"\x00STOP_GXL3D_TCP_SERVER\n", "\x00GET / HTTP/1.0\r\n\r\n", "\x01STOP\x00STOP"};
    const size_t sizes[] = {23, 19, 10};
    for (int i = 0; i < 3; ++i) {
        if (FILE *f = std::fopen((folder + "/seed" + std::to_string(i)).c_str(), "wb")) {
            std::fwrite(seeds[i], 1, sizes[i], f);
            std::fclose(f);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (const char *seeds = std::getenv("KORVALITE_FUZZ_WRITE_SEEDS")) {
        writeSeeds(seeds);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    gxl3d::TcpServer server;
    server.set_request_callback(onRequest, nullptr);
    const char *bytes = reinterpret_cast<const char *>(data + 1);
    size_t length = size - 1;
    if (data[0] & 1) {
        // A stop message from the input, up to its first zero byte.
        const size_t n = strnlen(bytes, length);
        const std::string message(bytes, n);
        server.set_stop_message(message.c_str());
        bytes += n < length ? n + 1 : n;
        length -= n < length ? n + 1 : n;
    }
    const bool stops = server.handle_request(nullptr, bytes, length);
    // The stop test reads the request as text of at most its own length.
    const size_t stopLength = std::strlen(server.get_stop_message());
    const std::string request(bytes, strnlen(bytes, length));
    const bool expected = request.compare(0, stopLength, server.get_stop_message()) == 0 && request.size() >= stopLength;
    if (stops != expected)
        std::abort();
    return 0;
}
