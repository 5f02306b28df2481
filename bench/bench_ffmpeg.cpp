// The FFmpeg movie player decoding 1080p H.264 clips as fast as it can show
// frames, against two references in turns within the same run:
//  - in process: the same clips decoded in this process by libavformat and
//    libavcodec alone, one thread per clip reading, sending and taking the
//    pictures, each decoder with the player's thread count and type (the
//    default: frame threads for H.264), the decoder's own picture buffers and
//    the player's pixel conversion (none for the planar hand-over, packed
//    4:2:2 otherwise). What the player adds to decoding shows against it.
//  - the ffmpeg tool: one process per clip with the same number of decoder
//    threads, decoding to nowhere (-f null), its rate taken over the span
//    of all the processes, from the first one's start of decoding to the
//    last one's end.
// All three rates are those of one clip over the span in which all the clips
// decoded; "*_cores" is the CPU time of the run over that span.
// Beside them, the in-process reference shown in step ("lockstep"): the same
// threads, each decoding at most kLockstepDepth pictures past the one shown,
// while this thread shows picture n of every clip before picture n + 1 of
// any, as a render tick shows the movies of a show. Against the free
// reference ("lockstep_vs_inprocess") it tells what showing in step costs
// by itself, without the player.
// Compare the ratios ("ratio_inprocess", "ratio_tool": the medians over the
// rounds of player frames per second / reference frames per second), not the
// times; each row is labelled with its clip's matrix (BT.601, BT.709);
// "load" is the one-minute load average when the run ended. The CPU seconds
// a frame costs ("*_cpu_ms": process CPU time per frame of one clip) tell
// where a gap to the tool comes from. The clips are made by the benchmark
// with ffmpeg (libx264) in a temporary folder: tagged BT.601 and tagged
// BT.709 (the HD cameras' and editors' matrix), whose pictures are handed
// over as decoded with a planar hand-over (the planar programs draw either
// matrix); without one BT.601 pictures become packed 4:2:2 and BT.709 ones
// BGRA, as the in-process reference then does too.
//
// convertPictures: what the conversion of one 1080p picture to BGRA costs
// with the player's setting for sources that carry a colour sample for every
// pixel (full chroma interpolation, accurate rounding) against the fast
// bilinear setting alone, in turns: for a 4:4:4 source, where the player uses
// it, and for 4:2:0, where it keeps the fast path.
//
// Four clips on saturated cores: pin the run to three cores, so that the
// decoders' threads (four a clip) outnumber them, e.g.
//   taskset -c 0-2 bench_ffmpeg --benchmark_filter='playClips/4/'
//
// Needs no display.
#include "bench/benchstats.h"
#include "core/installable.h"
#include "media/bitmap/bitmaptotexture.h"
#include "media/bitmap/korbitmap.h"
#include "media/ffmpeg/ffmpegplayer.h"

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kFps = 30;
constexpr int kSeconds = 10;
constexpr int kFrames = kFps * kSeconds;
// How far past the picture shown a clip of the reference shown in step
// decodes: the player's worker is asked for two frames ahead and reads a few
// more ahead of that.
constexpr int kLockstepDepth = 8;

QTemporaryDir *g_dir = nullptr;

// The clips: 4:2:0 tagged BT.601 or BT.709, and 10-bit 4:4:4.
enum Clip { Bt601Clip = 0, Bt709Clip = 1, FullChromaClip = 2 };

QString clipPath(int clip)
{
    static const char *const names[] = {"clip1080p_bt601.mp4", "clip1080p_bt709.mp4", "clip1080p_444.mp4"};
    return g_dir->filePath(names[clip]);
}

bool makeClip(int clip)
{
    QStringList arguments{"-v", "error", "-y", "-f", "lavfi", "-i",
                          QString("testsrc2=s=1920x1080:r=%1:d=%2").arg(kFps).arg(kSeconds), "-c:v", "libx264",
                          "-preset", "veryfast"};
    if (clip == Bt601Clip)
        arguments << QStringList{"-pix_fmt", "yuv420p", "-colorspace", "smpte170m", "-color_primaries", "smpte170m",
                                 "-color_trc", "smpte170m", "-color_range", "tv"};
    else if (clip == Bt709Clip)
        arguments << QStringList{"-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709",
                                 "-color_trc", "bt709", "-color_range", "tv"};
    else
        arguments << QStringList{"-pix_fmt", "yuv444p10le", "-colorspace", "bt709", "-t", "1"};
    QProcess process;
    process.start("ffmpeg", arguments << clipPath(clip));
    return process.waitForFinished(600000) && process.exitCode() == 0;
}

