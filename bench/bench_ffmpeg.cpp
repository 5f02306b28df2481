// The FFmpeg movie player decoding a 1080p H.264 clip as fast as it can show
// frames, against the ffmpeg tool decoding the same clip with the same number
// of decoder threads to nowhere (-f null), in turns within the same run.
// Compare the ratio ("ratio" counter: the median over the rounds of player
// frames per second / tool frames per second), not the times. The clip is made by the benchmark with ffmpeg (libx264) in a
// temporary folder. Needs no display.
#include "core/installable.h"
#include "media/bitmap/bitmaptotexture.h"
#include "media/bitmap/korbitmap.h"
#include "media/ffmpeg/ffmpegplayer.h"

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kFps = 30;
constexpr int kSeconds = 10;
constexpr int kFrames = kFps * kSeconds;

QTemporaryDir *g_dir = nullptr;

QString clipPath()
{
    return g_dir->filePath("clip1080p.mp4");
}

bool makeClip()
{
    QProcess process;
    process.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                             QString("testsrc2=s=1920x1080:r=%1:d=%2").arg(kFps).arg(kSeconds), "-c:v", "libx264",
                             "-preset", "veryfast", "-pix_fmt", "yuv420p", clipPath()});
    return process.waitForFinished(600000) && process.exitCode() == 0;
}

// Decodes the clip count times at once with the tool; frames per second of one
// process, from the decoding time each reports (-benchmark: without starting
// the process and probing the file, as the player's rate is without opening).
double toolFramesPerSecond(int threads, int count)
{
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int i = 0; i < count; ++i) {
        processes.emplace_back(new QProcess);
        processes.back()->start("ffmpeg", {"-nostdin", "-benchmark", "-threads", QString::number(threads), "-i",
                                           clipPath(), "-f", "null", "-"});
    }
    double sum = 0;
    int measured = 0;
    for (auto &process : processes) {
        process->waitForFinished(600000);
        const QByteArray output = process->readAllStandardError() + process->readAllStandardOutput();
        const int at = output.lastIndexOf("rtime=");
        if (at < 0)
            continue;
        const double seconds = output.mid(at + 6).split('s').first().toDouble();
        if (seconds > 0) {
            sum += kFrames / seconds;
            ++measured;
        }
    }
    return measured > 0 ? sum / measured : 0;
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
// second of one player. Threads: those of the player's video decoder.
double playerRun(int count, int &threads, FFMPEGPlayer::Statistics &statistics)
{
    std::vector<std::unique_ptr<FFMPEGPlayer>> players;
    for (int i = 0; i < count; ++i) {
        players.emplace_back(new FFMPEGPlayer(clipPath().toStdString()));
        if (!players.back()->start() || !players.back()->acquire())
            return 0;
    }
    threads = players.front()->decoderThreadCount();
    const double rate = playerFramesPerSecond(players);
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

// The player and the tool take turns, several rounds, the tool first every
// other round, so that both see the same machine load; the ratio of each
// round's pair is kept and the median reported. The machine's load swings
// between runs far more than between two turns of one round.
void playClips(benchmark::State &state)
{
    const int count = int(state.range(0));
    const bool planar = state.range(1) != 0;
    const int rounds = int(state.range(2));
    Handler handler(planar);
    CFInstallable<BitmapToTextureHandler>::install(&handler);

    std::vector<double> playerRates;
    std::vector<double> toolRates;
    std::vector<double> ratios;
    int threads = 0;
    FFMPEGPlayer::Statistics statistics;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            double player = 0;
            double tool = 0;
            if (round % 2) {
                tool = toolFramesPerSecond(threads, count);
                player = playerRun(count, threads, statistics);
            } else {
                player = playerRun(count, threads, statistics);
                tool = toolFramesPerSecond(threads, count);
            }
            if (!(player > 0) || !(tool > 0)) {
                state.SkipWithError("the clip does not play");
                CFInstallable<BitmapToTextureHandler>::install(nullptr);
                return;
            }
            playerRates.push_back(player);
            toolRates.push_back(tool);
            ratios.push_back(player / tool);
        }
    }
    CFInstallable<BitmapToTextureHandler>::install(nullptr);

    state.counters["clips"] = count;
    state.counters["threads"] = threads;
    state.counters["seeks"] = double(statistics.seeks);
    state.counters["packets"] = double(statistics.packetsRead);
    state.counters["stored"] = double(statistics.framesStored);
    state.counters["player_fps"] = median(playerRates);
    state.counters["ffmpeg_fps"] = median(toolRates);
    state.counters["ratio"] = median(ratios);
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
}
// One clip and four at once; planar 4:2:0 hand-over (1) and packed 4:2:2
// conversion (0); rounds of player and tool.
BENCHMARK(playClips)
    ->Args({1, 1, 7})
    ->Args({1, 0, 5})
    ->Args({4, 1, 7})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    if (!dir.isValid() || !makeClip()) {
        std::fprintf(stderr, "bench_ffmpeg: could not make the 1080p clip with ffmpeg\n");
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
