/*
 * Publishes the media list and the playback of its media as control nodes under "medias", and
 * carries values both ways. Values from a node reach a callback through observe: selection
 * callbacks choose a row in the media list, playback callbacks find their visual through
 * visualOfNode and act on it or on the document. Changes come back as signals and are written to
 * the nodes, for playback through setMediaNodeValue, which also updates the twin under "selected"
 * for the current visual. A media's subtree is found by the media's name, so adding, renaming and
 * removing media must keep the two names equal.
 */
#include "control/controllers/mediacontroller.h"

#include "control/controllers/controller.h"
#include "control/controllers/mediapanel.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/mappablewidget.h"
#include "core/cfvalue.h"
#include "core/settingskeys.h"
#include "document/document.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "media/mediasource.h"
#include "media/mediatimeline.h"

#include <QtCore/QSettings>
#include <QtCore/QAbstractItemModel>
#include <QtCore/QItemSelectionModel>

#include <cmath>

namespace {

// One row gives the names and labels of the two stepping nodes of a category. The category number
// is the key in both node maps and the number the media list is asked about.
struct PerCategoryNodes {
    int category;
    const char *next;
    const char *nextLabel;
    const char *previous;
    const char *previousLabel;
};

const PerCategoryNodes kPerCategory[] = {
    {0, "nextTestcard", "Next Testcard", "previousTestcard", "Previous Testcard"},
    {1, "nextImage", "Next Image", "previousImage", "Previous Image"},
    {2, "nextMovie", "Next Movie", "previousMovie", "Previous Movie"},
    {3, "nextSyphon", "Next Syphon", "previousSyphon", "Previous Syphon"},
    {4, "nextQuartz", "Next Quartz", "previousQuartz", "Previous Quartz"},
    {5, "nextLiveInput", "Next Live Input", "previousLiveInput", "Previous Live Input"},
};

// The raw real of a control value, or false when it is not a finite number:
// a NaN or an infinity from a device changes nothing.
bool finiteDouble(const CFValue &value, double *result)
{
    if (!std::isfinite(value.doubleValue))
        return false;
    *result = value.doubleValue;
    return true;
}

// The value's position within its range, or false when it has none that is a
// finite number.
bool finitePosition(const CFValue &value, double *result)
{
    // Only a real can hold a NaN or an infinity, so the other types skip this test.
    if (value.type == CFValue::Double && !std::isfinite(value.doubleValue))
        return false;
    // The position is not clamped here: 1.5 in a range of 0 to 1 stays 1.5.
    const double x = controlNormalizedValue(value);
    // A finite value can still lack a finite position: with a minimum of minus infinity the
    // division is infinity by infinity, which is NaN.
    if (!std::isfinite(x))
        return false;
    *result = x;
    return true;
}

// Null when there is no visual, no source, or a source without a timeline. The pointer is borrowed
// from the source and must not outlive it.
MediaWithTimeline *timelineOf(const KVVisual *visual)
{
    return visual && visual->source() ? dynamic_cast<MediaWithTimeline *>(visual->source().get()) : nullptr;
}

} // namespace

// --- Construction ---------------------------------------------------------------------------