// A reference's rate: frames per second of one clip, the CPU seconds one
// frame of one clip cost, and the cores all the clips kept busy together
// (CPU seconds over the span of the run).
struct Rate
{
    double fps = 0;
    double cpuPerFrame = 0;
    double cores = 0;
};

// The seconds one of the tool's "bench:" figures gives ("utime=1.2s").
double toolFigure(const QByteArray &output, const char *name)
{
    const int at = output.lastIndexOf(name);
    if (at < 0)
        return -1;
    return output.mid(at + int(std::strlen(name))).split('s').first().toDouble();
}

// Decodes the clip count times at once with the tool; frames per second of one
// clip over the span of all the processes' decoding, from the start of the
// first to the end of the last, as the player's and the in-process rates are
// taken. A process tells when its decoding ended by printing its "bench:"
// line, stamped on the steady clock as it arrives; the decoding began the
// time it reports (-benchmark's rtime: without starting the process and
// probing the file, as the player's rate is without opening) before that.
Rate toolRate(int clip, int threads, int count)
{
    struct Run
    {
        std::unique_ptr<QProcess> process;
        QByteArray output;
        double end = -1; // steady seconds when the "bench:" line came
    };
    std::vector<Run> runs(std::size_t(std::max(count, 0)));
    QEventLoop loop;
    int running = count;
    const auto now = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    const auto oneLess = [&running, &loop] {
        if (--running == 0)
            loop.quit();
    };
    for (Run &run : runs) {
        run.process.reset(new QProcess);
        QProcess *process = run.process.get();
        Run *r = &run;
        QObject::connect(process, &QProcess::readyReadStandardError, &loop, [r, process, now] {
            r->output += process->readAllStandardError();
            if (r->end >= 0)
                return;
            const int at = r->output.lastIndexOf("rtime=");
            if (at >= 0 && r->output.indexOf('\n', at) > at)
                r->end = now();
        });
        QObject::connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop, oneLess);
        QObject::connect(process, &QProcess::errorOccurred, &loop, [oneLess](QProcess::ProcessError error) {
            // A process that never started sends no finished().
            if (error == QProcess::FailedToStart)
                oneLess();
        });
        process->start("ffmpeg", {"-nostdin", "-benchmark", "-threads", QString::number(threads), "-i",
                                  clipPath(clip), "-f", "null", "-"});
    }
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    if (running > 0)
        loop.exec();

    double first = 0;
    double last = 0;
    double cpu = 0;
    for (Run &run : runs) {
        run.output += run.process->readAllStandardError();
        const double seconds = toolFigure(run.output, "rtime=");
        if (!(seconds > 0) || run.end < 0)
            return Rate();
        const double start = run.end - seconds;
        first = &run == &runs.front() ? start : std::min(first, start);
        last = &run == &runs.front() ? run.end : std::max(last, run.end);
        cpu += std::max(0.0, toolFigure(run.output, "utime=")) + std::max(0.0, toolFigure(run.output, "stime="));
    }
    if (runs.empty() || !(last > first))
        return Rate();
    Rate rate;
    rate.fps = kFrames / (last - first);
    rate.cpuPerFrame = cpu / count / kFrames;
    rate.cores = cpu / (last - first);
    return rate;
}

// One clip of the in-process reference: its file and decoder, opened before
// the clock starts, as the player's are.
struct ReferenceClip
{
    AVFormatContext *format = nullptr;
    AVCodecContext *decoder = nullptr;
    SwsContext *scaler = nullptr;
    int stream = -1;
    std::atomic<int> frames{0};
    // Shown in step: the pictures shown so far; -1 decodes freely.
    std::atomic<int> shown{-1};

    ~ReferenceClip()
    {
        sws_freeContext(scaler);
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
    }

