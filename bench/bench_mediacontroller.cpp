// Seek feedback of playing movies: 50 movies, each with its subtree below
// /medias, each announcing a new frame once per tick (the movie's
// currentFrameChanged, the media controller's feedback path: subtree by name,
// node by path, the "selected" twin for the current one), against handing the
// same 50 values straight to the 50 "seek" nodes. One tick of each in turn
// per round, the order swapped every round so that both see the same machine
// load; prints the median times, the median of the per-round ratios and the
// load average. Compare the ratio, not the times; nothing is asserted.
#include "bench/benchstats.h"
#include "control/controllers/mediacontroller.h"
#include "control/controllers/mediapanel.h"
#include "control/mapping/controlnode.h"
#include "core/cfvalue.h"
#include "document/document.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "media/mediasource.h"
#include "media/mediatimeline.h"

#include <QtCore/QThread>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Each tick covers this many movies, so one timed call makes 50 x 200 = 10,000 updates.
constexpr int Movies = 50;
// Odd, so 21 rounds run the signal path first and 20 the direct one.
constexpr int Rounds = 41;
constexpr int TicksPerRound = 200;

// A movie without a file: a timeline of 60 seconds.
class BenchMovieSource : public MediaSource, public MediaWithTimeline
{
public:
    BenchMovieSource() : MediaSource("clip", "/bench/clip.mov", VisualMedia, "BenchPlayer")
    {
        // The attributes are added before the duration and loop range are set. The 60 seconds
        // match the maximum given to the direct path's CFValue.
        addTimelineAttributes(*this);
        setDuration(60.0);
        setLoopRange(0.0, 60.0);
    }
    void moveTo(double seconds) { setPosition(seconds); }

    KorBitmap *thumbnail() override { return nullptr; }
    std::int64_t memorySize() const override { return 0; }
    double currentMediaTime() const override { return position(); }
    // The playback hooks stay empty, so a position changes only through moveTo() and no decoding
    // enters the timing.
    void onPlay() override {}
    void onPause() override {}
    void onSeek(double) override {}
    void onSpeedChanged(double) override {}
    void onLoopRangeChanged(double, double) override {}
    void onLoopingModeChanged(int) override {}

protected:
    bool open() override { return true; }
    bool activate() override { return true; }
    void deactivate() override {}
    void close() override {}
    void updateFrame(const boost::posix_time::ptime &) override {}
};

// One media row per movie, no headers; the last movie current.
class BenchList : public MediaList
{
public:
    QItemSelectionModel *rowSelection() override { return widget.selectionModel(); }
    MappableWidget *mappableOfRow(const QModelIndex &) override { return nullptr; }
    int visibleCount() const override { return widget.count(); }
    // Nothing is filtered or grouped here, so position and row are the same number, and -1 answers
    // one past the end.
    int rowOfVisibleIndex(int position) const override { return position < widget.count() ? position : -1; }
    int visibleIndexOfRow(int row) const override { return row < widget.count() ? row : -1; }
    // A linear scan over the ids stored in the items; an unknown id gives -1. Finding the last of
    // 50 movies takes 50 comparisons.
    int rowOfVisual(int visualId) const override
    {
        for (int row = 0; row < widget.count(); ++row) {
            if (widget.item(row)->data(Qt::UserRole).toInt() == visualId)
                return row;
        }
        return -1;
    }
    int selectedMediaIndex() const override { return widget.currentRow(); }
    // Whatever category is asked for, the answer spans the whole list: rows 0 to 49 once it is
    // filled.
    int firstMediaIndexOfCategory(int) const override { return 0; }
    int lastMediaIndexOfCategory(int) const override { return widget.count() - 1; }
    int currentMediaCategory() const override { return 2; }
    void assignRowToSurfaces(const QModelIndex &row) override { widget.setCurrentIndex(row); }

    QListWidget widget;
};

class BenchPanel : public MediaPanel
{
public:
    explicit BenchPanel(Document *document) : m_document(document) {}
    // Null while no row is current; otherwise the id stored in the item is looked up in the
    // document's model.
    KVVisual *currentVisual() const override
    {
        QListWidgetItem *item = list.widget.currentItem();
        return item ? m_document->mediaModel()->visualById(item->data(Qt::UserRole).toInt(), false) : nullptr;
    }
    MediaList *mediaList() override { return &list; }

    BenchList list;

private:
    // Not owned; the document has to outlive the panel, which the declaration order in main()
    // ensures.
    Document *m_document;
};

using benchstats::median;

template <typename Work>
double microsecondsOf(Work &&work)
{
    return 1e6 * benchstats::secondsOf(work);
}

} // namespace

