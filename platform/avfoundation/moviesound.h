#pragma once

#include <memory>
#include <string>
#include <vector>

// The first audio stream of a movie file, decoded with FFmpeg into
// interleaved 32-bit floats at 44100 frames a second, mono or stereo (a
// stream of more channels is mixed down to two). Read block by block from a
// seek point. Not thread-safe: one thread at a time.
class MovieSound
{
public:
    static constexpr int SampleRate = 44100;

    MovieSound();
    ~MovieSound();
    MovieSound(const MovieSound &) = delete;
    MovieSound &operator=(const MovieSound &) = delete;

    // False when the file cannot be read or has no audio stream that decodes.
    // Times count from origin seconds of the file's own clock: the movie's
    // first frame, so that sound and pictures keep the file's alignment.
    bool open(const std::string &path, double origin = 0.0);
    bool isOpen() const;
    // 1 or 2 while open, 0 otherwise.
    int channelCount() const { return m_channels; }

    // Moves to the packet at or before t seconds; the next block starts there.
    bool seek(double t);
    // The next decoded block: its start in seconds, and its frames appended to
    // samples. False at the end of the stream or when decoding stops.
    bool readBlock(double *start, std::vector<float> &samples);

private:
    struct Private;
    std::unique_ptr<Private> d;
    int m_channels = 0;
    double m_origin = 0.0;
};