MediaController::MediaController(Document *document, MediaPanel *panel)
    : QObject(nullptr), m_document(document), m_panel(panel), m_mediaList(panel ? panel->mediaList() : nullptr)
{
    // Read once, ahead of the createMediaNodes call below that makes the first quartz parameter
    // nodes.
    m_quartzParameterNodeCount = readSetting(QSettings(), SettingsKeys::QuartzParameterNodeCount);

    m_mediasNode = m_document->controlNodeRegistry()->root()->addChildNode("medias", "Medias");

    m_selectNode = m_mediasNode->addMappableChildNode("select", "Select", CFValue(0, 0, 255), false);
    observe(m_selectNode, &MediaController::onSelect);
    m_selectByNameNode = m_mediasNode->addMappableChildNode("selectNyName", "Select By Name", CFValue("4x4.png"), false);
    observe(m_selectByNameNode, &MediaController::onSelectByName);
    m_nextNode = m_mediasNode->addMappableChildNode("next", "Next", CFValue(false), true);
    observe(m_nextNode, &MediaController::onNext);
    m_previousNode = m_mediasNode->addMappableChildNode("previous", "Previous", CFValue(false), true);
    observe(m_previousNode, &MediaController::onPrevious);

    m_perTypeSelectionNode = m_mediasNode->addChildNode("perTypeSelection", "Per Type Selection");
    for (const PerCategoryNodes &entry : kPerCategory) {
        m_nextByCategory[entry.category] =
            m_perTypeSelectionNode->addMappableChildNode(entry.next, entry.nextLabel, CFValue(false), true);
        m_previousByCategory[entry.category] =
            m_perTypeSelectionNode->addMappableChildNode(entry.previous, entry.previousLabel, CFValue(false), true);
    }
    // A second pass, so that both maps are complete before any of these nodes has a callback:
    // onPerCategory learns its category by looking the node up in them.
    for (const PerCategoryNodes &entry : kPerCategory) {
        observe(m_nextByCategory[entry.category], &MediaController::onPerCategory);
        observe(m_previousByCategory[entry.category], &MediaController::onPerCategory);
    }

    // Without a visual this builds the "selected" subtree. It gets the playback and the quartz
    // nodes alike, because the current visual may be of either kind.
    m_selectedNode = createMediaNodes(nullptr);

    if (QItemSelectionModel *selection = m_mediaList ? m_mediaList->rowSelection() : nullptr)
        connect(selection, &QItemSelectionModel::currentChanged, this, &MediaController::onSelectMediaChanged);
    connect(m_document->mediaModel(), &MediaModel::mediaRenamed, this, &MediaController::onMediaRenamed);
    connect(m_document, &Document::mediaInputValueChanged, this, &MediaController::onMediaInputValueChanged);
    connect(m_document, &Document::visualSpeedChanged, this, &MediaController::onVisualSpeedChanged);
    connect(m_document, &Document::visualPlayingChanged, this, &MediaController::onVisualPlayingChanged);
    connect(m_document, &Document::visualLoopStartChanged, this, &MediaController::onVisualLoopStartChanged);
    connect(m_document, &Document::visualLoopEndChanged, this, &MediaController::onVisualLoopEndChanged);
    connect(m_document, &Document::visualAudioLevelChanged, this, &MediaController::onVisualAudioLevelChanged);
    connect(m_document, &Document::visualLoopingModeChanged, this, &MediaController::onVisualLoopingModeChanged);
}

MediaController::~MediaController()
{
    // The observer base unregisters from the nodes, which stay in the tree
    // with their mappings.
    m_previousByCategory.clear();
    m_nextByCategory.clear();
}

// Ties a node to a member function. Registering with this object as the observer is what lets
// stopObservingSubtree and the base class take the callback off again.
void MediaController::observe(MappableControlNode *node, Callback callback)
{
    node->addValueObserver(this,
        [this, callback](const MappableControlNode &source, const CFValue &value) { (this->*callback)(source, value); });
}

MediaList *MediaController::list() const
{
    return m_mediaList;
}

// Media subtrees are direct children of the medias node and carry the media's name. Null when
// there is none of that name.
ControlNode *MediaController::mediaNode(const QString &mediaName) const
{
    return childNamed(m_mediasNode, utf8(mediaName));
}

