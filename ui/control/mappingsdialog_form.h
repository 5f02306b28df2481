/*
 * Declares the form as a plain set of pointers plus two methods that work on them. Everything is
 * null until setupUi creates the widgets under the given dialog and stores their addresses;
 * retranslateUi then writes the visible texts and may be repeated later. The members follow the
 * screen: filter bar, details column from source to copy and paste, then the mapping list. The
 * pointers are not cleared when the dialog is destroyed, so the form must not be used after it.
 */
#pragma once

// Forward declarations are enough, since the members are pointers. Code that calls anything on a
// widget has to include that widget's own header, as the implementation does.
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDialog;
class QFrame;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRangeWidget;
class QSearchBox;
class QSpacerItem;
class QSpinBox;
class QToolButton;
class QVBoxLayout;
class QWidget;
class Slider;

namespace Ui {

// The static form of the mappings dialog: every widget, layout and spacer,
// named as the dialog's code finds them. Owns nothing; the widgets belong to
// the dialog through their Qt parents.
class MappingsDialog
{
public:
    // Installed on the dialog itself; the bar, the list, the details and the status layout are
    // placed in it.
    QGridLayout *gridLayout = nullptr;
    QWidget *controllerTypeButtonsWidget = nullptr;
    QGridLayout *gridLayout_2 = nullptr;
    // Hides the helper function of the same name inside the class's methods, which is why they
    // call that one with "::". verticalSpacer does the same.
    QSpacerItem *horizontalSpacer = nullptr;
    QPushButton *midiFilterButton = nullptr;
    QPushButton *oscFilterButton = nullptr;
    QPushButton *audioFilterButton = nullptr;
    QSearchBox *searchEdit = nullptr;
    QPushButton *keyboardFilterButton = nullptr;
    QPushButton *otherFilterButton = nullptr;
    QPushButton *allFilterButton = nullptr;
    QPushButton *dmxFilterButton = nullptr;
    // Sits beside otherFilterButton but is not part of controllerTypeButtonGroup, so asking the
    // group for its checked button does not return it.
    QPushButton *otherFilterSelectButton = nullptr;
    // Empty after setupUi, ready to take widgets at the bottom of the dialog.
    QVBoxLayout *statusBarLayout = nullptr;

    QWidget *detailsWidget = nullptr;
    QVBoxLayout *verticalLayout_9 = nullptr;
    // Contains the device row and the groups for the single source kinds, which all exist at the
    // same time.
    QGroupBox *_1_sourceChannelGroup = nullptr;
    QVBoxLayout *verticalLayout_3 = nullptr;
    QWidget *sourceDevWidget = nullptr;
    QHBoxLayout *horizontalLayout_2 = nullptr;
    QHBoxLayout *sourceDevLayout = nullptr;
    QLabel *label_8 = nullptr;
    QComboBox *sourceDevCombo = nullptr;
    QGroupBox *dmxSettingsGB = nullptr;
    QHBoxLayout *horizontalLayout_12 = nullptr;
    QLabel *label_7 = nullptr;
    // Holds channel numbers from 1 to 512, so subtract 1 where a zero-based index is needed.
    QSpinBox *dmxChannelSpin = nullptr;
    QCheckBox *dmx16bitsCheckBox = nullptr;
    QSpacerItem *horizontalSpacer_2 = nullptr;
    QPushButton *dmxLearnButton = nullptr;
    QGroupBox *keyboardSettingsGB = nullptr;
    QHBoxLayout *horizontalLayout_4 = nullptr;
    QLabel *label_2 = nullptr;
    // Disabled by setupUi, as is otherChannel; code can still set its text.
    QLineEdit *keybChannel = nullptr;
    // Exists for the keyboard row alone among the three rows of that shape; OSC and other have a
    // choose button in its place.
    QSpacerItem *horizontalSpacer_3 = nullptr;
    QPushButton *keybLearnButton = nullptr;
    QGroupBox *oscSettingsGB = nullptr;
    QHBoxLayout *horizontalLayout_7 = nullptr;
    QLabel *label_3 = nullptr;
    // Unlike the keyboard and other texts, left enabled, so the user can type an address.
    QLineEdit *oscChannel = nullptr;
    QPushButton *oscChooseChannelButton = nullptr;
    QPushButton *oscLearnButton = nullptr;
    QGroupBox *otherSettingsGB = nullptr;
    QHBoxLayout *horizontalLayout_16 = nullptr;
    QLabel *label_4 = nullptr;
    QLineEdit *otherChannel = nullptr;
    QPushButton *otherChooseChannelButton = nullptr;
    QPushButton *otherLearnButton = nullptr;
    QGroupBox *midiSettingsGB = nullptr;
    QVBoxLayout *verticalLayout_4 = nullptr;
    QHBoxLayout *horizontalLayout_8 = nullptr;
    QLabel *label_9 = nullptr;
    QComboBox *midiChannelCombo = nullptr;
    QSpacerItem *horizontalSpacer_4 = nullptr;
    QPushButton *midiLearnButton = nullptr;
    QHBoxLayout *horizontalLayout_9 = nullptr;
    QLabel *label_11 = nullptr;
    QComboBox *midiControlTypeCombo = nullptr;
    QSpacerItem *horizontalSpacer_5 = nullptr;
    QGroupBox *midiNoteDetailsGB = nullptr;
    QVBoxLayout *verticalLayout_7 = nullptr;
    QHBoxLayout *horizontalLayout_13 = nullptr;
    QLabel *label_16 = nullptr;
    // Ranges from -2 to 8, so negative values are valid and cannot serve as a "none" mark.
    QSpinBox *midiNoteOctaveSpin = nullptr;
    QSpacerItem *horizontalSpacer_6 = nullptr;
    QHBoxLayout *horizontalLayout_11 = nullptr;
    QLabel *label_15 = nullptr;
    QComboBox *midiNoteCombo = nullptr;
    QSpacerItem *horizontalSpacer_7 = nullptr;
    QGroupBox *midiCCDetailsGB = nullptr;
    QVBoxLayout *verticalLayout_8 = nullptr;
    QHBoxLayout *horizontalLayout_10 = nullptr;
    QLabel *label_13 = nullptr;
    QComboBox *midiCCTypeCombo = nullptr;
    QSpacerItem *horizontalSpacer_8 = nullptr;
    QHBoxLayout *horizontalLayout_15 = nullptr;
    QLabel *label_14 = nullptr;
    // Ranges from 0 to 127 and starts at 0.
    QSpinBox *midiCCNumSpin = nullptr;
    QSpacerItem *horizontalSpacer_9 = nullptr;

