#pragma once

#include "media/bitmap/korbitmap.h"
#include "media/ffmpeg/ffmpegaudiotrack.h"
#include "media/movieplayer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct AVCodec;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;
class FFMPEGVideoTrack;
class KorFFBitmap;
struct FFMPEGFramePools;

// A movie file played through FFmpeg. The timeline of SimpleMoviePlayer picks
// the media time; showFrameAt finds the frame for it in the frame list or
// decodes it. A worker thread per active movie decodes ahead to the time each
// render tick (or the audio pull) posts, so that the main thread usually finds
// its next frame decoded. The first decodable audio stream becomes an audio
// track.
//
// Time inside the player is stream microseconds: a time stamp of the file
// rescaled to microseconds, signed 64-bit, -1 for none. Media time (seconds)
// counts from the video start offset, the smallest video frame time seen.
//
// The file must stay as it was opened: the demuxer reads the packets where
// the file's index said they were. Once its size, modification time or inode
// differ (a copy over it, a file saved again), nothing more is decoded from it:
// the frames buffered stay on show and the next frame update takes the source
// offline, for the media library to open the file again. A message of the
// video decoder (damaged data) is logged once per player and text, not once
// per packet.
//
// Threads: the life cycle, the timeline and showFrameAt run on the main
// thread; decoding runs on the main thread, the worker or the audio output
// thread, always under the player mutex. The frame list and the audio tracks
// have mutexes of their own, taken inside the player mutex, never around it.
class FFMPEGPlayer : public SimpleMoviePlayer, public FFAudioTrackOwner
{
public:
    // The decode times of one stream of the file, -1 until known. Written
    // under the player mutex, read without it by the eviction rule and the
    // audio tracks.
    struct StreamTimes
    {
        std::atomic<std::int64_t> startOffset{-1};    // smallest time decoded
        std::atomic<std::int64_t> decodedUpTo{-1};    // time of the last frame or block decoded
        // Time of the last packet read; for video at least the end of the
        // last picture stored (reordered pictures end past their packets).
        std::atomic<std::int64_t> lastPacketTime{-1};
        std::atomic<std::int64_t> streamEnd{-1};      // highest decodedUpTo at the end of the file
    };

    // What the decoding did so far, for tests and measurements. Any thread.
    struct Statistics
    {
        std::uint64_t seeks = 0;        // seeks made by decodeAt
        std::uint64_t packetsRead = 0;  // packets read while decoding (not while scanning)
        std::uint64_t framesStored = 0; // video frames added to the frame list
        // Movie time in seconds of the last packet read, -1 before any: the
        // decoder's frame threads read ahead of the frame shown, as many
        // frames as it has threads.
        double readUpTo = -1.0;
        // The video decoder's picture pool: pictures it keeps (lent or free),
        // the most it may keep (what the frame list and the decoder hold at
        // once), their bytes, and pictures made past the limit (freed when
        // released); all 0 while no picture was asked for.
        std::uint64_t pooledPictures = 0;
        std::uint64_t pictureLimit = 0;
        std::uint64_t pooledBytes = 0;
        std::uint64_t extraPictures = 0;
        // Bytes of picture blocks mapped anew for the decoder; blocks left
        // by stopped movies of the same picture size are taken first.
        std::uint64_t mappedBlockBytes = 0;
    };

    explicit FFMPEGPlayer(const std::string &path);
    ~FFMPEGPlayer() override;

    // Bytes buffered by the frame list and the audio tracks.
    std::int64_t memorySize() const override;
    int outputKind() const override;
    // The bitmap of the frame nearest to the one shown last; null while none is
    // buffered. Owned by the player; valid until the next main-thread call.
    KorBitmap *currentBitmap() override;
    double currentMediaTime() const override;
    double fps() const override;

    void applyAttributes() override;
    void onAttributesChanged(const std::vector<std::string> &keys) override;

    void onSeek(double position) override;
    void showFrameAt(double t) override;
    // Posts ahead (capped at the duration) for the worker; any thread.
    void requestSeek(double position, double ahead) override;

