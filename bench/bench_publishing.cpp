// An output view of 1920 x 1080 drawing its frame three ways, in one run:
// not publishing, publishing with no client listening, and publishing to one
// client of this process (multisampled draw, resolve, read-back into the
// shared frame, draw-back). The three alternate over several rounds; prints
// the median time per frame of each, the two ratios against the plain view
// and the machine's load; targets: one client at most 1.5, no client at most
// 1.05. Needs a display (xvfb-run -s "-screen 0 1920x1080x24").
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
        QTest::qWaitForWindowExposed(view.get());
    }

    double msPerFrame()
    {
        // Warm up: the server, the frame buffers and the textures are made.
        for (int i = 0; i < 3; ++i)
            drawFrame();
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < Frames; ++i)
            drawFrame();
        return timer.nsecsElapsed() / 1e6 / Frames;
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
    if (!shown.view->isVisible()) {
        std::printf("the view was not shown: no display?\n");
        return 1;
    }

    std::vector<double> plain, noClient, oneClient;
    unsigned long long published = 0;
    int samples = 0;
    for (int round = 0; round < Rounds; ++round) {
        shown.view->setSyphonPublishing(false);
        plain.push_back(shown.msPerFrame());

        shown.view->setSyphonPublishing(true);
        noClient.push_back(shown.msPerFrame());

        SyphonPublishHelper *helper = shown.view->syphonPublishHelper();
        if (!helper || !helper->server()) {
            std::printf("no server was made\n");
            return 1;
        }
        const unsigned long long before = helper->server()->frameCount();
        {
            SyphonClient client(describe(helper->server()), nullptr);
            oneClient.push_back(shown.msPerFrame());
        }
        published += helper->server()->frameCount() - before;
        samples = helper->samples();
    }

    const double plainMs = median(plain);
    const double noClientMs = median(noClient);
    const double oneClientMs = median(oneClient);
    std::printf("1920x1080 output view, %d rounds of %d frames each way, medians; load average %s\n", Rounds, Frames,
        loadAverage().c_str());
    std::printf("  not publishing        %8.3f ms/frame\n", plainMs);
    std::printf("  publishing, no client %8.3f ms/frame  ratio %.3f (target <= 1.05)\n", noClientMs,
        noClientMs / plainMs);
    std::printf("  publishing, 1 client  %8.3f ms/frame  ratio %.3f (target <= 1.5), %llu frames published, %d samples\n",
        oneClientMs, oneClientMs / plainMs, published, samples);
    return 0;
}