// Builds the subtree of one media, or the "selected" one for null. A media has only the nodes its
// kind can use: a movie gets the playback nodes, a quartz media the parameter nodes, and one that
// is neither has just "select". The "selected" subtree has no "select" node.
ControlNode *MediaController::createMediaNodes(KVVisual *visual)
{
    ControlNode *subtree = nullptr;
    if (visual) {
        const std::string name = utf8(visual->name());
        subtree = m_mediasNode->addChildNode(name, name);
        observe(subtree->addMappableChildNode("select", "Select", CFValue(false), true), &MediaController::onMediaSelect);
    } else {
        subtree = m_mediasNode->addChildNode("selected", "Selected");
    }

    if (!visual || visual->isMovie()) {
        if (visual) {
            // The signal carries only the frame, so the lambda adds the visual. The connection
            // ends with either object, and onMediaAboutToBeRemoved cuts it before that.
            connect(visual, &KVVisual::currentFrameChanged, this,
                [this, visual](quint64 frame) { onVisualCurrentFrameChanged(visual, frame); });
        }
        struct Playback {
            const char *name;
            const char *label;
            CFValue initial;
            bool button;
            Callback callback;
        };
        // Seek and the loop points start with a range of 0 to 1, while feedback writes seconds in
        // a range of 0 to the duration. Their callbacks use the position within the value's own
        // range, so both forms mean the same: 0.25 of 1 and 5 of 20 seconds are both a quarter.
        const Playback playback[] = {
            {"seek", "Seek", CFValue(0.0, 0.0, 1.0), false, &MediaController::onSeek},
            {"absolutePlaySpeed", "Absolute Play Speed", CFValue(1.0, -4.0, 4.0), false,
                &MediaController::onAbsolutePlaySpeed},
            {"playSpeed", "Play Speed", CFValue(1.0, 0.0, 4.0), false, &MediaController::onPlaySpeed},
            {"loopStart", "Loop Start", CFValue(0.0, 0.0, 1.0), false, &MediaController::onLoopStart},
            {"loopEnd", "Loop End", CFValue(0.0, 0.0, 1.0), false, &MediaController::onLoopEnd},
            {"audioLevel", "Audio Level", CFValue(0.0, 0.0, 4.0), false, &MediaController::onAudioLevel},
            {"playForward", "Play Forward", CFValue(false), true, &MediaController::onPlayForward},
            {"playBackward", "Play Backward", CFValue(false), false, &MediaController::onPlayBackward},
            {"pause", "Pause", CFValue(false), true, &MediaController::onPause},
            {"begin", "Begin", CFValue(false), true, &MediaController::onBegin},
            {"loop", "Loop", CFValue(false), false, &MediaController::onLoop},
            {"previousFrame", "Previous Frame", CFValue(false), true, &MediaController::onPreviousFrame},
            {"nextFrame", "Next Frame", CFValue(false), true, &MediaController::onNextFrame},
        };
        for (const Playback &entry : playback)
            observe(subtree->addMappableChildNode(entry.name, entry.label, entry.initial, entry.button), entry.callback);
    }

    if (!visual || visual->category() == KVVisual::Quartz)
        createQuartzParameterNodes(subtree, visual);
    return subtree;
}

// The node's parent tells which visual is meant, so this works for direct children of a media
// subtree and not for deeper nodes. Null when no visual fits, which the callbacks have to check.
KVVisual *MediaController::visualOfNode(const ControlNode &node) const
{
    const ControlNode *parent = node.parent();
    if (!parent)
        return nullptr;
    // Looked up at the time of the call, so a mapping on a "selected" node follows the panel's
    // current visual.
    if (parent == m_selectedNode)
        return m_panel ? m_panel->currentVisual() : nullptr;
    if (parent->parent() != m_mediasNode)
        return nullptr;
    return m_document->mediaModel()->visualByName(QString::fromUtf8(parent->nodeName().c_str()));
}

// Writes feedback to the media's own node and, while that media is the current one, to the same
// path under "selected". A path the media lacks is skipped, but a media without a subtree updates
// neither.
void MediaController::setMediaNodeValue(KVVisual *visual, const std::string &relativePath, const CFValue &value)
{
    if (!visual)
        return;
    ControlNode *subtree = mediaNode(visual->name());
    if (!subtree)
        return;
    if (MappableControlNode *node = subtree->findMappableNode(relativePath))
        node->setValue(value);
    if (m_panel && m_panel->currentVisual() == visual) {
        if (MappableControlNode *twin = m_selectedNode->findMappableNode(relativePath))
            twin->setValue(value);
    }
}

// Goes through the whole subtree, children first, and takes this object off each mappable node.
// Naming the base class states which removeObserver is meant.
void MediaController::stopObservingSubtree(ControlNode &node)
{
    for (ControlNode *child : node.children())
        stopObservingSubtree(*child);
    if (auto *mappable = dynamic_cast<MappableControlNode *>(&node))
        mappable->CFControlEventProducer<MappableControlNode>::removeObserver(this);
}

// --- Media list -----------------------------------------------------------------------------

void MediaController::onMediaAdded(const QModelIndex &row)
{
    if (!row.isValid())
        return;
    // The row's user role holds the visual's id, which leads from the list row to the model's
    // object.
    KVVisual *visual = m_document->mediaModel()->visualById(row.data(Qt::UserRole).toInt(), false);
    if (!visual)
        return;
    // A second media of the same name leaves its row unbound.
    if (mediaNode(visual->name()))
        return;
    ControlNode *subtree = createMediaNodes(visual);
    // The nodes exist even when the row has no widget; the widget, if there is one, becomes the
    // face of the "select" node.
    MappableWidget *mappable = m_mediaList ? m_mediaList->mappableOfRow(row) : nullptr;
    if (mappable) {
        if (MappableControlNode *select = subtree->findMappableNode("select"))
            mappable->setControlNode(select);
    }
}