    int audioTrackCount() const override;
    AudioTrack *audioTrackAt(int index) const override;

    // Decoding, any thread; both take the player mutex. decodeAt decodes one
    // new frame (oneFrame) or up to media time t, seeking for backward jumps,
    // jumps of more than 2 s ahead of the last packet and intra-only codecs
    // without audio. False when the decoder is not ready or an error stopped it.
    bool decodeAt(double t, bool oneFrame);
    // Decodes towards media time t for an audio track when the stream can have
    // audio there; false outside the stream's known range.
    bool decodeAudioAt(int streamIndex, double t) override;

    // What the audio tracks need of the player.
    MediaWithTimeline &audioTimeline() override;
    std::int64_t audioTimeOrigin() const override;
    void requestSeekFromAudio(double position, double ahead) override;
    double audioLookAheadFps() const override;

    // The eviction rule for a buffered frame [start, end): frames more than 5 s
    // from the shown one go; playing forward the stretch between the last
    // decode target and the last packet read stays, playing backward the
    // stretch decoded backwards stays; everything else may go. Any thread.
    // Virtual so that tests of the frame list can give the rule fixed inputs.
    // The player's own rule keeps besides, playing forward, the frame of the
    // last decode target and the frames after the shown one up to it (when
    // the target is no further ahead than the worker reads): the next frames
    // shown, whatever the budget.
    virtual bool canEvict(std::int64_t start, std::int64_t end) const;
    static bool canEvict(std::int64_t start, std::int64_t end, std::int64_t shownStart,
                         std::int64_t lastDecodeTarget, std::int64_t videoLastPacketTime, double speed);

    // A time stamp in a stream's time base as stream microseconds. 64-bit all
    // through: time bases with large numerators (slow time-lapse clips) do
    // not overflow.
    static std::int64_t toMicroseconds(std::int64_t timestamp, int timeBaseNum, int timeBaseDen);

