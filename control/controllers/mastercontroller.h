#pragma once

#include "core/controlevents.h"
#include "core/namedobject.h"

#include <QtCore/QObject>

class CFValue;
class ControlNode;
class Document;
class MappableControlNode;
class MasterPanel;

// Publishes the master tab's mappable widgets under /master: fadeToBlack,
// the two background highlights, the output cursor, the test pattern and the
// audio input level. A control value moves the widget as the user would (its
// own handlers apply it); the change signals of the window and the document
// come back as feedback to the nodes. Created and deleted by the master tab.
// Main thread only.
class MasterController : public QObject,
                         public CFControlEventObserver<MappableControlNode>,
                         public CFNamedObject
{
    Q_OBJECT

public:
    MasterController(Document *document, MasterPanel *panel);
    ~MasterController() override;

    std::string name() const override { return "MasterController"; }

    void onNodeValue(const MappableControlNode &node, const CFValue &value);

public Q_SLOTS:
    void onFadeToBlackValueChanged(double value);
    void onHighlightBackgroundChanged(bool enabled);
    void onHighlightUvBackgroundChanged(bool enabled);
    void onOutputCursorChanged(bool enabled);
    void onTestPatternChanged(bool enabled);
    void onAudioInputLevelChanged(double level);

private:
    Document *m_document = nullptr;
    MasterPanel *m_panel = nullptr;
    ControlNode *m_masterNode = nullptr;
    MappableControlNode *m_fadeToBlackNode = nullptr;
    MappableControlNode *m_highlightBackgroundColorNode = nullptr;
    MappableControlNode *m_highlightUvBackgroundColorNode = nullptr;
    MappableControlNode *m_outputCursorNode = nullptr;
    MappableControlNode *m_testPatternNode = nullptr;
    MappableControlNode *m_audioInputLevelNode = nullptr;
};