    bool open(int clip, int threads, bool planar)
    {
        if (avformat_open_input(&format, clipPath(clip).toUtf8().constData(), nullptr, nullptr) < 0
            || avformat_find_stream_info(format, nullptr) < 0)
            return false;
        const AVCodec *codec = nullptr;
        stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (stream < 0 || !codec || !(decoder = avcodec_alloc_context3(codec))
            || avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar) < 0)
            return false;
        decoder->pkt_timebase = format->streams[stream]->time_base;
        // The player's choice: the count it got, the default thread type.
        decoder->thread_count = threads;
        if (avcodec_open2(decoder, codec, nullptr) < 0)
            return false;
        // The player's conversion: none for 4:2:0 with a planar hand-over
        // (the GPU draws the matrix); without one BT.601 pictures to packed
        // 4:2:2 and BT.709 ones to BGRA with their matrix. 4:4:4 to BGRA.
        const bool toBgra = clip == FullChromaClip || (clip == Bt709Clip && !planar);
        if (toBgra || (clip == Bt601Clip && !planar)) {
            targetFormat = toBgra ? AV_PIX_FMT_BGRA : AV_PIX_FMT_UYVY422;
            scaler = sws_getContext(decoder->width, decoder->height, decoder->pix_fmt, decoder->width,
                                    decoder->height, targetFormat, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
            if (!scaler)
                return false;
            if (toBgra)
                sws_setColorspaceDetails(scaler, sws_getCoefficients(SWS_CS_ITU709), 0,
                                         sws_getCoefficients(SWS_CS_DEFAULT), 0, 0, 1 << 16, 1 << 16);
        }
        return true;
    }

    AVPixelFormat targetFormat = AV_PIX_FMT_NONE;

    // Reads, decodes (and converts) every picture, as the tool does.
    void decode()
    {
        AVPacket *packet = av_packet_alloc();
        AVFrame *frame = av_frame_alloc();
        const int rowBytes = (decoder->width * (targetFormat == AV_PIX_FMT_BGRA ? 4 : 2) + 31) & ~31;
        std::vector<std::uint8_t> converted(scaler ? std::size_t(rowBytes) * std::size_t(decoder->height) : 0);
        const auto take = [&] {
            while (avcodec_receive_frame(decoder, frame) >= 0) {
                if (scaler) {
                    std::uint8_t *destination[4] = {converted.data(), nullptr, nullptr, nullptr};
                    int destinationStride[4] = {rowBytes, 0, 0, 0};
                    sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, destination, destinationStride);
                }
                ++frames;
                av_frame_unref(frame);
                // Shown in step, a decoder waits as the player's worker does
                // once it is as far ahead as it goes.
                while (shown.load() >= 0 && frames.load() - shown.load() >= kLockstepDepth)
                    std::this_thread::yield();
            }
        };
        while (packet && frame && av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream && avcodec_send_packet(decoder, packet) >= 0)
                take();
            av_packet_unref(packet);
        }
        if (avcodec_send_packet(decoder, nullptr) >= 0)
            take();
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
};