// Has to run while the row still exists, since the visual's id is read from it and the subtree is
// then found by the visual's name.
void MediaController::onMediaAboutToBeRemoved(const QModelIndex &row)
{
    if (!row.isValid())
        return;
    KVVisual *visual = m_document->mediaModel()->visualById(row.data(Qt::UserRole).toInt(), false);
    if (!visual)
        return;
    ControlNode *subtree = mediaNode(visual->name());
    if (!subtree)
        return;
    // The widget lets go of its node first, then the frame signal and the observers are cut, and
    // only then is the subtree removed, so that neither the widget nor a callback is still tied to
    // it.
    if (MappableWidget *mappable = m_mediaList ? m_mediaList->mappableOfRow(row) : nullptr)
        mappable->clearControlNodes();
    disconnect(visual, &KVVisual::currentFrameChanged, this, nullptr);
    stopObservingSubtree(*subtree);
    m_mediasNode->removeChildNode(subtree);
}

// Renames the subtree in place, which keeps its nodes and their observers. Without this, lookups
// by the new name would find nothing and feedback for the media would stop.
void MediaController::onMediaRenamed(QString oldName, QString newName)
{
    if (ControlNode *subtree = mediaNode(oldName)) {
        const std::string name = utf8(newName);
        subtree->rename(name, name);
    }
}

// Reports a new current row to the nodes. Going from one media to another sets the "select" node
// of the new one to true and then that of the old one to false. With no current row only the old
// one is switched off, and with no previous row only the new one is switched on.
void MediaController::onSelectMediaChanged(const QModelIndex &current, const QModelIndex &previous)
{
    if (current.isValid()) {
        const QString text = current.data(Qt::DisplayRole).toString();
        m_selectNode->setInt(m_mediaList ? m_mediaList->selectedMediaIndex() : -1);
        m_selectByNameNode->setValue(CFValue(utf8(text)));
        // Only a row that has a mappable widget has its "select" node updated.
        if (m_mediaList && m_mediaList->mappableOfRow(current)) {
            ControlNode *subtree = mediaNode(text);
            if (MappableControlNode *select = subtree ? subtree->findMappableNode("select") : nullptr)
                select->setBool(true);
        }
    }
    if (previous.isValid() && m_mediaList && m_mediaList->mappableOfRow(previous)) {
        ControlNode *subtree = mediaNode(previous.data(Qt::DisplayRole).toString());
        if (MappableControlNode *select = subtree ? subtree->findMappableNode("select") : nullptr)
            select->setBool(false);
    }
}

// --- Selection ------------------------------------------------------------------------------

void MediaController::chooseRow(int row)
{
    // A row of -1 or past the end is ignored, so callers can pass on what the list returns without
    // checking it. The row is assigned to the surfaces; the selection is not changed here
    // directly.
    QItemSelectionModel *selection = m_mediaList ? m_mediaList->rowSelection() : nullptr;
    const QAbstractItemModel *rows = selection ? selection->model() : nullptr;
    if (rows && row >= 0 && row < rows->rowCount())
        m_mediaList->assignRowToSurfaces(rows->index(row, 0));
}

// Succeeds only when exactly one index is selected; with none or several, the row argument is left
// untouched. Success also implies that the media list exists, which the callers rely on when they
// use it unchecked.
bool MediaController::singleSelectedRow(int *row) const
{
    QItemSelectionModel *selection = m_mediaList ? m_mediaList->rowSelection() : nullptr;
    if (!selection)
        return false;
    const QModelIndexList selected = selection->selectedIndexes();
    if (selected.size() != 1)
        return false;
    *row = selected.first().row();
    return true;
}

void MediaController::onSelect(const MappableControlNode &, const CFValue &value)
{
    if (!m_mediaList)
        return;
    // The number counts visible media and is turned into a row before use. A negative number, or
    // one at or above the visible count, does nothing.
    const int n = value.intValue;
    if (n >= 0 && n < m_mediaList->visibleCount())
        chooseRow(m_mediaList->rowOfVisibleIndex(n));
}

