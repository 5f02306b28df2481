#include "control/controllers/mastercontroller.h"

#include "control/controllers/controller.h"
#include "control/mapping/controlnode.h"
#include "core/cfvalue.h"
#include "document/document.h"
#include "ui/mainwindow/masterwidget.h"

#include <cmath>

MasterController::MasterController(Document *document, MasterWidget *panel)
    : QObject(nullptr), m_document(document), m_panel(panel)
{
    m_masterNode = document->controlNodeRegistry()->root()->addChildNode("master", "Master");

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

    panel->fadeToBlackSlider->setControlNode(m_fadeToBlackNode);
    panel->highlightBackgroundColorCheckBox->setControlNode(m_highlightBackgroundColorNode);
    panel->highlightUvBackgroundColorCheckBox->setControlNode(m_highlightUvBackgroundColorNode);
    panel->outputCursorCheckBox->setControlNode(m_outputCursorNode);
    panel->testPatternCheckBox->setControlNode(m_testPatternNode);
    panel->audioInputLevelSlider->setControlNode(m_audioInputLevelNode);

    for (ControlNode *child : m_masterNode->children()) {
        if (auto *node = dynamic_cast<MappableControlNode *>(child)) {
            node->addValueObserver(this,
                [this](const MappableControlNode &source, const CFValue &value) { onNodeValue(source, value); });
        }
    }

    // The window's signals reach the slots through whoever holds the window
    // (it sits above the controllers); the document's come here directly.
    connect(document, &Document::audioInputLevelChanged, this, &MasterController::onAudioInputLevelChanged);

    const int maximum = panel->fadeToBlackSlider->maximum();
    m_fadeToBlackNode->setDouble(maximum > 0 ? double(panel->fadeToBlackSlider->value()) / double(maximum) : 0.0);
    m_highlightBackgroundColorNode->setBool(panel->highlightBackgroundColorCheckBox->isChecked());
    m_highlightUvBackgroundColorNode->setBool(panel->highlightUvBackgroundColorCheckBox->isChecked());
    m_outputCursorNode->setBool(panel->outputCursorCheckBox->isChecked());
    m_testPatternNode->setBool(panel->testPatternCheckBox->isChecked());
    m_audioInputLevelNode->setDouble(panel->audioInputLevelSlider->doubleValue());
}

// The observer base unregisters from the nodes, which stay with their mappings.
MasterController::~MasterController() = default;

void MasterController::onNodeValue(const MappableControlNode &node, const CFValue &value)
{
    const std::string path = node.path();
    auto has = [&path](const char *name) { return path.find(name) != std::string::npos; };
    if (has("fadeToBlack")) {
        Slider *slider = m_panel->fadeToBlackSlider;
        slider->setValue(int(std::round(double(slider->maximum()) * controlNormalizedValue(value))));
    } else if (has("highlightBackgroundColor")) {
        m_panel->highlightBackgroundColorCheckBox->setChecked(value.boolValue);
    } else if (has("highlightUvBackgroundColor")) {
        m_panel->highlightUvBackgroundColorCheckBox->setChecked(value.boolValue);
    } else if (has("outputCursor")) {
        m_panel->outputCursorCheckBox->setChecked(value.boolValue);
    } else if (has("testPattern")) {
        m_panel->testPatternCheckBox->setChecked(value.boolValue);
    } else if (has("audioInputLevel")) {
        m_panel->audioInputLevelSlider->setValue(value.doubleValue);
    }
}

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