// The clip decoded count times at once in this process, a thread per clip;
// frames per second of one clip, from the start of all to the end of the last
// (the player's clips advance together). Active thread type: FF_THREAD_FRAME
// or FF_THREAD_SLICE.
Rate inProcessRate(int clip, int threads, int count, bool planar, int &activeThreadType, bool lockstep = false)
{
    std::vector<std::unique_ptr<ReferenceClip>> clips;
    for (int i = 0; i < count; ++i) {
        clips.emplace_back(new ReferenceClip);
        if (!clips.back()->open(clip, threads, planar))
            return Rate();
        if (lockstep)
            clips.back()->shown.store(0);
    }
    activeThreadType = clips.front()->decoder->active_thread_type;
    const double cpuStart = benchstats::clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double seconds = benchstats::secondsOf([&clips, lockstep] {
        std::vector<std::thread> threadsOfClips;
        for (auto &clip : clips)
            threadsOfClips.emplace_back([&clip] { clip->decode(); });
        if (lockstep) {
            for (int frame = 0; frame < kFrames; ++frame) {
                for (auto &clip : clips) {
                    while (clip->frames.load() <= frame)
                        std::this_thread::yield();
                    clip->shown.store(frame + 1);
                }
            }
        }
        for (std::thread &thread : threadsOfClips)
            thread.join();
    });
    const double cpu = benchstats::clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
    for (auto &clip : clips) {
        if (clip->frames.load() != kFrames)
            return Rate();
    }
    Rate rate;
    rate.fps = kFrames / seconds;
    rate.cpuPerFrame = cpu / count / kFrames;
    rate.cores = cpu / seconds;
    return rate;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The installed handler decides whether 4:2:0 frames are handed over as they
// are (as the OpenGL handler does) or converted to packed 4:2:2.
class Handler : public BitmapToTextureHandler
{
public:
    explicit Handler(bool planar) : m_planar(planar) {}
    bool supportsPlanarYuv() override { return m_planar; }
    using BitmapToTextureHandler::createConvertor;
    BitmapToTextureConvertor *createConvertor(int) override { return nullptr; }
    std::vector<int> acceptedPixelFormats() override { return {}; }

private:
    bool m_planar;
};

// Shows every frame of each player in turn, as render ticks would when they
// come faster than decoding, posting two frames ahead for the worker. A tick
// may show the previous frame while the next is not decoded yet; the step
// repeats until each player shows exactly the frame for the time, so the rate
// is that of frames decoded and handed out. Frames per second of one player.
double playerFramesPerSecond(std::vector<std::unique_ptr<FFMPEGPlayer>> &players)
{
    QElapsedTimer timer;
    timer.start();
    for (int frame = 0; frame < kFrames; ++frame) {
        const double t = (frame + 0.5) / kFps;
        const double frameStart = double(frame) / kFps;
        for (auto &player : players) {
            while (true) {
                player->showFrameAt(t);
                player->requestSeek(t, t + 2.0 / kFps);
                if (std::fabs(player->currentMediaTime() - frameStart) < 0.25 / kFps)
                    break;
                std::this_thread::yield();
            }
            KorBitmap *bitmap = player->currentBitmap();
            benchmark::DoNotOptimize(bitmap);
        }
    }
    return kFrames / (double(timer.nsecsElapsed()) / 1e9);
}

// Opens count players, shows every frame of each, closes them; frames per
// second of one player and the CPU seconds a frame of one clip cost (the
// whole process: the decoders, the workers and the showing). Threads: those
// of the player's video decoder.
Rate playerRun(int clip, int count, int &threads, FFMPEGPlayer::Statistics &statistics)
{
    std::vector<std::unique_ptr<FFMPEGPlayer>> players;
    for (int i = 0; i < count; ++i) {
        players.emplace_back(new FFMPEGPlayer(clipPath(clip).toStdString()));
        if (!players.back()->start() || !players.back()->acquire())
            return Rate();
    }
    threads = players.front()->decoderThreadCount();
    const double cpuStart = benchstats::clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
    Rate rate;
    rate.fps = playerFramesPerSecond(players);
    const double cpu = benchstats::clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
    rate.cpuPerFrame = cpu / count / kFrames;
    rate.cores = rate.fps > 0 ? cpu / (kFrames / rate.fps) : 0.0;
    // Per player: more packets than frames, or any seek, is decoding done twice.
    statistics = FFMPEGPlayer::Statistics();
    for (auto &player : players) {
        const FFMPEGPlayer::Statistics one = player->statistics();
        statistics.seeks += one.seeks;
        statistics.packetsRead += one.packetsRead;
        statistics.framesStored += one.framesStored;
    }
    statistics.seeks /= std::uint64_t(count);
    statistics.packetsRead /= std::uint64_t(count);
    statistics.framesStored /= std::uint64_t(count);
    return rate;
}

// The player and the references take turns, several rounds, the order
// reversed every other round, so that all see the same machine load; the
// ratios of each round are kept and their medians reported. The machine's
// load swings between runs far more than between the turns of one round.
void playClips(benchmark::State &state)
{
    const int count = int(state.range(0));
    const bool planar = state.range(1) != 0;
    const int rounds = int(state.range(2));
    const int clip = int(state.range(3));
    Handler handler(planar);
    CFInstallable<BitmapToTextureHandler>::install(&handler);

    std::vector<double> playerRates, inProcessRates, toolRates;
    std::vector<double> playerCpu, inProcessCpu, toolCpu;
    std::vector<double> playerCores, inProcessCores, toolCores;
    std::vector<double> inProcessRatios, toolRatios, inProcessToolRatios;
    std::vector<double> lockstepRatios, lockstepInProcessRatios;
    int threads = 0;
    int threadType = 0;
    FFMPEGPlayer::Statistics statistics;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            Rate player, inProcess, lockstep, tool;
            // The player goes first in the first round: the references take
            // its thread count.
            if (round % 2) {
                tool = toolRate(clip, threads, count);
                lockstep = inProcessRate(clip, threads, count, planar, threadType, true);
                inProcess = inProcessRate(clip, threads, count, planar, threadType);
                player = playerRun(clip, count, threads, statistics);
            } else {
                player = playerRun(clip, count, threads, statistics);
                inProcess = inProcessRate(clip, threads, count, planar, threadType);
                lockstep = inProcessRate(clip, threads, count, planar, threadType, true);
                tool = toolRate(clip, threads, count);
            }
            if (!(player.fps > 0) || !(inProcess.fps > 0) || !(lockstep.fps > 0) || !(tool.fps > 0)) {
                state.SkipWithError("the clip does not play");
                CFInstallable<BitmapToTextureHandler>::install(nullptr);
                return;
            }
            playerRates.push_back(player.fps);
            inProcessRates.push_back(inProcess.fps);
            toolRates.push_back(tool.fps);
            playerCpu.push_back(player.cpuPerFrame * 1e3);
            inProcessCpu.push_back(inProcess.cpuPerFrame * 1e3);
            toolCpu.push_back(tool.cpuPerFrame * 1e3);
            playerCores.push_back(player.cores);
            inProcessCores.push_back(inProcess.cores);
            toolCores.push_back(tool.cores);
            inProcessRatios.push_back(player.fps / inProcess.fps);
            toolRatios.push_back(player.fps / tool.fps);
            inProcessToolRatios.push_back(inProcess.fps / tool.fps);
            lockstepRatios.push_back(player.fps / lockstep.fps);
            lockstepInProcessRatios.push_back(lockstep.fps / inProcess.fps);
        }
    }
    CFInstallable<BitmapToTextureHandler>::install(nullptr);

    state.SetLabel(clip == Bt601Clip ? "BT.601" : "BT.709");
    state.counters["clips"] = count;
    state.counters["threads"] = threads;
    state.counters["thread_type"] = threadType;
    state.counters["seeks"] = double(statistics.seeks);
    state.counters["packets"] = double(statistics.packetsRead);
    state.counters["stored"] = double(statistics.framesStored);
    state.counters["player_fps"] = median(playerRates);
    state.counters["inprocess_fps"] = median(inProcessRates);
    state.counters["ffmpeg_fps"] = median(toolRates);
    state.counters["player_cpu_ms"] = median(playerCpu);
    state.counters["inprocess_cpu_ms"] = median(inProcessCpu);
    state.counters["ffmpeg_cpu_ms"] = median(toolCpu);
    // Cores busy over each run's span: above the cores the run may use, a
    // rate was not taken over one interval.
    state.counters["player_cores"] = median(playerCores);
    state.counters["inprocess_cores"] = median(inProcessCores);
    state.counters["ffmpeg_cores"] = median(toolCores);
    state.counters["ratio_inprocess"] = median(inProcessRatios);
    state.counters["ratio_inprocess_min"] = *std::min_element(inProcessRatios.begin(), inProcessRatios.end());
    state.counters["ratio_inprocess_max"] = *std::max_element(inProcessRatios.begin(), inProcessRatios.end());
    state.counters["ratio_tool"] = median(toolRatios);
    state.counters["ratio_tool_min"] = *std::min_element(toolRatios.begin(), toolRatios.end());
    state.counters["ratio_tool_max"] = *std::max_element(toolRatios.begin(), toolRatios.end());
    // The reference itself against the tool: what one process costs.
    state.counters["inprocess_vs_tool"] = median(inProcessToolRatios);
    // The player against the reference shown in step, and that reference
    // against the free one: what showing in step costs without the player.
    state.counters["ratio_lockstep"] = median(lockstepRatios);
    state.counters["lockstep_vs_inprocess"] = median(lockstepInProcessRatios);
    state.counters["load"] = benchstats::loadAverage();
}
// One clip and four at once; planar 4:2:0 hand-over (1) and packed 4:2:2
// conversion (0); rounds; the BT.601 clip (0) or the BT.709 one (1).
BENCHMARK(playClips)
    ->Args({1, 1, 7, Bt601Clip})
    ->Args({1, 0, 5, Bt601Clip})
    ->Args({4, 1, 7, Bt601Clip})
    ->Args({1, 1, 5, Bt709Clip})
    ->Args({4, 1, 7, Bt709Clip})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The first picture of a clip, decoded; null when it does not decode.
