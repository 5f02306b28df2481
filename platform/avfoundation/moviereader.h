#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class HapDecoderFrame;

// One movie file read with FFmpeg: its video track's description, and its
// frames in decoding order, either as BGRA pictures or, for Hap movies, as
// the DXT blocks of each packet. Not thread-safe: one thread at a time.
class MovieReader
{
public:
    struct VideoTrack {
        int width = 0;
        int height = 0;
        // The sample aspect ratio: the width over the height of one pixel
        // as shown; 0:1 when the file does not say.
        int pixelAspectNumerator = 0;
        int pixelAspectDenominator = 1;
        double nominalFrameRate = 0.0;
        // The codec as a four-character code ('avc1', 'Hap1', …), most
        // significant byte first.
        std::uint32_t mediaSubType = 0;
        bool hap = false;
    };

    struct Picture {
        double time = 0.0;  // seconds
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> bgra;  // width * 4 bytes per row, top row first
        std::shared_ptr<const HapDecoderFrame> hap;  // for Hap movies, instead
    };

    MovieReader();
    ~MovieReader();
    MovieReader(const MovieReader &) = delete;
    MovieReader &operator=(const MovieReader &) = delete;

    // Opens the file and its last video track; false with the reason in
    // error() when it has none or FFmpeg cannot read it.
    bool open(const std::string &path);
    void close();
    bool isOpen() const;

    bool hasVideoTrack() const;
    const VideoTrack &videoTrack() const { return m_track; }
    // Seconds; 0 when unknown.
    double duration() const { return m_duration; }
    // Where the first frame lies on the file's own clock, in seconds. Picture
    // times count from there: MPEG-TS and camcorder files start their time
    // stamps well above 0, and a movie's time starts at its first frame.
    double startTime() const { return m_startTime; }

    // With hapOutput, Hap packets become DXT frames; without it a Hap movie
    // gives no picture at all (the DXT path is the only one it has). Other
    // movies are decoded to BGRA either way.
    void setHapOutput(bool on) { m_hapOutput = on; }

    // The next picture; false at the end of the file or on an error (then
    // error() says which; a damaged Hap packet is reported and skipped, the
    // call returning true with an empty picture).
    bool readPicture(Picture &picture);
    // Moves to the key frame at or before t seconds, so that the next picture
    // decodes whole. Demuxers that seek by time stamp alone (MPEG-TS) may land
    // between key frames: the search then starts earlier, stepping back
    // further each time, and at the worst from the start of the file.
    bool seek(double t);

    const std::string &error() const { return m_error; }

    // Every raw packet of the video track, for the parser's tests and fuzz seeds.
    bool readPacket(std::vector<std::uint8_t> &data, double *time);

private:
    struct Private;
    std::unique_ptr<Private> d;
    VideoTrack m_track;
    double m_duration = 0.0;
    double m_startTime = 0.0;
    bool m_hapOutput = true;
    std::string m_error;
};