int main(int argc, char **argv)
{
    // Qt chooses its platform plugin while QApplication is constructed, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    Document document;
    BenchPanel panel(&document);
    MediaController controller(&document, &panel);
    std::vector<KVVisual *> visuals;
    std::vector<std::shared_ptr<BenchMovieSource>> sources;
    std::vector<MappableControlNode *> seekNodes;
    for (int i = 0; i < Movies; ++i) {
        VisualRecord record;
        record.type = 0;
        record.name = QStringLiteral("movie %1.mov").arg(i + 1);
        record.url = QStringLiteral("/bench/movie%1.mov").arg(i + 1);
        KVVisual *visual = document.mediaModel()->addVisualFromRecord(record);
        auto source = std::make_shared<BenchMovieSource>();
        visual->setSource(source, false);
        auto *item = new QListWidgetItem(visual->name());
        // rowOfVisual() and currentVisual() both find a movie through this id.
        item->setData(Qt::UserRole, visual->id());
        item->setData(Qt::UserRole + 64, visual->category());
        // The list takes ownership of the item. It must be in the list before the next line, since
        // row(item) is -1 until then.
        panel.list.widget.addItem(item);
        controller.onMediaAdded(panel.list.widget.model()->index(panel.list.widget.row(item), 0));
        visuals.push_back(visual);
        sources.push_back(source);
        // Looked up once, outside the timing, so the direct path pays for no name or path search.
        seekNodes.push_back(document.controlNodeRegistry()->findMappableNode(
            "/medias/" + std::string(visual->name().toUtf8().constData()) + "/seek"));
    }
    panel.list.widget.setCurrentRow(Movies - 1);

    // Both paths report the same positions, stepping every tick.
    quint64 frame = 0;
    // Movies lie one frame (0.04 s) apart and wrap after 1500 frames: at frame 0 movie 49 is at
    // 1.96 s, and the highest value is 59.96 s, inside the 60 seconds.
    auto position = [&frame](int movie) { return double((frame + quint64(movie)) % 1500) / 25.0; };
    auto feedback = [&] {
        for (int tick = 0; tick < TicksPerRound; ++tick, ++frame) {
            for (int i = 0; i < Movies; ++i) {
                // The source moves before the signal, so whatever reads its position in response
                // finds the new one.
                sources[std::size_t(i)]->moveTo(position(i));
                Q_EMIT visuals[std::size_t(i)]->currentFrameChanged(frame);
            }
        }
    };
    auto direct = [&] {
        // The frame counter is shared and carries on from the other path: in round 0 the signal
        // path takes frames 0 to 199 and this one 200 to 399.
        for (int tick = 0; tick < TicksPerRound; ++tick, ++frame) {
            for (int i = 0; i < Movies; ++i) {
                // Moving the source here too puts the same cost in both paths, leaving the
                // reporting as the difference.
                sources[std::size_t(i)]->moveTo(position(i));
                seekNodes[std::size_t(i)]->setValue(CFValue(position(i), 0.0, 60.0));
            }
        }
    };

    std::vector<double> feedbackTimes;
    std::vector<double> directTimes;
    std::vector<double> ratios;
    for (int round = 0; round < Rounds; ++round) {
        double f = 0.0;
        double d = 0.0;
        if (round % 2 == 0) {
            f = microsecondsOf(feedback);
            d = microsecondsOf(direct);
        } else {
            d = microsecondsOf(direct);
            f = microsecondsOf(feedback);
        }
        // Time per tick for all 50 movies together, not per movie: a 2,000 us run counts as 10 us.
        feedbackTimes.push_back(f / TicksPerRound);
        directTimes.push_back(d / TicksPerRound);
        // Taken from the two neighbouring runs of one round; a zero direct time yields 0 instead
        // of a division by zero.
        ratios.push_back(d > 0.0 ? f / d : 0.0);
    }

    // Round 40 ends with the direct path at frame 16399, so the last value sent to this node is
    // (16399 + 49) % 1500 / 25 = 57.92 s.
    const CFValue &reported = seekNodes.back()->currentValue();
    double load[3] = {0.0, 0.0, 0.0};
    // Returns how many averages were filled in, or -1 on failure, in which case the load line is
    // left out.
    const int loads = getloadavg(load, 3);
    std::printf("seek feedback of %d movies per tick: frame signal %.2f us, direct setValue %.2f us "
                "(medians of %d rounds of %d ticks)\n",
        Movies, median(feedbackTimes), median(directTimes), Rounds, TicksPerRound);
    std::printf("ratio frame signal/direct: %.2f\n", median(ratios));
    std::printf("last movie's seek node: %.2f of %.0f s\n", reported.doubleValue, reported.doubleMax);
    if (loads > 0)
        std::printf("load average: %.2f %.2f %.2f on %d cores\n", load[0], load[1], load[2],
            QThread::idealThreadCount());
    return 0;
}
