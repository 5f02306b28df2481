#pragma once

#include "core/controlevents.h"
#include "core/namedobject.h"

#include <QtCore/QObject>

class CFValue;
class ControlNode;
class Document;
class MappableControlNode;
class PresetModel;
class QItemSelection;

// Publishes the presets under /presets: "select" (1 for the first preset, 0
// for none), "next", "previous" and one trigger node per preset, named after
// it. A control value never recalls a preset on the spot: it only records the
// wanted row, and the application's changePresetIfNeeded() at the end of each
// control tick hands the last one to the document, so that at most one recall
// happens per tick and it goes through the preset panel like a click. Nodes
// follow the list (added, removed, renamed) and the list's selection is fed
// back to them. Created and deleted by the preset model. Main thread only.
class PresetController : public QObject,
                         public CFControlEventObserver<MappableControlNode>,
                         public CFNamedObject
{
    Q_OBJECT

public:
    PresetController(Document *document, PresetModel *model);
    ~PresetController() override;

    std::string name() const override { return "PresetController"; }

    // The row the next deferred step recalls; -1 when none.
    int pendingPresetIndex() const { return m_pendingPresetIndex; }

    // Control values (ignored while a learn mode is on).
    void onSelectNodeValue(const MappableControlNode &node, const CFValue &value);
    void onNextNodeValue(const MappableControlNode &node, const CFValue &value);
    void onPreviousNodeValue(const MappableControlNode &node, const CFValue &value);
    void onPresetNodeValue(const MappableControlNode &node, const CFValue &value);

public Q_SLOTS:
    void onPresetAdded(int row);
    void onPresetAboutToBeRemoved(int row);
    void onPresetRenamed(const QString &current, const QString &previous);
    void changePresetIfNeeded();
    void onSelectPresetChanged(const QItemSelection &current, const QItemSelection &previous);

private:
    using Callback = void (PresetController::*)(const MappableControlNode &, const CFValue &);
    void observe(MappableControlNode *node, Callback callback);
    MappableControlNode *presetNode(int row) const;
    MappableControlNode *presetNode(const std::string &name) const;
    // The rows selected in column 0 of the preset list.
    QList<int> selectedRows() const;

    Document *m_document = nullptr;
    PresetModel *m_model = nullptr;
    int m_pendingPresetIndex = -1;
    ControlNode *m_presetsNode = nullptr;
    MappableControlNode *m_selectNode = nullptr;
    MappableControlNode *m_nextNode = nullptr;
    MappableControlNode *m_previousNode = nullptr;
};
