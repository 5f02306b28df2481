#pragma once

class MappableControlNode;

// The master tab as the master controller sees it: six widgets, each the
// mappable face of one node under /master. The tab implements it and hands
// itself to the controller it creates. Main thread only.
class MasterPanel
{
public:
    enum class Control {
        FadeToBlack,
        HighlightBackgroundColor,
        HighlightUvBackgroundColor,
        OutputCursor,
        TestPattern,
        AudioInputLevel,
    };

    virtual ~MasterPanel() = default;

    // Makes the control's widget the mappable face of the node.
    virtual void setControlNode(Control control, MappableControlNode *node) = 0;
    // The control's value as its node holds it: the fade as the fraction of
    // its slider's range (0 when the range is empty), a switch as 0 or 1, the
    // input level as the slider reads.
    virtual double controlValue(Control control) const = 0;
    // Moves the control's widget as the user would, so that its own handlers
    // apply the value: the fade from a fraction of its range (rounded to the
    // nearest step), a switch from non-zero, the level as it is.
    virtual void setControlValue(Control control, double value) = 0;
};