void MediaController::onSelectByName(const MappableControlNode &, const CFValue &value)
{
    if (!m_mediaList)
        return;
    const KVVisual *visual = m_document->mediaModel()->visualByName(QString::fromUtf8(value.stringValue.c_str()));
    // An unknown name leaves everything as it is.
    if (visual)
        chooseRow(m_mediaList->rowOfVisual(visual->id()));
}

void MediaController::onNext(const MappableControlNode &, const CFValue &value)
{
    int row = -1;
    // Only true acts, so the release of a button does not step a second time.
    if (!value.boolValue || !singleSelectedRow(&row))
        return;
    // Stops at the end without wrapping: with 5 visible media and index 4 current, this gives 5
    // and nothing is chosen.
    const int v = m_mediaList->visibleIndexOfRow(row) + 1;
    if (v < m_mediaList->visibleCount())
        chooseRow(m_mediaList->rowOfVisibleIndex(v));
}

void MediaController::onPrevious(const MappableControlNode &, const CFValue &value)
{
    int row = -1;
    if (!value.boolValue || !singleSelectedRow(&row))
        return;
    const int v = m_mediaList->visibleIndexOfRow(row);
    // Index 0 has nothing before it, so the first media stays chosen.
    if (v >= 1)
        chooseRow(m_mediaList->rowOfVisibleIndex(v - 1));
}

// Serves all the per-category nodes. The node's address, searched first among the next nodes and
// then among the previous ones, gives both category and direction.
void MediaController::onPerCategory(const MappableControlNode &node, const CFValue &value)
{
    int category = -1;
    bool forward = true;
    for (const auto &entry : m_nextByCategory) {
        if (entry.second == &node)
            category = entry.first;
    }
    if (category < 0) {
        forward = false;
        for (const auto &entry : m_previousByCategory) {
            if (entry.second == &node)
                category = entry.first;
        }
    }
    int row = -1;
    if (category < 0 || !value.boolValue || !singleSelectedRow(&row))
        return;
    // Steps by one if the current media is already in the category. Otherwise either direction
    // goes to the category's first media.
    int v = m_mediaList->currentMediaCategory() == category
        ? m_mediaList->visibleIndexOfRow(row) + (forward ? 1 : -1)
        : m_mediaList->firstMediaIndexOfCategory(category);
    // The category's media count as one run between its first and last.
    const int first = m_mediaList->firstMediaIndexOfCategory(category);
    const int last = m_mediaList->lastMediaIndexOfCategory(category);
    // Stepping stops at the ends of the run. If the category covers indices 3 to 6, next from 6
    // gives 7 and is brought back to 6, and previous from 3 gives 2 and is brought back to 3.
    if (v < first)
        v = first;
    if (v > last)
        v = last;
    // When both bounds are -1, the limits above leave -1, and there is nothing to choose.
    if (v != -1)
        chooseRow(m_mediaList->rowOfVisibleIndex(v));
}

