#pragma once

#include <memory>
#include <string>

// Publishes frames to other programs of this machine: a frame file named after
// a fresh UUID in the directory's folder (SyphonServerDirectory::folder), held
// under an exclusive flock for the server's life, so that the directory can
// tell a live server from the file a killed one left behind.
//
// Rows are stored bottom-up, as glReadPixels gives them. Main thread (the GL
// calls need the drawing context current).
class SyphonServer
{
public:
    // Creates the file; isValid() says whether that worked (a log line when not).
    SyphonServer(const std::string &name, const std::string &appName);
    // Deletes the file.
    ~SyphonServer();
    SyphonServer(const SyphonServer &) = delete;
    SyphonServer &operator=(const SyphonServer &) = delete;

    bool isValid() const;
    const std::string &uuid() const;
    const std::string &name() const;
    std::string filePath() const;
    // Some client polled within the last second and its process lives.
    bool hasClients() const;
    // Frames published so far.
    unsigned long long frameCount() const;

    // Binds a framebuffer of that size (24-bit depth, 8-bit stencil) to draw
    // the next frame into; false (logged) when it cannot be made.
    bool bindToDrawFrameOfSize(int width, int height);
    // Unbinds it and publishes what was drawn.
    void unbindAndPublish();
    // The texture of the framebuffer, 0 before the first bind.
    unsigned newFrameImage() const;

    // Publishes BGRA rows, bottom row first, stride bytes apart; false
    // (logged) for a frame the file cannot take.
    bool publishFrame(const void *pixels, int width, int height, int stride);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