AVFrame *firstPicture(int clip)
{
    AVFormatContext *format = nullptr;
    AVCodecContext *decoder = nullptr;
    AVFrame *frame = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();
    bool got = false;
    const AVCodec *codec = nullptr;
    int stream = -1;
    if (frame && packet && avformat_open_input(&format, clipPath(clip).toUtf8().constData(), nullptr, nullptr) >= 0
        && avformat_find_stream_info(format, nullptr) >= 0
        && (stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0)) >= 0 && codec
        && (decoder = avcodec_alloc_context3(codec))
        && avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar) >= 0
        && avcodec_open2(decoder, codec, nullptr) >= 0) {
        while (!got && av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream && avcodec_send_packet(decoder, packet) >= 0)
                got = avcodec_receive_frame(decoder, frame) >= 0;
            av_packet_unref(packet);
        }
        if (!got && avcodec_send_packet(decoder, nullptr) >= 0)
            got = avcodec_receive_frame(decoder, frame) >= 0;
    }
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    if (!got)
        av_frame_free(&frame);
    return frame;
}

// Seconds one conversion of the picture to BGRA takes with the flags, over
// a few conversions.
double conversionSeconds(const AVFrame &picture, int flags)
{
    constexpr int kConversions = 20;
    SwsContext *scaler =
        sws_getContext(picture.width, picture.height, AVPixelFormat(picture.format), picture.width, picture.height,
                       AV_PIX_FMT_BGRA, flags, nullptr, nullptr, nullptr);
    if (!scaler)
        return -1;
    sws_setColorspaceDetails(scaler, sws_getCoefficients(SWS_CS_ITU709), 0, sws_getCoefficients(SWS_CS_DEFAULT), 0,
                             0, 1 << 16, 1 << 16);
    const int rowBytes = (picture.width * 4 + 31) & ~31;
    std::vector<std::uint8_t> converted(std::size_t(rowBytes) * std::size_t(picture.height));
    std::uint8_t *destination[4] = {converted.data(), nullptr, nullptr, nullptr};
    int destinationStride[4] = {rowBytes, 0, 0, 0};
    const double start = benchstats::threadCpuSeconds();
    for (int i = 0; i < kConversions; ++i)
        sws_scale(scaler, picture.data, picture.linesize, 0, picture.height, destination, destinationStride);
    const double seconds = (benchstats::threadCpuSeconds() - start) / kConversions;
    sws_freeContext(scaler);
    return seconds;
}