void MediaController::onMediaSelect(const MappableControlNode &node, const CFValue &value)
{
    QItemSelectionModel *selection = m_mediaList ? m_mediaList->rowSelection() : nullptr;
    const QAbstractItemModel *rows = selection ? selection->model() : nullptr;
    // A false does nothing, such as the one onSelectMediaChanged writes to the media just left.
    // The row count is tested because the search below starts from row 0.
    if (!value.boolValue || !rows || !node.parent() || rows->rowCount() == 0)
        return;
    const QString name = QString::fromUtf8(node.parent()->nodeName().c_str());
    // Compares the whole name with regard to case and stops at the first hit.
    const QModelIndexList found = rows->match(rows->index(0, 0), Qt::DisplayRole, name, 1,
        Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (!found.isEmpty())
        m_mediaList->assignRowToSurfaces(found.first());
}

// --- Playback -------------------------------------------------------------------------------

void MediaController::onSeek(const MappableControlNode &node, const CFValue &value)
{
    KVVisual *visual = visualOfNode(node);
    double x = 0.0;
    // A position becomes a time by multiplying with the duration: 0.25 of a duration of 80 seeks
    // to 20.
    if (visual && finitePosition(value, &x))
        visual->seek(visual->duration() * x);
}

void MediaController::onAbsolutePlaySpeed(const MappableControlNode &node, const CFValue &value)
{
    KVVisual *visual = visualOfNode(node);
    double speed = 0.0;
    // The raw number is used, sign included, so a negative value plays backward.
    if (visual && finiteDouble(value, &speed))
        m_document->_setVisualSpeed(visual->id(), speed);
}

// Sets how fast the media plays but keeps its direction: at a current speed of -2, a value of 3
// gives -3. At a current speed of 0 there is no direction to keep, so the speed is left alone.
void MediaController::onPlaySpeed(const MappableControlNode &node, const CFValue &value)
{
    KVVisual *visual = visualOfNode(node);
    double speed = 0.0;
    if (!visual || !finiteDouble(value, &speed))
        return;
    // Read before the write below, so both the playing flag and the direction come from the same
    // speed.
    const double current = visual->speed();
    m_document->_setMediaInputValue(visual->id(), QStringLiteral("IS_PLAYING"), current != 0.0);
    if (current > 0.0)
        m_document->_setVisualSpeed(visual->id(), speed);
    else if (current < 0.0)
        m_document->_setVisualSpeed(visual->id(), -speed);
}

void MediaController::onLoopStart(const MappableControlNode &node, const CFValue &value)
{
    KVVisual *visual = visualOfNode(node);
    double x = 0.0;
    // Scaled as in onSeek: a position of 0.5 in a duration of 60 sets the loop start to 30.
    if (visual && finitePosition(value, &x))
        m_document->_setVisualLoopStart(visual->id(), visual->duration() * x);
}

void MediaController::onLoopEnd(const MappableControlNode &node, const CFValue &value)
{
    KVVisual *visual = visualOfNode(node);
    double x = 0.0;
    if (visual && finitePosition(value, &x))
        m_document->_setVisualLoopEnd(visual->id(), visual->duration() * x);
}

void MediaController::onAudioLevel(const MappableControlNode &node, const CFValue &value)
{
    KVVisual *visual = visualOfNode(node);
    double level = 0.0;
    // The level is passed on as it is and not as a position: 1.0 in the range 0 to 4 stays 1.0.
    if (visual && finiteDouble(value, &level))
        m_document->_setVisualAudioLevel(visual->id(), level);
}

void MediaController::onPlayForward(const MappableControlNode &node, const CFValue &value)
{
    KVVisual *visual = visualOfNode(node);
    if (!visual || !value.boolValue)
        return;
    m_document->_setVisualPlaying(visual->id(), true);
    // Takes the size of the speed as it is after the call above, so -2 becomes 2 and a speed
    // already positive is kept.
    m_document->_setVisualSpeed(visual->id(), std::abs(visual->speed()));
}

void MediaController::onPlayBackward(const MappableControlNode &node, const CFValue &value)
{
    KVVisual *visual = visualOfNode(node);
    if (!visual || !value.boolValue)
        return;
    m_document->_setVisualPlaying(visual->id(), true);
    // Negating the size, and not the speed itself, keeps a media that already plays backward going
    // the same way: -2 stays -2.
    m_document->_setVisualSpeed(visual->id(), -std::abs(visual->speed()));
}

void MediaController::onPause(const MappableControlNode &node, const CFValue &value)
{
    KVVisual *visual = visualOfNode(node);
    // Only true pauses; a false does not start the media again.
    if (visual && value.boolValue)
        m_document->_setVisualPlaying(visual->id(), false);
}

void MediaController::onBegin(const MappableControlNode &node, const CFValue &value)
{
    KVVisual *visual = visualOfNode(node);
    if (visual && value.boolValue)
        visual->gotoBeginning();
}

// Unlike the buttons, this acts on both values: true loops, false plays once.
void MediaController::onLoop(const MappableControlNode &node, const CFValue &value)
{
    if (KVVisual *visual = visualOfNode(node))
        visual->setLoopingMode(value.boolValue ? MediaWithTimeline::Loop : MediaWithTimeline::PlayOnce);
}

void MediaController::onPreviousFrame(const MappableControlNode &node, const CFValue &value)
{
    KVVisual *visual = visualOfNode(node);
    if (visual && value.boolValue)
        visual->gotoPreviousFrame();
}

void MediaController::onNextFrame(const MappableControlNode &node, const CFValue &value)
{
    KVVisual *visual = visualOfNode(node);
    if (visual && value.boolValue)
        visual->gotoNextFrame();
}

// --- Feedback -------------------------------------------------------------------------------

void MediaController::onMediaInputValueChanged(int visualId, QString key, QVariant value)
{
    // The change names its media by id; if the model no longer has it, there is nothing to report.
    KVVisual *visual = m_document->mediaModel()->visualById(visualId, false);
    if (!visual)
        return;
    // Speed and playing state share one branch that reads the speed from the visual and ignores
    // the value passed in, so the five nodes always agree. A speed of -1.5 gives playBackward
    // true, playForward and pause false, absolutePlaySpeed -1.5 and playSpeed 1.5.
    if (key == QLatin1String("SPEED") || key == QLatin1String("IS_PLAYING")) {
        const double s = visual->speed();
        setMediaNodeValue(visual, "playBackward", CFValue(s < 0.0));
        setMediaNodeValue(visual, "playForward", CFValue(s > 0.0));
        setMediaNodeValue(visual, "pause", CFValue(s == 0.0));
        setMediaNodeValue(visual, "absolutePlaySpeed", CFValue(s, -4.0, 4.0));
        setMediaNodeValue(visual, "playSpeed", CFValue(std::abs(s), 0.0, 4.0));
    } else if (key == QLatin1String("LOOPING_MODE")) {
        setMediaNodeValue(visual, "loop", CFValue(value.toString() == QLatin1String("LOOP")));
    } else if (key == QLatin1String("LOOP_START")) {
        // The duration goes along as the maximum, so that the time also has a position: 15 in a
        // duration of 60 is a quarter.
        setMediaNodeValue(visual, "loopStart", CFValue(value.toDouble(), 0.0, visual->duration()));
    } else if (key == QLatin1String("LOOP_END")) {
        setMediaNodeValue(visual, "loopEnd", CFValue(value.toDouble(), 0.0, visual->duration()));
    } else if (key == QLatin1String("AUDIO_LEVEL")) {
        setMediaNodeValue(visual, "audioLevel", CFValue(value.toDouble(), 0.0, 4.0));
    } else {
        // Any other key is left to the quartz parameter feedback.
        quartzParameterFeedback(visual, key);
    }
}

// This slot and the ones after it, down to the looping mode, add the matching key and pass the
// change to onMediaInputValueChanged, so each kind of feedback has one place that writes it.
void MediaController::onVisualSpeedChanged(int visualId, double speed)
{
    onMediaInputValueChanged(visualId, QStringLiteral("SPEED"), speed);
}

void MediaController::onVisualPlayingChanged(int visualId, bool playing)
{
    onMediaInputValueChanged(visualId, QStringLiteral("IS_PLAYING"), playing);
}

void MediaController::onVisualLoopStartChanged(int visualId, double seconds)
{
    onMediaInputValueChanged(visualId, QStringLiteral("LOOP_START"), seconds);
}

void MediaController::onVisualLoopEndChanged(int visualId, double seconds)
{
    onMediaInputValueChanged(visualId, QStringLiteral("LOOP_END"), seconds);
}

void MediaController::onVisualAudioLevelChanged(int visualId, double level)
{
    onMediaInputValueChanged(visualId, QStringLiteral("AUDIO_LEVEL"), level);
}

// The LOOPING_MODE branch compares text, so the number is translated first: 0 becomes "LOOP" and
// any other mode "PLAY_ONCE".
void MediaController::onVisualLoopingModeChanged(int visualId, int mode)
{
    onMediaInputValueChanged(visualId, QStringLiteral("LOOPING_MODE"),
        mode == 0 ? QStringLiteral("LOOP") : QStringLiteral("PLAY_ONCE"));
}

// The frame number is not used; the position comes from the timeline, and a visual without one
// reports nothing.
void MediaController::onVisualCurrentFrameChanged(KVVisual *visual, quint64)
{
    if (const MediaWithTimeline *timeline = timelineOf(visual))
        setMediaNodeValue(visual, "seek", CFValue(timeline->position(), 0.0, visual->duration()));
}

// Copies the text while the temporary byte array still exists. visualOfNode turns node names back
// with fromUtf8, so both directions must use the same encoding.
std::string MediaController::utf8(const QString &text)
{
    return std::string(text.toUtf8().constData());
}

// Looks at direct children only and returns the first exact match, or null when there is none or
// no parent.
ControlNode *MediaController::childNamed(const ControlNode *parent, const std::string &name)
{
    if (!parent)
        return nullptr;
    for (ControlNode *child : parent->children()) {
        if (child->nodeName() == name)
            return child;
    }
    return nullptr;
}
