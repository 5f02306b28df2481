// The media panel taking 2,000 media into its list, then one selection
// refresh (the last media made current and its page filled), against a plain
// QListWidget given 2,000 texts and made current on its last row. Each round
// builds a fresh project and panel (not timed), then times the panel and the
// reference one after the other, the order swapped every round, so that a
// machine whose load drifts slows both alike. Prints the median times, the
// median of the per-round ratios (the figure to compare; the aim is 5 or
// less) and the machine's load. Needs a display (xvfb-run).
#include "bench/benchstats.h"
#include "document/document.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "media/visualsource.h"
#include "ui/media/mediawidget.h"

#include <QtCore/QFile>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListWidget>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int Media = 2000;
constexpr int Rounds = 9;

// A still picture that is already there: no file is read.
class StillSource : public VisualSource
{
public:
    explicit StillSource(const std::string &name) : VisualSource(name, "/bench/" + name + ".png", Image, "Bench")
    {
        widthAttribute()->setValue(64);
        heightAttribute()->setValue(48);
    }
    int outputKind() const override { return GlTextureOutput; }
    KorBitmap *currentBitmap() override { return nullptr; }
    KorBitmap *snapshot(int, int) override { return nullptr; }
    std::int64_t memorySize() const override { return 0; }

protected:
    void updateFrame(const boost::posix_time::ptime &) override {}
};

using benchstats::median;

template <typename Work>
double millisecondsOf(Work &&work)
{
    return 1e3 * benchstats::secondsOf(work);
}

QString machineLoad()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readLine()).section(QLatin1Char(' '), 0, 2);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    std::vector<std::shared_ptr<MediaSource>> sources;
    QStringList texts;
    for (int i = 0; i < Media; ++i) {
        const std::string name = "still" + std::to_string(i);
        sources.push_back(std::make_shared<StillSource>(name));
        texts << QString::fromStdString(name);
    }

    std::vector<double> panelTimes;
    std::vector<double> listTimes;
    std::vector<double> ratios;
    int refreshed = 0;
    for (int round = 0; round < Rounds; ++round) {
        Document document;
        MediaWidget panel(&document, nullptr);
        panel.resize(270, 900);
        panel.show();
        QListWidget list;
        list.resize(270, 900);
        list.show();
        if (!QTest::qWaitForWindowExposed(&panel) || !QTest::qWaitForWindowExposed(&list)) {
            std::printf("the windows were not shown: no display?\n");
            return 1;
        }

        KVVisual *last = nullptr;
        const auto addMedia = [&] {
            MediaModel *model = document.mediaModel();
            for (const std::shared_ptr<MediaSource> &source : sources) {
                last = new KVVisual(source);
                model->addVisual(last);
            }
            panel.activateVisual(last->id());
            QCoreApplication::processEvents();
        };
        const auto addTexts = [&] {
            for (const QString &text : qAsConst(texts))
                list.addItem(text);
            list.setCurrentRow(list.count() - 1);
            QCoreApplication::processEvents();
        };
        double panelMs = 0.0;
        double listMs = 0.0;
        if (round % 2 == 0) {
            panelMs = millisecondsOf(addMedia);
            listMs = millisecondsOf(addTexts);
        } else {
            listMs = millisecondsOf(addTexts);
            panelMs = millisecondsOf(addMedia);
        }
        if (panel.currentVisual() == last && panel.imageWidthLabel->text() == QStringLiteral("64"))
            ++refreshed;
        panelTimes.push_back(panelMs);
        listTimes.push_back(listMs);
        ratios.push_back(listMs > 0.0 ? panelMs / listMs : 0.0);
    }

    std::printf("%d media added and one selection refresh (median of %d rounds, load %s)\n", Media, Rounds,
        qPrintable(machineLoad()));
    std::printf("  media panel:         %8.2f ms\n", median(panelTimes));
    std::printf("  plain QListWidget:   %8.2f ms\n", median(listTimes));
    std::printf("  ratio:               %8.2f (aim: 5 or less)\n", median(ratios));
    if (refreshed != Rounds) {
        std::printf("  the panel did not show the last media in %d rounds\n", Rounds - refreshed);
        return 1;
    }
    return 0;
}
