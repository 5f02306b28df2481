#pragma once

#include "core/controlevents.h"
#include "core/namedobject.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <map>
#include <memory>
#include <string>
#include <vector>

class Attribute;
class CFValue;
class ControlNode;
class Document;
class KVVisual;
class MappableControlNode;
class MediaList;
class MediaPanel;
class MediaSource;
class QModelIndex;

// Publishes the project's media under /medias of the document's control tree:
// nodes that choose the media shown on the selected surfaces (by position in
// the media list, by name, next and previous, next and previous within one
// category), "selected", which drives the media current in the media panel,
// and one subtree per media that drives that media itself. A composition's
// inputs appear as nodes below "qtzParams", by key under the media and by
// position (qtzParam1, qtzParam2 ...) under "selected".
//
// Values that reach the nodes go to the media list (choosing a media assigns
// it as a double click does) or to the document's direct media setters; the
// document's change signals come back as feedback to the nodes. Created and
// deleted by the media panel, which hands itself over; the list's
// announcements of its media rows (mediaRowInserted, mediaRowAboutToBeRemoved)
// are the panel's to connect to onMediaAdded / onMediaAboutToBeRemoved. Only
// media added while the controller lives get a subtree. Main thread only.
class MediaController : public QObject,
                        public CFControlEventObserver<MappableControlNode>,
                        public CFNamedObject
{
    Q_OBJECT

public:
    MediaController(Document *document, MediaPanel *panel);
    // Unregisters from every node; the tree keeps (and owns) them.
    ~MediaController() override;

    std::string name() const override { return "MediaController"; }

    // Builds a media's subtree below /medias, or "selected" for no media;
    // returns it.
    ControlNode *createMediaNodes(KVVisual *visual);
    // The media a node of "selected" or of a media subtree acts on: the panel's
    // current media for "selected", else the media named like the node's
    // parent; null for none.
    KVVisual *visualOfNode(const ControlNode &node) const;
    // Feedback to the node at the relative path below the media's subtree and,
    // when the media is the current one, to its twin below "selected".
    void setMediaNodeValue(KVVisual *visual, const std::string &relativePath, const CFValue &value);
    // Unregisters from every mappable node of the subtree, children first.
    void stopObservingSubtree(ControlNode &node);

    ControlNode *mediasNode() const { return m_mediasNode; }
    ControlNode *selectedNode() const { return m_selectedNode; }
    // The child of /medias named after the media (UTF-8), or null.
    ControlNode *mediaNode(const QString &mediaName) const;
    // The numbered parameter nodes below /medias/selected/qtzParams, read
    // once from the setting "quartzParameterNodeCount" (default 20).
    int quartzParameterNodeCount() const { return m_quartzParameterNodeCount; }

public Q_SLOTS:
    // The media list's row insertions and removals: the row's media id is
    // its Qt::UserRole data; header rows and invalid indexes are passed over.
    void onMediaAdded(const QModelIndex &row);
    void onMediaAboutToBeRemoved(const QModelIndex &row);
    void onMediaRenamed(QString oldName, QString newName);
    void onSelectMediaChanged(const QModelIndex &current, const QModelIndex &previous);
    void onMediaInputValueChanged(int visualId, QString key, QVariant value);
    void onVisualSpeedChanged(int visualId, double speed);
    void onVisualPlayingChanged(int visualId, bool playing);
    void onVisualLoopStartChanged(int visualId, double seconds);
    void onVisualLoopEndChanged(int visualId, double seconds);
    void onVisualAudioLevelChanged(int visualId, double level);
    // The looping mode's index as the document carries it: 0 loop, any other
    // play once.
    void onVisualLoopingModeChanged(int visualId, int mode);
    // A movie showed a new frame: its "seek" nodes follow the position.
    void onVisualCurrentFrameChanged(KVVisual *visual, quint64 frame);

private:
    static std::string utf8(const QString &text);
    // The direct child of that name; names are compared whole, so a media
    // name holding a "/" is found too. Null without a parent.
    static ControlNode *childNamed(const ControlNode *parent, const std::string &name);

    // Selection.
    void onSelect(const MappableControlNode &node, const CFValue &value);
    void onSelectByName(const MappableControlNode &node, const CFValue &value);
    void onNext(const MappableControlNode &node, const CFValue &value);
    void onPrevious(const MappableControlNode &node, const CFValue &value);
    void onPerCategory(const MappableControlNode &node, const CFValue &value);
    void onMediaSelect(const MappableControlNode &node, const CFValue &value);
    // Playback, shared by "selected" and every movie.
    void onSeek(const MappableControlNode &node, const CFValue &value);
    void onAbsolutePlaySpeed(const MappableControlNode &node, const CFValue &value);
    void onPlaySpeed(const MappableControlNode &node, const CFValue &value);
    void onLoopStart(const MappableControlNode &node, const CFValue &value);
    void onLoopEnd(const MappableControlNode &node, const CFValue &value);
    void onAudioLevel(const MappableControlNode &node, const CFValue &value);
    void onPlayForward(const MappableControlNode &node, const CFValue &value);
    void onPlayBackward(const MappableControlNode &node, const CFValue &value);
    void onPause(const MappableControlNode &node, const CFValue &value);
    void onBegin(const MappableControlNode &node, const CFValue &value);
    void onLoop(const MappableControlNode &node, const CFValue &value);
    void onPreviousFrame(const MappableControlNode &node, const CFValue &value);
    void onNextFrame(const MappableControlNode &node, const CFValue &value);
    // Composition inputs, below any "qtzParams" (mediacontroller_quartz.cpp).
    void onQuartzParameter(const MappableControlNode &node, const CFValue &value);
    void createQuartzParameterNodes(ControlNode *subtree, KVVisual *visual);
    void quartzParameterFeedback(KVVisual *visual, const QString &key);

    using Callback = void (MediaController::*)(const MappableControlNode &, const CFValue &);
    void observe(MappableControlNode *node, Callback callback);
    // Assigns the row's media as the list's double click does; nothing for a
    // row outside the list.
    void chooseRow(int row);
    // Whether exactly one row of the list is selected; its row if so.
    bool singleSelectedRow(int *row) const;
    MediaList *list() const;

    Document *m_document = nullptr;
    MediaPanel *m_panel = nullptr;
    MediaList *m_mediaList = nullptr;
    int m_quartzParameterNodeCount = 20;

    ControlNode *m_mediasNode = nullptr;
    MappableControlNode *m_selectNode = nullptr;
    MappableControlNode *m_selectByNameNode = nullptr;
    MappableControlNode *m_nextNode = nullptr;
    MappableControlNode *m_previousNode = nullptr;
    ControlNode *m_perTypeSelectionNode = nullptr;
    ControlNode *m_selectedNode = nullptr;
    std::map<int, MappableControlNode *> m_nextByCategory;
    std::map<int, MappableControlNode *> m_previousByCategory;
};

// The value a node takes for an attribute: its type, value and range (the
// whole range of the type when the attribute has none); empty for types that
// have no control value.
CFValue cfValueFromAttribute(const std::shared_ptr<Attribute> &attribute);
// The variant an input attribute takes for a control value: reals, integers
// and booleans as they are, a choice or a text as its text, a colour as a
// QColor of the components truncated to whole channels (0 to 255). Invalid
// for other types, for a real or colour that is not a finite number and for
// a choice outside its entries: such values change nothing.
QVariant cfValueToVariant(const CFValue &value);
// The published inputs of a composition: the attributes of its source other
// than those every visual source and the composition player publish (name,
// URL, state, format, size, texture, rate and the like), in natural key order
// (digits compare as numbers: "in2" before "in10"), which is also the order
// of the numbered nodes below /medias/selected/qtzParams.
std::vector<std::shared_ptr<Attribute>> quartzInputAttributes(const MediaSource &source);
