// A second program that publishes numbered frames until "quit" arrives on its
// standard input (or it is killed): syphon_publisher <name> <app> <width>
// <height> [frames]. Prints the server's UUID once the server exists, and
// "frame <n>" after each frame while at most [frames] are published.

#include "platform/syphon/syphonserver.h"
#include "tests/platform/syphon/framepattern.h"

#include <QtCore/QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 5)
        return 2;
    const int width = std::atoi(argv[3]);
    const int height = std::atoi(argv[4]);
    const long limit = argc > 5 ? std::atol(argv[5]) : -1;
    SyphonServer server(argv[1], argv[2]);
    if (!server.isValid())
        return 1;
    std::printf("%s\n", server.uuid().c_str());
    std::fflush(stdout);

    std::atomic<bool> quit{false};
    std::thread input([&quit] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line == "quit")
                break;
        }
        quit = true;
    });
    input.detach();

    std::vector<std::uint8_t> pixels;
    for (std::uint32_t n = 1; !quit; ++n) {
        if (limit < 0 || long(n) <= limit) {
            FramePattern::fill(pixels, width, height, n);
            server.publishFrame(pixels.data(), width, height, width * 4);
            std::printf("frame %u\n", n);
            std::fflush(stdout);
        }
        // Paces a publisher like a 200 Hz source; the test never waits on it.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}
