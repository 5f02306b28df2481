/*
 * Keeps six panel widgets and the control nodes under "master" in step. A value that arrives at a
 * node goes through onNodeValue to the panel, which moves the widget; a change made elsewhere
 * comes back through the slots, which write only to the node. The constructor sets this up in
 * order: it makes the nodes, hands them to the panel, observes them, and then fills them with what
 * the panel shows.
 */
#include "control/controllers/mastercontroller.h"

#include "control/controllers/controller.h"
#include "control/controllers/masterpanel.h"
#include "control/mapping/controlnode.h"
#include "core/cfvalue.h"
#include "document/document.h"

MasterController::MasterController(Document *document, MasterPanel *panel)
    : QObject(nullptr), m_document(document), m_panel(panel)
{
    m_masterNode = document->controlNodeRegistry()->root()->addChildNode("master", "Master");

    // The values given here mainly fix each node's type and range; the ones the nodes start with
    // are read from the panel at the end of the constructor.
    m_fadeToBlackNode =
        m_masterNode->addMappableChildNode("fadeToBlack", "Fade to black", CFValue(1.0, 0.0, 1.0), false);
    m_highlightBackgroundColorNode = m_masterNode->addMappableChildNode(
        "highlightBackgroundColor", "Highlight background color", CFValue(false), false);
    m_highlightUvBackgroundColorNode = m_masterNode->addMappableChildNode(
        "highlightUvBackgroundColor", "Highlight input background color", CFValue(false), false);
    m_outputCursorNode = m_masterNode->addMappableChildNode("outputCursor", "Output cursor", CFValue(false), false);
    m_testPatternNode = m_masterNode->addMappableChildNode("testPattern", "Test pattern", CFValue(false), false);
    m_audioInputLevelNode = m_masterNode->addMappableChildNode(
        "audioInputLevel", "Audio Input Level", CFValue(1.0, 0.0, 4.0), false);

    using Control = MasterPanel::Control;
    panel->setControlNode(Control::FadeToBlack, m_fadeToBlackNode);
    panel->setControlNode(Control::HighlightBackgroundColor, m_highlightBackgroundColorNode);
    panel->setControlNode(Control::HighlightUvBackgroundColor, m_highlightUvBackgroundColorNode);
    panel->setControlNode(Control::OutputCursor, m_outputCursorNode);
    panel->setControlNode(Control::TestPattern, m_testPatternNode);
    panel->setControlNode(Control::AudioInputLevel, m_audioInputLevelNode);

    // Mappable children of the master node share one callback, so a node added above is observed
    // without further code, but it also needs its own branch in onNodeValue.
    for (ControlNode *child : m_masterNode->children()) {
        if (auto *node = dynamic_cast<MappableControlNode *>(child)) {
            node->addValueObserver(this,
                [this](const MappableControlNode &source, const CFValue &value) { onNodeValue(source, value); });
        }
    }

    // The window's signals reach the slots through whoever holds the window
    // (it sits above the controllers); the document's come here directly.
    connect(document, &Document::audioInputLevelChanged, this, &MasterController::onAudioInputLevelChanged);

    // The panel is the source of the starting state. Switches come back as 0 or 1, so a comparison
    // with 0 turns them into booleans.
    m_fadeToBlackNode->setDouble(panel->controlValue(Control::FadeToBlack));
    m_highlightBackgroundColorNode->setBool(panel->controlValue(Control::HighlightBackgroundColor) != 0.0);
    m_highlightUvBackgroundColorNode->setBool(panel->controlValue(Control::HighlightUvBackgroundColor) != 0.0);
    m_outputCursorNode->setBool(panel->controlValue(Control::OutputCursor) != 0.0);
    m_testPatternNode->setBool(panel->controlValue(Control::TestPattern) != 0.0);
    m_audioInputLevelNode->setDouble(panel->controlValue(Control::AudioInputLevel));
}

// The observer base unregisters from the nodes, which stay with their mappings.
MasterController::~MasterController() = default;

// Finds the control by looking for the node's name in its path. Neither highlight name contains
// the other, so the order of the tests does not matter. A path that matches no name changes
// nothing.
void MasterController::onNodeValue(const MappableControlNode &node, const CFValue &value)
{
    const std::string path = node.path();
    auto has = [&path](const char *name) { return path.find(name) != std::string::npos; };
    using Control = MasterPanel::Control;
    const double onOff = value.boolValue ? 1.0 : 0.0;
    // The fade goes to the panel as a fraction of the value's range, while the audio level goes as
    // it is: 2.0 in the range 0 to 4 is passed on as 2.0, not 0.5.
    if (has("fadeToBlack"))
        m_panel->setControlValue(Control::FadeToBlack, controlNormalizedValue(value));
    else if (has("highlightBackgroundColor"))
        m_panel->setControlValue(Control::HighlightBackgroundColor, onOff);
    else if (has("highlightUvBackgroundColor"))
        m_panel->setControlValue(Control::HighlightUvBackgroundColor, onOff);
    else if (has("outputCursor"))
        m_panel->setControlValue(Control::OutputCursor, onOff);
    else if (has("testPattern"))
        m_panel->setControlValue(Control::TestPattern, onOff);
    else if (has("audioInputLevel"))
        m_panel->setControlValue(Control::AudioInputLevel, value.doubleValue);
}

// Feedback only: the node is written and the panel left alone. The value is stored unscaled, so it
// must already be in the node's range of 0 to 1.
void MasterController::onFadeToBlackValueChanged(double value)
{
    m_fadeToBlackNode->setDouble(value);
}

void MasterController::onHighlightBackgroundChanged(bool enabled)
{
    m_highlightBackgroundColorNode->setBool(enabled);
}

void MasterController::onHighlightUvBackgroundChanged(bool enabled)
{
    m_highlightUvBackgroundColorNode->setBool(enabled);
}

void MasterController::onOutputCursorChanged(bool enabled)
{
    m_outputCursorNode->setBool(enabled);
}

void MasterController::onTestPatternChanged(bool enabled)
{
    m_testPatternNode->setBool(enabled);
}

void MasterController::onAudioInputLevelChanged(double level)
{
    m_audioInputLevelNode->setDouble(level);
}