    std::int64_t videoStartOffset() const { return m_videoStartOffset.load(); }
    std::int64_t frameDuration() const { return m_frameDuration.load(); }
    std::int64_t lastShownFrameStart() const { return m_lastShownFrameStart.load(); }
    std::int64_t lastDecodeTarget() const { return m_lastDecodeTarget.load(); }
    int videoStreamIndex() const { return m_videoStreamIndex; }
    // Null for an index that is no stream of the open file.
    StreamTimes *streamTimes(int streamIndex) const;
    FFMPEGVideoTrack *videoTrack() const { return m_videoTrack.get(); }
    // The open file, for the audio tracks made while opening; null when closed.
    AVFormatContext *formatContext() const { return m_formatContext; }
    std::recursive_mutex &playerMutex() const { return m_mutex; }
    // Threads the video decoder runs with while active (chosen by FFmpeg for
    // the machine); 0 while inactive.
    int decoderThreadCount() const;
    Statistics statistics() const;
    // Bytes of picture blocks that stopped movies left mapped for the next
    // ones (bounded; unmapped once unused for a while). Any thread.
    static std::uint64_t keptPictureBytes();
    // The file differs from the one opened (or is gone); decoding stopped.
    // Any thread.
    bool fileChanged() const { return m_fileChanged.load(); }

protected:
    bool open() override;
    bool activate() override;
    void deactivate() override;
    void close() override;
    void updateFrame(const boost::posix_time::ptime &now) override;

private:
    bool openFile();
    bool setupConversion();
    // Width and height of the frames handed out: the decoded size, turned.
    int shownWidth() const;
    int shownHeight() const;
    double scanDuration();
    void resetDecoding();
    void setFormatDetails();
    bool decodeNextPacket();
    // Places the demuxer on a video key frame shown at or before target
    // (stream microseconds), or at the start of the file; packets read to
    // find it are queued for decoding. False when neither worked.
    bool seekToKeyFrameBefore(std::int64_t target, bool allowDecodingOn);
    // Reads from the seek point up to the first video key frame; true when
    // one came shown at or before target, with the packets from it queued.
    bool queueFromKeyFrameBefore(std::int64_t target);
    // Back to the first packet of the file: by time, else by byte position
    // (raw streams that cannot seek by time).
    bool rewind();
    void clearQueuedPackets();
    // Takes every picture the decoder has ready; false when it reported an
    // error instead of the next one.
    bool receiveVideoFrames(std::int64_t packetTime);
    // Intra-only streams: every picture decodes by itself, so the decoding
    // may start at the last picture stamped at or before target, wherever the
    // demuxer's seek or rewind left the reading (AVI lands on the picture
    // after the one asked). Reads on from the queued packets, drops the
    // pictures before that one and queues it and what was read after it.
    void skipToLastPictureBefore(std::int64_t target);
    bool storeVideoFrame(std::int64_t t, std::int64_t duration);
    // The frame stored at t is the picture skipToLastPictureBefore chose:
    // its end is where the next packet read was stamped.
    void endChosenPicture(std::int64_t t);
    void endOfFile();
    // A fresh decoder context for the video stream; a negative FFmpeg error.
    int openVideoCodec();
    void closeVideoCodec();
    void freeDecodeFrame();
    void stopWorker();
    void workerLoop();
    void wakeWorker();
    // The player mutex for showFrameAt, counted in m_showWaiting while it
    // waits for it.
    std::unique_lock<std::recursive_mutex> lockForShow();
    // Called by the worker before it takes the player mutex: lets a waiting
    // showFrameAt have it first (for a few milliseconds at most).
    void yieldToShow();
    // Decodes one frame beyond the last time the worker served, while
    // playing forward; false when there was nothing to do.
    bool readAhead();
    // Frames readAhead decodes beyond the last time the worker served, for
    // the budget and picture size. Any thread.
    int readAheadFrameCount() const;
    bool isIntraOnly() const;
    FFAudioTrack *firstEnabledAudioTrack() const;
    std::int64_t packetStreamTime(const AVPacket &packet) const;
    // False once the file is no longer the one opened (then for good). Reads
    // the file's state at most every kFileCheckInterval unless forced (after
    // a decoding or reading error). Any thread.
    bool fileUnchanged(bool force);

    // What identifies the file's contents: a copy over it changes its size
    // or time, a file saved anew and renamed over it its inode.
    struct FileIdentity
    {
        bool exists = false;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modifiedSeconds = 0;
        std::int64_t modifiedNanoseconds = 0;
        bool operator==(const FileIdentity &other) const;
    };
    static FileIdentity identityOf(const std::string &path);

    mutable std::recursive_mutex m_mutex;

    // Set by open, read by any thread afterwards.
    FileIdentity m_fileIdentity;
    std::atomic<bool> m_fileChanged{false};
    std::atomic<std::int64_t> m_lastFileCheck{0}; // steady clock, nanoseconds
    bool m_fileChangeReported = false;            // main thread

    // FFmpeg state, under the player mutex.
    AVFormatContext *m_formatContext = nullptr;
    AVCodecContext *m_videoCodecContext = nullptr;
    const AVCodec *m_videoDecoder = nullptr;
    int m_videoStreamIndex = -1;
    AVStream *m_videoStream = nullptr;
    AVPacket *m_packet = nullptr;
    AVFrame *m_decodeFrame = nullptr;
    SwsContext *m_scaler = nullptr;
    bool m_videoCodecOpen = false;
    // Set once the decoder was drained at the end of the file; a seek (which
    // flushes it) must come before it takes packets again.
    bool m_videoDecoderDrained = false;
    // The demuxer's read position is unrelated to the decoder (a fresh one
    // after reactivation): the next decode must seek to a key frame.
    bool m_mustSeek = false;
    // Reading from the start of the file: pictures without time stamps (raw
    // streams) are timed one frame after another from the start.
    bool m_readingFromStart = true;
    // Time given to the next video packet without stamps, -1 when unknown.
    std::int64_t m_unstampedPacketTime = -1;
    // Seeking by time failed once (raw streams): only rewinds are tried.
    bool m_cannotSeekByTime = false;
    // Byte position of the first packet of the file, -1 when unknown.
    std::int64_t m_firstPacketPosition = -1;
    // Packets read while looking for a key frame, decoded before new reads.
    std::deque<AVPacket *> m_queuedPackets;
    // The picture skipToLastPictureBefore chose and the stamp of the packet
    // after it (stream microseconds), until that picture is stored; -1 for
    // none (a next packet without a stamp, or none).
    std::int64_t m_chosenPictureStart = -1;
    std::int64_t m_chosenPictureNext = -1;