    QGroupBox *_2_mappingParamsGroup = nullptr;
    QVBoxLayout *verticalLayout_5 = nullptr;
    QCheckBox *toggleCheckBox = nullptr;
    QHBoxLayout *horizontalLayout_5 = nullptr;
    QLabel *sourceRangeLabel = nullptr;
    QRangeWidget *sourceRange = nullptr;
    QHBoxLayout *horizontalLayout_14 = nullptr;
    QLabel *targetRangeLabel = nullptr;
    QRangeWidget *targetRange = nullptr;
    // Parent of label_5 and sensitivitySlider, so hiding or disabling it affects both.
    QFrame *sensitivityFrame = nullptr;
    QHBoxLayout *horizontalLayout_6 = nullptr;
    QLabel *label_5 = nullptr;
    Slider *sensitivitySlider = nullptr;
    QCheckBox *circularCheckBox = nullptr;

    QGroupBox *_3_filterParamsGroup = nullptr;
    QGridLayout *gridLayout_5 = nullptr;
    QCheckBox *filterCheckBox = nullptr;
    QComboBox *filterComboBox = nullptr;
    QSpacerItem *horizontalSpacer_10 = nullptr;
    // The four label and slider pairs are filled by a loop in setupUi that goes by their number; a
    // fifth pair needs a new entry in both of its arrays and a higher loop limit.
    QLabel *filterParam1Label = nullptr;
    Slider *filterParam1Slider = nullptr;
    QLabel *filterParam2Label = nullptr;
    Slider *filterParam2Slider = nullptr;
    QLabel *filterParam3Label = nullptr;
    Slider *filterParam3Slider = nullptr;
    QLabel *filterParam4Label = nullptr;
    Slider *filterParam4Slider = nullptr;
    // Owned by the layout it was added to, like the other spacers; a spacer is no QObject and
    // cannot be found by name.
    QSpacerItem *verticalSpacer = nullptr;

    QWidget *copyPasteSettingsWidget = nullptr;
    QGridLayout *gridLayout_3 = nullptr;
    QPushButton *copySettingsButton = nullptr;
    QPushButton *pasteSettingsButton = nullptr;
    QSpacerItem *horizontalSpacer_11 = nullptr;

    QWidget *leftWidget = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    QWidget *mappingListWidget = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QWidget *mappingListLeftWidget = nullptr;
    QVBoxLayout *verticalLayout_2 = nullptr;
    QToolButton *addMappingButton = nullptr;
    QSpacerItem *verticalSpacer_2 = nullptr;
    QWidget *mappingListRightWidget = nullptr;
    QGridLayout *gridLayout_4 = nullptr;
    QListWidget *mappingsListWidget = nullptr;

    // Makes the filter buttons exclusive. It is a child of the dialog and does not own the
    // buttons.
    QButtonGroup *controllerTypeButtonGroup = nullptr;

    // Must come first and once per dialog; it calls retranslateUi itself.
    void setupUi(QDialog *dialog);
    // Uses the members without null checks, so it needs a finished setupUi.
    void retranslateUi(QDialog *dialog);
};

} // namespace Ui