// The player's setting for full-chroma sources against the fast one, in
// turns; CPU time of this thread, so that other threads' load counts less.
void convertPictures(benchmark::State &state)
{
    const int clip = int(state.range(0));
    const int rounds = int(state.range(1));
    AVFrame *picture = firstPicture(clip);
    if (!picture) {
        state.SkipWithError("the clip does not decode");
        return;
    }
    const int fullChroma = SWS_BICUBIC | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_ACCURATE_RND;
    std::vector<double> fast, full, ratios;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            double f = 0;
            double g = 0;
            if (round % 2) {
                g = conversionSeconds(*picture, fullChroma);
                f = conversionSeconds(*picture, SWS_FAST_BILINEAR);
            } else {
                f = conversionSeconds(*picture, SWS_FAST_BILINEAR);
                g = conversionSeconds(*picture, fullChroma);
            }
            if (!(f > 0) || !(g > 0)) {
                state.SkipWithError("no conversion");
                av_frame_free(&picture);
                return;
            }
            fast.push_back(f * 1e3);
            full.push_back(g * 1e3);
            ratios.push_back(g / f);
        }
    }
    state.counters["fast_ms"] = median(fast);
    state.counters["full_chroma_ms"] = median(full);
    // Above 1: the full-chroma setting costs that many times the fast one.
    state.counters["ratio_full_vs_fast"] = median(ratios);
    state.counters["load"] = benchstats::loadAverage();
    av_frame_free(&picture);
}
// 10-bit 4:4:4 (the player uses the full-chroma setting) and 4:2:0 (it keeps
// the fast one); rounds.
BENCHMARK(convertPictures)
    ->Args({FullChromaClip, 9})
    ->Args({Bt709Clip, 9})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    if (!dir.isValid() || !makeClip(Bt601Clip) || !makeClip(Bt709Clip) || !makeClip(FullChromaClip)) {
        std::fprintf(stderr, "bench_ffmpeg: could not make the 1080p clips with ffmpeg\n");
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