    int m_sourcePixelFormat = -1; // AVPixelFormat the conversion was set up for
    int m_conversionTarget = -1;  // AVPixelFormat pictures are converted to
    int m_bitmapFormat = 0;       // KorBitmap format of the frames handed out
    int m_width = 0;              // frame size the player accepts, fixed by open
    int m_height = 0;
    // The stream's YCbCr matrix (an SWS_CS_ value) and range, fixed by the
    // conversion set-up. The planar hand-over tells the GPU's programs the
    // matrix (m_bitmapColourMatrix, on every bitmap) and the range (its pixel
    // code); the packed 4:2:2 hand-over is drawn with BT.601, so pictures of
    // another matrix that do not go planar are converted here.
    int m_colourMatrix = 0;
    bool m_fullRange = false;
    KorColourMatrix m_bitmapColourMatrix = KorColourMatrix::BT601;
    // Clockwise quarter turns in degrees (0, 90, 180, 270) that the stream's
    // display matrix asks for, fixed by open. The frames handed out and the
    // size reported are turned; the decoder's pictures are not.
    int m_rotation = 0;
    // A turned movie's converted picture before it is turned into its bitmap.
    std::unique_ptr<KorBitmap> m_unrotated;

    std::unique_ptr<FFMPEGFramePools> m_framePools;
    std::unique_ptr<FFMPEGVideoTrack> m_videoTrack;
    std::map<int, std::unique_ptr<FFAudioTrack>> m_audioTracks;
    std::vector<StreamTimes> m_streamTimes;

    // Shared with the worker (eviction reads them) and the audio thread.
    std::atomic<std::int64_t> m_lastShownFrameStart{-1};
    std::atomic<std::int64_t> m_lastDecodeTarget{-1};
    std::atomic<std::int64_t> m_videoStartOffset{-1};
    std::atomic<std::int64_t> m_lastPacketTime{-1};
    std::atomic<std::int64_t> m_frameDuration{40000};
    std::atomic<double> m_fps{25.0}; // the "FPS" value, for the audio thread
    KorFFBitmap *m_currentBitmap = nullptr; // main thread; owned by the frame list

    std::unique_ptr<std::thread> m_worker;
    std::atomic<bool> m_abort{false};
    std::atomic<double> m_pendingSeekTime{-1.0};
    // The worker waits here while it has nothing to decode; a new request
    // or the stop wakes it at once (the flag, under the mutex, keeps a wake
    // that comes before the wait).
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    bool m_wakeRequested = false;
    // showFrameAt calls waiting for the player mutex. The worker decodes
    // ahead a frame at a time, each under the mutex, and takes it again
    // before a woken thread is scheduled; without a turn for the show the
    // main thread waited until the worker was as far ahead as it reads.
    std::atomic<int> m_showWaiting{0};
    std::atomic<double> m_readAheadFrom{-1.0}; // last time the worker served, -1 for none
    std::atomic<bool> m_newFrame{false};

    std::atomic<std::uint64_t> m_seekCount{0};
    std::atomic<std::uint64_t> m_packetsRead{0};
    std::atomic<std::uint64_t> m_framesStored{0};

    std::shared_ptr<AttributeT<int, NA_INT>> m_videoBufferSizeAttribute;
    std::shared_ptr<AttributeT<int, NA_INT>> m_audioBufferSizeAttribute;
};
