// An output view of 1920 x 1080 drawing its frame three ways, in one run:
// not publishing, publishing with no client listening, and publishing to one
// client of this process (multisampled draw, resolve, read-back into the
// shared frame, draw-back). The three alternate over several rounds; prints
// the median time per frame of each, the two ratios against the plain view
// and the machine's load; targets: one client at most 1.5, no client at most
// 1.05. Needs a display (xvfb-run -s "-screen 0 1920x1080x24").
//
// Beside the wall time, the CPU time of a frame in each way: on the view's
// own thread (the program, Qt and the GL calls it makes) and on all the
// process's other threads, which with Mesa's software rasteriser are the
// rasteriser's. What publishing adds to each tells whose the extra time is.
#include "bench/benchstats.h"
#include "editor/glwidget.h"
#include "editor/graphicsscene.h"
#include "editor/graphicsview.h"
#include "editor/syphonpublishhelper.h"
#include "platform/syphon/syphonclient.h"
#include "platform/syphon/syphondirectory.h"
#include "platform/syphon/syphonserver.h"

#include <QtCore/QElapsedTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsRectItem>

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

const int Frames = 30;
const int Rounds = 5;

struct View {
    GraphicsScene scene;
    std::unique_ptr<GraphicsView> view;
    GLWidget *gl = nullptr;
    bool exposed = false;

    View()
    {
        scene.setStageRect(0, 0, 1920, 1080);
        scene.setBackgroundBrush(QBrush(Qt::darkBlue));
        for (int i = 0; i < 40; ++i)
            scene.addRect(QRectF(i * 45, i * 25, 200, 120), QPen(Qt::white), QBrush(QColor::fromHsv(i * 9, 200, 220)));
        view = std::make_unique<GraphicsView>(&scene, nullptr);
        view->setObjectName(QStringLiteral("Bench Projector"));
        gl = new GLWidget(QGLFormat(), nullptr, nullptr);
        view->setViewport(gl);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setGeometry(0, 0, 1920, 1080);
        view->show();
        exposed = QTest::qWaitForWindowExposed(view.get());
    }

    struct Frame {
        double ms = 0.0;
        double threadCpuMs = 0.0;
        double otherCpuMs = 0.0;
    };

    Frame timeFrames()
    {
        // Warm up: the server, the frame buffers and the textures are made.
        for (int i = 0; i < 3; ++i)
            drawFrame();
        const double threadBefore = benchstats::threadCpuSeconds();
        const double processBefore = benchstats::clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < Frames; ++i)
            drawFrame();
        Frame frame;
        frame.ms = timer.nsecsElapsed() / 1e6 / Frames;
        const double thread = benchstats::threadCpuSeconds() - threadBefore;
        const double process = benchstats::clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - processBefore;
        frame.threadCpuMs = 1000.0 * thread / Frames;
        frame.otherCpuMs = 1000.0 * (process - thread) / Frames;
        return frame;
    }

    void drawFrame()
    {
        view->setShouldPaint(true);
        view->viewport()->repaint();
        gl->makeCurrent();
        glFinish();
    }
};

SyphonServerDescription describe(const SyphonServer *server)
{
    SyphonServerDirectory directory;
    directory.refresh();
    for (const SyphonServerDescription &found : directory.servers())
        if (found.uuid == server->uuid())
            return found;
    return SyphonServerDescription();
}

} // namespace

using benchstats::median;

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    View shown;
    if (!shown.exposed) {
        std::printf("the view was not shown: no display?\n");
        return 1;
    }

    struct Way {
        std::vector<double> ms, threadCpuMs, otherCpuMs;
        void add(const View::Frame &frame)
        {
            ms.push_back(frame.ms);
            threadCpuMs.push_back(frame.threadCpuMs);
            otherCpuMs.push_back(frame.otherCpuMs);
        }
    };
    Way plain, noClient, oneClient;
    unsigned long long published = 0;
    int samples = 0;
    for (int round = 0; round < Rounds; ++round) {
        shown.view->setSyphonPublishing(false);
        plain.add(shown.timeFrames());

        shown.view->setSyphonPublishing(true);
        noClient.add(shown.timeFrames());

        SyphonPublishHelper *helper = shown.view->syphonPublishHelper();
        if (!helper || !helper->server()) {
            std::printf("no server was made\n");
            return 1;
        }
        const unsigned long long before = helper->server()->frameCount();
        {
            SyphonClient client(describe(helper->server()), nullptr);
            oneClient.add(shown.timeFrames());
        }
        published += helper->server()->frameCount() - before;
        samples = helper->samples();
    }

    const double plainMs = median(plain.ms);
    const double noClientMs = median(noClient.ms);
    const double oneClientMs = median(oneClient.ms);
    std::printf("1920x1080 output view, %d rounds of %d frames each way, medians; load average %s\n", Rounds, Frames,
        loadAverage().c_str());
    std::printf("  not publishing        %8.3f ms/frame\n", plainMs);
    std::printf("  publishing, no client %8.3f ms/frame  ratio %.3f (target <= 1.05)\n", noClientMs,
        noClientMs / plainMs);
    std::printf("  publishing, 1 client  %8.3f ms/frame  ratio %.3f (target <= 1.5), %llu frames published, %d samples\n",
        oneClientMs, oneClientMs / plainMs, published, samples);
    std::printf("CPU a frame, view's thread / the other threads (the rasteriser's):\n");
    const auto printCpu = [](const char *way, const Way &w) {
        std::printf("  %-21s %8.3f / %8.3f ms\n", way, median(w.threadCpuMs), median(w.otherCpuMs));
    };
    printCpu("not publishing", plain);
    printCpu("publishing, no client", noClient);
    printCpu("publishing, 1 client", oneClient);
    return 0;
}
