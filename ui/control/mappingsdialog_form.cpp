/*
 * Builds the dialog's Qt widget tree in code and then gives it its texts. Small helpers create a
 * widget, layout or spacer, set its object name and usual sizing, and return it; setupUi strings
 * them together and keeps the pointers in the form's members. The outer grid has the device-kind
 * bar in row 0, the mapping list beside the details column in row 1, and an empty status layout in
 * row 2. retranslateUi works through those members, so it can run only once setupUi has filled
 * them, and slots are connected by name last, when the object names exist.
 */
#include "ui/control/mappingsdialog_form.h"

#include "ui/control/qrangewidget.h"
#include "ui/control/qsearchbox.h"
#include "ui/control/slider.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtGui/QIcon>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

// --- The form ---------------------------------------------------------------------------

namespace {

// Takes up spare width and pushes its neighbours aside; the 40 by 20 is just the preferred size.
// The spacer has no parent, so it leaks unless the caller hands it to a layout with addItem, which
// then owns it.
QSpacerItem *horizontalSpacer()
{
    return new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

// The same for height. Both helpers share their names with members of the form, so inside setupUi
// they have to be called with a leading "::"; without it the name would mean the member pointer.
QSpacerItem *verticalSpacer()
{
    return new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
}

// Creates a child of parent with an explicit size policy. The name is copied into a QString, so a
// temporary buffer is good enough for it. Stretch factors stay at 0; a widget that needs one must
// set its own policy afterwards.
template <class W>
W *make(QWidget *parent, const char *name, QSizePolicy::Policy horizontal, QSizePolicy::Policy vertical)
{
    auto *widget = new W(parent);
    widget->setObjectName(QLatin1String(name));
    QSizePolicy policy(horizontal, vertical);
    // A new QSizePolicy has the height-for-width flag off. Copying the flag from the widget keeps
    // a class whose height depends on its width working after its policy is replaced.
    policy.setHeightForWidth(widget->sizePolicy().hasHeightForWidth());
    widget->setSizePolicy(policy);
    return widget;
}

// Leaves the size policy the widget class chose in its own constructor, where the overload above
// replaces it.
template <class W>
W *make(QWidget *parent, const char *name)
{
    auto *widget = new W(parent);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Passing the owner to the constructor installs the layout on that widget at once. A widget
// accepts one layout, so use this once per widget and the overload without an owner for nested
// layouts.
template <class L>
L *layout(QWidget *owner, const char *name)
{
    auto *created = new L(owner);
    created->setObjectName(QLatin1String(name));
    return created;
}

// The result has no parent and manages nothing on screen until it is passed to addLayout, which
// also makes the outer layout its owner. Widgets may be added to it before that, because they
// already have their parent from make.
template <class L>
L *layout(const char *name)
{
    auto *created = new L();
    created->setObjectName(QLatin1String(name));
    return created;
}

QPushButton *filterButton(QWidget *parent, const char *name)
{
    auto *button = make<QPushButton>(parent, name);
    button->setCheckable(true);
    // Push buttons inside a QDialog are auto-default unless told otherwise, so pressing Enter, for
    // example in the search box, could click one of them and change the filter.
    button->setAutoDefault(false);
    return button;
}

// The shared minimum of 80 pixels makes the fields to the right of short labels start at the same
// x position from row to row. A longer text, or a translation, can still widen its own label.
QLabel *rowLabel(QWidget *parent, const char *name, QSizePolicy::Policy horizontal)
{
    auto *label = make<QLabel>(parent, name, horizontal, QSizePolicy::Preferred);
    label->setMinimumWidth(80);
    return label;
}

// The Learn buttons of the keyboard, OSC and other rows keep their minimum
// width of 80 together with a maximum width of 32, as the form has always had.
QPushButton *narrowLearnButton(QWidget *parent, const char *name)
{
    auto *button = make<QPushButton>(parent, name, QSizePolicy::Minimum, QSizePolicy::Preferred);
    button->setMinimumSize(80, 0);
    button->setMaximumWidth(32);
    // Set on the button itself, so it no longer inherits the direction of its parent or of the
    // application, even in a right-to-left language.
    button->setLayoutDirection(Qt::LeftToRight);
    return button;
}

// Frames a block of related rows. It expands sideways by default; the MIDI groups pass Preferred
// instead. The titles are set to empty in retranslateUi.
QGroupBox *rowGroup(QWidget *parent, const char *name, QSizePolicy::Policy horizontal = QSizePolicy::Expanding)
{
    return make<QGroupBox>(parent, name, horizontal, QSizePolicy::Preferred);
}

// Without this, each nested container would add the style's default margins, and rows inside a
// group would be indented against rows placed directly in the outer layout.
QHBoxLayout *marginlessRow(QWidget *owner, const char *name)
{
    auto *row = layout<QHBoxLayout>(owner, name);
    row->setContentsMargins(0, 0, 0, 0);
    return row;
}

// The keyboard, OSC and other rows share one shape: a label, the channel's
// text and a narrow Learn button. The kinds whose channels can be listed get
// a choose-channel button and a wide text; the keyboard a spacer and a text
// of 50 pixels. Names follow the prefix: <prefix>Channel,
// <prefix>ChooseChannelButton, <prefix>LearnButton.
struct ChannelRow
{
    // A carrier for the pointers of one row, so that setupUi can copy them to its members. Either
    // spacer or choose stays null, depending on the kind of row, and must not be used for the
    // other kind.
    QHBoxLayout *layout = nullptr;
    QLabel *label = nullptr;
    QLineEdit *channel = nullptr;
    QSpacerItem *spacer = nullptr;
    QPushButton *choose = nullptr;
    QPushButton *learn = nullptr;
};

// With prefix "keyb" and listed false this gives keybChannel, a spacer and keybLearnButton, and
// choose stays null. With "osc" and listed true it gives oscChannel, oscChooseChannelButton and
// oscLearnButton, and spacer stays null. The object names are built from the prefix, so changing
// it also changes what name lookups and automatic slot connection find.
ChannelRow channelRow(QGroupBox *group, const char *layoutName, const char *labelName, const QByteArray &prefix,
    bool listed)
{
    ChannelRow row;
    row.layout = marginlessRow(group, layoutName);
    row.label = rowLabel(group, labelName, QSizePolicy::Minimum);
    row.layout->addWidget(row.label);
    // The temporary QByteArray lives until the end of the full statement, long enough for make to
    // copy the name.
    row.channel = make<QLineEdit>(group, QByteArray(prefix + "Channel").constData(),
        listed ? QSizePolicy::Expanding : QSizePolicy::Minimum, QSizePolicy::Preferred);
    row.channel->setMinimumWidth(50);
    // Together with the minimum of 50 this fixes the width, and the spacer added below takes the
    // rest. In a listed row the text itself expands, so no spacer is needed.
    if (!listed)
        row.channel->setMaximumWidth(50);
    row.layout->addWidget(row.channel);
    if (listed) {
        row.choose = make<QPushButton>(group, QByteArray(prefix + "ChooseChannelButton").constData(),
            QSizePolicy::Fixed, QSizePolicy::Fixed);
        row.choose->setMaximumWidth(40);
        row.layout->addWidget(row.choose);
    } else {
        row.spacer = horizontalSpacer();
        row.layout->addItem(row.spacer);
    }
    row.learn = narrowLearnButton(group, QByteArray(prefix + "LearnButton").constData());
    row.layout->addWidget(row.learn);
    return row;
}

// A MIDI detail row: its label, one editor, and a spacer taking the rest.
QHBoxLayout *detailRow(const char *name, QLabel *label, QWidget *editor, QSpacerItem *&spacer)
{
    // The layout starts without a parent, so the caller has to add it to an outer layout. The
    // spacer is handed back through the reference parameter, which lets setupUi pass its own
    // member to be filled in directly.
    auto *row = layout<QHBoxLayout>(name);
    row->addWidget(label);
    row->addWidget(editor);
    spacer = horizontalSpacer();
    row->addItem(spacer);
    return row;
}

} // namespace

namespace Ui {

// Call once per dialog, before any member is used: a second call would build new widgets and
// overwrite the pointers, while the dialog would keep its first layout. The order in which widgets
// are created also sets the default tab order, so moving a block can change keyboard navigation
// even when its grid position stays the same.
void MappingsDialog::setupUi(QDialog *dialog)
{
    // A name the caller has already given is kept, since style sheets and lookups may depend on
    // it.
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("MappingsDialog"));
    dialog->resize(866, 962);
    dialog->setSizePolicy(QSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum));

    // Two columns and three rows: the bar and the status layout span both columns, and row 1 has
    // the list in column 0 and the details in column 1.
    gridLayout = layout<QGridLayout>(dialog, "gridLayout");
    gridLayout->setHorizontalSpacing(2);
    gridLayout->setVerticalSpacing(0);
    gridLayout->setContentsMargins(4, 4, 4, 4);

    // Device-kind bar.
    controllerTypeButtonsWidget =
        make<QWidget>(dialog, "controllerTypeButtonsWidget", QSizePolicy::Expanding, QSizePolicy::Preferred);
    gridLayout_2 = layout<QGridLayout>(controllerTypeButtonsWidget, "gridLayout_2");
    gridLayout_2->setContentsMargins(4, 0, 4, 4);
    horizontalSpacer = ::horizontalSpacer();
    // Column 8, between the "All" button in 7 and the search box in 9, so spare width keeps the
    // box at the right edge. From column 0 the buttons run keyboard, MIDI, DMX, OSC, audio, other,
    // its select button, all; this differs from the order in which they are created.
    gridLayout_2->addItem(horizontalSpacer, 0, 8, 1, 1);
    midiFilterButton = filterButton(controllerTypeButtonsWidget, "midiFilterButton");
    // The exclusive group starts with one button checked. From then on a click on the checked
    // button cannot clear it, so one filter stays active. No slot has been connected by name yet,
    // so this initial state triggers none of those.
    midiFilterButton->setChecked(true);
    // A button group is not a widget and does not own its buttons; it is a child of the dialog so
    // that it is deleted with it.
    controllerTypeButtonGroup = new QButtonGroup(dialog);
    controllerTypeButtonGroup->setObjectName(QStringLiteral("controllerTypeButtonGroup"));
    controllerTypeButtonGroup->setExclusive(true);
    controllerTypeButtonGroup->addButton(midiFilterButton);
    gridLayout_2->addWidget(midiFilterButton, 0, 1, 1, 1);
    oscFilterButton = filterButton(controllerTypeButtonsWidget, "oscFilterButton");
    controllerTypeButtonGroup->addButton(oscFilterButton);
    gridLayout_2->addWidget(oscFilterButton, 0, 3, 1, 1);
    audioFilterButton = filterButton(controllerTypeButtonsWidget, "audioFilterButton");
    controllerTypeButtonGroup->addButton(audioFilterButton);
    gridLayout_2->addWidget(audioFilterButton, 0, 4, 1, 1);
    searchEdit = make<QSearchBox>(controllerTypeButtonsWidget, "searchEdit", QSizePolicy::Minimum, QSizePolicy::Fixed);
    searchEdit->setMinimumWidth(200);
    gridLayout_2->addWidget(searchEdit, 0, 9, 1, 1);
    keyboardFilterButton = filterButton(controllerTypeButtonsWidget, "keyboardFilterButton");
    controllerTypeButtonGroup->addButton(keyboardFilterButton);
    gridLayout_2->addWidget(keyboardFilterButton, 0, 0, 1, 1);
    otherFilterButton = filterButton(controllerTypeButtonsWidget, "otherFilterButton");
    controllerTypeButtonGroup->addButton(otherFilterButton);
    gridLayout_2->addWidget(otherFilterButton, 0, 5, 1, 1);
    allFilterButton = filterButton(controllerTypeButtonsWidget, "allFilterButton");
    controllerTypeButtonGroup->addButton(allFilterButton);
    gridLayout_2->addWidget(allFilterButton, 0, 7, 1, 1);
    dmxFilterButton = filterButton(controllerTypeButtonsWidget, "dmxFilterButton");
    controllerTypeButtonGroup->addButton(dmxFilterButton);
    gridLayout_2->addWidget(dmxFilterButton, 0, 2, 1, 1);
    // Checkable like the filters but not added to the exclusive group, so pressing it leaves the
    // chosen filter as it is, and choosing a filter does not release it.
    otherFilterSelectButton = filterButton(controllerTypeButtonsWidget, "otherFilterSelectButton");
    QIcon popupArrow;
    popupArrow.addFile(QStringLiteral(":/popupArrow.png"), QSize(), QIcon::Normal, QIcon::Off);
    otherFilterSelectButton->setIcon(popupArrow);
    gridLayout_2->addWidget(otherFilterSelectButton, 0, 6, 1, 1);
    gridLayout->addWidget(controllerTypeButtonsWidget, 0, 0, 1, 2);

    // Nothing is put in here by setupUi. An empty layout takes no height, so the row shows up once
    // something is added to it.
    statusBarLayout = layout<QVBoxLayout>("statusBarLayout");
    gridLayout->addLayout(statusBarLayout, 2, 0, 1, 2);

    // Details column.
    detailsWidget = make<QWidget>(dialog, "detailsWidget", QSizePolicy::Preferred, QSizePolicy::Preferred);
    // An explicit minimum replaces the one the layout would compute. The groups inside ask for
    // 340, which with the 4 pixel margins on both sides makes 348, so 377 decides. A row that
    // needs more than this does not raise the column's minimum by itself; adjust the number when
    // adding wide content.
    detailsWidget->setMinimumWidth(377);
    verticalLayout_9 = layout<QVBoxLayout>(detailsWidget, "verticalLayout_9");
    verticalLayout_9->setSpacing(4);
    verticalLayout_9->setContentsMargins(4, 4, 4, 4);

    // Holds the device row and then one group per kind of source: DMX, keyboard, OSC, other and
    // MIDI. All of them are built here and none is hidden, so showing just the group that fits the
    // current source is up to the code using the form.
    _1_sourceChannelGroup = rowGroup(detailsWidget, "_1_sourceChannelGroup");
    _1_sourceChannelGroup->setMinimumWidth(340);
    verticalLayout_3 = layout<QVBoxLayout>(_1_sourceChannelGroup, "verticalLayout_3");
    verticalLayout_3->setContentsMargins(12, 12, 12, 12);

    // A layout cannot be hidden but a widget can, so wrapping the row lets label and combo box be
    // shown or hidden together.
    sourceDevWidget = make<QWidget>(_1_sourceChannelGroup, "sourceDevWidget");
    horizontalLayout_2 = marginlessRow(sourceDevWidget, "horizontalLayout_2");
    sourceDevLayout = layout<QHBoxLayout>("sourceDevLayout");
    sourceDevLayout->setSizeConstraint(QLayout::SetFixedSize);
    {
        // Reads the current margins and writes them back with the left one at zero, so the label
        // lines up with those of the marginless rows. The braces keep the four names local; the
        // MIDI block below declares them again.
        int left, top, right, bottom;
        sourceDevLayout->getContentsMargins(&left, &top, &right, &bottom);
        sourceDevLayout->setContentsMargins(0, top, right, bottom);
    }
    label_8 = rowLabel(sourceDevWidget, "label_8", QSizePolicy::Preferred);
    sourceDevLayout->addWidget(label_8);
    // Created empty; the form adds no items to this or to its other combo boxes.
    sourceDevCombo = make<QComboBox>(sourceDevWidget, "sourceDevCombo", QSizePolicy::Expanding, QSizePolicy::Preferred);
    sourceDevCombo->setMinimumWidth(150);
    sourceDevLayout->addWidget(sourceDevCombo);
    horizontalLayout_2->addLayout(sourceDevLayout);
    verticalLayout_3->addWidget(sourceDevWidget);

    dmxSettingsGB = rowGroup(_1_sourceChannelGroup, "dmxSettingsGB");
    horizontalLayout_12 = marginlessRow(dmxSettingsGB, "horizontalLayout_12");
    label_7 = rowLabel(dmxSettingsGB, "label_7", QSizePolicy::Preferred);
    horizontalLayout_12->addWidget(label_7);
    dmxChannelSpin = make<QSpinBox>(dmxSettingsGB, "dmxChannelSpin", QSizePolicy::Preferred, QSizePolicy::Preferred);
    dmxChannelSpin->setMinimumWidth(50);
    dmxChannelSpin->setMaximumWidth(50);
    // DMX channels count from 1 to 512. A new spin box holds 0, which is below this range, so
    // setting the range also moves the value to 1.
    dmxChannelSpin->setRange(1, 512);
    horizontalLayout_12->addWidget(dmxChannelSpin);
    dmx16bitsCheckBox = make<QCheckBox>(dmxSettingsGB, "dmx16bitsCheckBox");
    horizontalLayout_12->addWidget(dmx16bitsCheckBox);
    horizontalSpacer_2 = ::horizontalSpacer();
    horizontalLayout_12->addItem(horizontalSpacer_2);
    dmxLearnButton = make<QPushButton>(dmxSettingsGB, "dmxLearnButton", QSizePolicy::Minimum, QSizePolicy::Preferred);
    dmxLearnButton->setMinimumSize(80, 0);
    // Minimum and maximum width are both 80, so the button has a fixed width; its height may go up
    // to 32.
    dmxLearnButton->setMaximumSize(80, 32);
    horizontalLayout_12->addWidget(dmxLearnButton);
    verticalLayout_3->addWidget(dmxSettingsGB);

    keyboardSettingsGB = rowGroup(_1_sourceChannelGroup, "keyboardSettingsGB");
    // The keyboard row has no list of channels to choose from, hence false; its choose pointer is
    // null and is not copied to a member.
    const ChannelRow keyboard = channelRow(keyboardSettingsGB, "horizontalLayout_4", "label_2", "keyb", false);
    horizontalLayout_4 = keyboard.layout;
    label_2 = keyboard.label;
    keybChannel = keyboard.channel;
    // Disabled means the user cannot type here, while setText from code still works. The other row
    // does the same; the OSC text stays editable.
    keybChannel->setEnabled(false);
    horizontalSpacer_3 = keyboard.spacer;
    keybLearnButton = keyboard.learn;
    verticalLayout_3->addWidget(keyboardSettingsGB);

    oscSettingsGB = rowGroup(_1_sourceChannelGroup, "oscSettingsGB");
    const ChannelRow osc = channelRow(oscSettingsGB, "horizontalLayout_7", "label_3", "osc", true);
    horizontalLayout_7 = osc.layout;
    label_3 = osc.label;
    oscChannel = osc.channel;
    oscChooseChannelButton = osc.choose;
    oscLearnButton = osc.learn;
    verticalLayout_3->addWidget(oscSettingsGB);

    otherSettingsGB = rowGroup(_1_sourceChannelGroup, "otherSettingsGB");
    const ChannelRow other = channelRow(otherSettingsGB, "horizontalLayout_16", "label_4", "other", true);
    horizontalLayout_16 = other.layout;
    label_4 = other.label;
    otherChannel = other.channel;
    otherChannel->setEnabled(false);
    otherChooseChannelButton = other.choose;
    otherLearnButton = other.learn;
    verticalLayout_3->addWidget(otherSettingsGB);

    midiSettingsGB = rowGroup(_1_sourceChannelGroup, "midiSettingsGB", QSizePolicy::Preferred);
    verticalLayout_4 = layout<QVBoxLayout>(midiSettingsGB, "verticalLayout_4");
    verticalLayout_4->setContentsMargins(0, 0, 0, 0);
    horizontalLayout_8 = layout<QHBoxLayout>("horizontalLayout_8");
    {
        // Here both side margins become zero, so the Learn button also reaches the right edge of
        // the group. Top and bottom keep the values just read.
        int left, top, right, bottom;
        horizontalLayout_8->getContentsMargins(&left, &top, &right, &bottom);
        horizontalLayout_8->setContentsMargins(0, top, 0, bottom);
    }
    label_9 = rowLabel(midiSettingsGB, "label_9", QSizePolicy::Preferred);
    horizontalLayout_8->addWidget(label_9);
    midiChannelCombo = make<QComboBox>(midiSettingsGB, "midiChannelCombo");
    midiChannelCombo->setMinimumWidth(60);
    midiChannelCombo->setMaximumWidth(80);
    horizontalLayout_8->addWidget(midiChannelCombo);
    horizontalSpacer_4 = ::horizontalSpacer();
    horizontalLayout_8->addItem(horizontalSpacer_4);
    midiLearnButton = make<QPushButton>(midiSettingsGB, "midiLearnButton");
    midiLearnButton->setMinimumSize(80, 0);
    midiLearnButton->setMaximumSize(80, 32);
    horizontalLayout_8->addWidget(midiLearnButton);
    verticalLayout_4->addLayout(horizontalLayout_8);

    label_11 = rowLabel(midiSettingsGB, "label_11", QSizePolicy::Preferred);
    midiControlTypeCombo = make<QComboBox>(midiSettingsGB, "midiControlTypeCombo", QSizePolicy::Preferred, QSizePolicy::Fixed);
    midiControlTypeCombo->setMinimumWidth(140);
    // detailRow stores the new spacer in horizontalSpacer_5 through its reference parameter; the
    // rows below do the same with their own members.
    horizontalLayout_9 = detailRow("horizontalLayout_9", label_11, midiControlTypeCombo, horizontalSpacer_5);
    verticalLayout_4->addLayout(horizontalLayout_9);

    // Note and controller details sit in separate groups under the event type, so one can be
    // hidden without touching the other.
    midiNoteDetailsGB = rowGroup(midiSettingsGB, "midiNoteDetailsGB", QSizePolicy::Preferred);
    verticalLayout_7 = layout<QVBoxLayout>(midiNoteDetailsGB, "verticalLayout_7");
    verticalLayout_7->setContentsMargins(0, 0, 0, 0);
    label_16 = rowLabel(midiNoteDetailsGB, "label_16", QSizePolicy::Preferred);
    midiNoteOctaveSpin =
        make<QSpinBox>(midiNoteDetailsGB, "midiNoteOctaveSpin", QSizePolicy::Preferred, QSizePolicy::Preferred);
    midiNoteOctaveSpin->setMinimumWidth(60);
    // Eleven octaves, from -2 up to 8. The initial 0 lies inside the range, so setRange leaves it
    // alone, and setValue spells out the start value.
    midiNoteOctaveSpin->setRange(-2, 8);
    midiNoteOctaveSpin->setValue(0);
    horizontalLayout_13 = detailRow("horizontalLayout_13", label_16, midiNoteOctaveSpin, horizontalSpacer_6);
    verticalLayout_7->addLayout(horizontalLayout_13);
    label_15 = make<QLabel>(midiNoteDetailsGB, "label_15");
    label_15->setMinimumWidth(80);
    midiNoteCombo = make<QComboBox>(midiNoteDetailsGB, "midiNoteCombo");
    midiNoteCombo->setMinimumWidth(60);
    horizontalLayout_11 = detailRow("horizontalLayout_11", label_15, midiNoteCombo, horizontalSpacer_7);
    verticalLayout_7->addLayout(horizontalLayout_11);
    verticalLayout_4->addWidget(midiNoteDetailsGB);

    midiCCDetailsGB = rowGroup(midiSettingsGB, "midiCCDetailsGB", QSizePolicy::Preferred);
    verticalLayout_8 = layout<QVBoxLayout>(midiCCDetailsGB, "verticalLayout_8");
    verticalLayout_8->setContentsMargins(0, 0, 0, 0);
    label_13 = make<QLabel>(midiCCDetailsGB, "label_13");
    label_13->setMinimumWidth(80);
    midiCCTypeCombo = make<QComboBox>(midiCCDetailsGB, "midiCCTypeCombo");
    midiCCTypeCombo->setMinimumWidth(140);
    midiCCTypeCombo->setMaximumWidth(150);
    horizontalLayout_10 = detailRow("horizontalLayout_10", label_13, midiCCTypeCombo, horizontalSpacer_8);
    verticalLayout_8->addLayout(horizontalLayout_10);
    label_14 = rowLabel(midiCCDetailsGB, "label_14", QSizePolicy::Preferred);
    midiCCNumSpin = make<QSpinBox>(midiCCDetailsGB, "midiCCNumSpin");
    midiCCNumSpin->setMinimumWidth(60);
    // MIDI data bytes carry seven bits, so controller numbers end at 127.
    midiCCNumSpin->setRange(0, 127);
    horizontalLayout_15 = detailRow("horizontalLayout_15", label_14, midiCCNumSpin, horizontalSpacer_9);
    verticalLayout_8->addLayout(horizontalLayout_15);
    verticalLayout_4->addWidget(midiCCDetailsGB);
    verticalLayout_3->addWidget(midiSettingsGB);
    verticalLayout_9->addWidget(_1_sourceChannelGroup);

    // Mapping parameters.
    _2_mappingParamsGroup = rowGroup(detailsWidget, "_2_mappingParamsGroup");
    // Same minimum as the source and filter groups, so the three keep a common width down the
    // column.
    _2_mappingParamsGroup->setMinimumWidth(340);
    verticalLayout_5 = layout<QVBoxLayout>(_2_mappingParamsGroup, "verticalLayout_5");
    verticalLayout_5->setContentsMargins(12, 12, 12, 12);
    toggleCheckBox = make<QCheckBox>(_2_mappingParamsGroup, "toggleCheckBox");
    verticalLayout_5->addWidget(toggleCheckBox);
    horizontalLayout_5 = layout<QHBoxLayout>("horizontalLayout_5");
    sourceRangeLabel = rowLabel(_2_mappingParamsGroup, "sourceRangeLabel", QSizePolicy::Minimum);
    horizontalLayout_5->addWidget(sourceRangeLabel);
    sourceRange = make<QRangeWidget>(_2_mappingParamsGroup, "sourceRange", QSizePolicy::Expanding, QSizePolicy::Preferred);
    sourceRange->setMinimumSize(100, 18);
    horizontalLayout_5->addWidget(sourceRange);
    verticalLayout_5->addLayout(horizontalLayout_5);
    horizontalLayout_14 = layout<QHBoxLayout>("horizontalLayout_14");
    targetRangeLabel = rowLabel(_2_mappingParamsGroup, "targetRangeLabel", QSizePolicy::Minimum);
    horizontalLayout_14->addWidget(targetRangeLabel);
    targetRange = make<QRangeWidget>(_2_mappingParamsGroup, "targetRange", QSizePolicy::Expanding, QSizePolicy::Preferred);
    targetRange->setMinimumSize(100, 18);
    horizontalLayout_14->addWidget(targetRange);
    verticalLayout_5->addLayout(horizontalLayout_14);
    // A frame without a border, there to hold label and slider as one widget that can be shown,
    // hidden or disabled as a whole.
    sensitivityFrame = make<QFrame>(_2_mappingParamsGroup, "sensitivityFrame");
    sensitivityFrame->setFrameShape(QFrame::NoFrame);
    sensitivityFrame->setFrameShadow(QFrame::Plain);
    sensitivityFrame->setLineWidth(0);
    horizontalLayout_6 = marginlessRow(sensitivityFrame, "horizontalLayout_6");
    label_5 = rowLabel(sensitivityFrame, "label_5", QSizePolicy::Minimum);
    label_5->setMaximumHeight(22);
    horizontalLayout_6->addWidget(label_5);
    sensitivitySlider = make<Slider>(sensitivityFrame, "sensitivitySlider");
    {
        // Set by hand because make offers no stretch. A stretch of 1 gives the slider the spare
        // width, while the label next to it has a stretch of 0.
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        policy.setHorizontalStretch(1);
        sensitivitySlider->setSizePolicy(policy);
    }
    sensitivitySlider->setOrientation(Qt::Horizontal);
    horizontalLayout_6->addWidget(sensitivitySlider);
    verticalLayout_5->addWidget(sensitivityFrame);
    circularCheckBox = make<QCheckBox>(_2_mappingParamsGroup, "circularCheckBox");
    verticalLayout_5->addWidget(circularCheckBox);
    verticalLayout_9->addWidget(_2_mappingParamsGroup);

    // Filter parameters.
    _3_filterParamsGroup = rowGroup(detailsWidget, "_3_filterParamsGroup");
    _3_filterParamsGroup->setMinimumWidth(340);
    gridLayout_5 = layout<QGridLayout>(_3_filterParamsGroup, "gridLayout_5");
    gridLayout_5->setContentsMargins(12, 12, 12, 12);
    filterCheckBox = make<QCheckBox>(_3_filterParamsGroup, "filterCheckBox", QSizePolicy::Preferred, QSizePolicy::Fixed);
    filterCheckBox->setMinimumWidth(80);
    gridLayout_5->addWidget(filterCheckBox, 0, 0, 1, 1);
    filterComboBox = make<QComboBox>(_3_filterParamsGroup, "filterComboBox", QSizePolicy::Preferred, QSizePolicy::Fixed);
    gridLayout_5->addWidget(filterComboBox, 0, 1, 1, 1);
    horizontalSpacer_10 = ::horizontalSpacer();
    gridLayout_5->addItem(horizontalSpacer_10, 0, 2, 1, 1);
    // Arrays of the members' addresses, so the loop can assign to the form's fields. Entry i must
    // match number i + 1 in both arrays, or a member would point at a widget with another object
    // name.
    QLabel **labels[] = {&filterParam1Label, &filterParam2Label, &filterParam3Label, &filterParam4Label};
    Slider **sliders[] = {&filterParam1Slider, &filterParam2Slider, &filterParam3Slider, &filterParam4Slider};
    // Row 0 has the check box and the filter choice, so the parameters start in row 1. For i = 0
    // this creates filterParam1Label and filterParam1Slider in row 1, for i = 3 filterParam4Label
    // and filterParam4Slider in row 4.
    for (int i = 0; i < 4; ++i) {
        const QByteArray labelName = "filterParam" + QByteArray::number(i + 1) + "Label";
        const QByteArray sliderName = "filterParam" + QByteArray::number(i + 1) + "Slider";
        QLabel *label = rowLabel(_3_filterParamsGroup, labelName.constData(), QSizePolicy::Preferred);
        label->setMaximumHeight(22);
        gridLayout_5->addWidget(label, i + 1, 0, 1, 1);
        Slider *slider = make<Slider>(_3_filterParamsGroup, sliderName.constData());
        slider->setOrientation(Qt::Horizontal);
        // Spans columns 1 and 2, so the slider also covers the width the spacer takes up in row 0.
        gridLayout_5->addWidget(slider, i + 1, 1, 1, 2);
        *labels[i] = label;
        *sliders[i] = slider;
    }
    verticalLayout_9->addWidget(_3_filterParamsGroup);
    verticalSpacer = ::verticalSpacer();
    // Absorbs spare height, which keeps the groups at the top and the copy and paste buttons at
    // the bottom.
    verticalLayout_9->addItem(verticalSpacer);

    // Copy and paste.
    copyPasteSettingsWidget = make<QWidget>(detailsWidget, "copyPasteSettingsWidget");
    gridLayout_3 = layout<QGridLayout>(copyPasteSettingsWidget, "gridLayout_3");
    copySettingsButton =
        make<QPushButton>(copyPasteSettingsWidget, "copySettingsButton", QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The width limit is far beyond a normal window; in effect just the height is capped, at 32.
    copySettingsButton->setMaximumSize(65535, 32);
    gridLayout_3->addWidget(copySettingsButton, 0, 1, 1, 1);
    pasteSettingsButton =
        make<QPushButton>(copyPasteSettingsWidget, "pasteSettingsButton", QSizePolicy::Preferred, QSizePolicy::Preferred);
    pasteSettingsButton->setMaximumSize(65535, 32);
    gridLayout_3->addWidget(pasteSettingsButton, 0, 2, 1, 1);
    horizontalSpacer_11 = ::horizontalSpacer();
    // The spacer is in column 0, left of both buttons, and so pushes them to the right.
    gridLayout_3->addItem(horizontalSpacer_11, 0, 0, 1, 1);
    verticalLayout_9->addWidget(copyPasteSettingsWidget);
    gridLayout->addWidget(detailsWidget, 1, 1, 1, 1);

    // Left column.
    leftWidget = make<QWidget>(dialog, "leftWidget", QSizePolicy::Expanding, QSizePolicy::Preferred);
    verticalLayout = layout<QVBoxLayout>(leftWidget, "verticalLayout");
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    mappingListWidget = make<QWidget>(leftWidget, "mappingListWidget", QSizePolicy::Expanding, QSizePolicy::Preferred);
    horizontalLayout = layout<QHBoxLayout>(mappingListWidget, "horizontalLayout");
    horizontalLayout->setSpacing(0);
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    mappingListLeftWidget =
        make<QWidget>(mappingListWidget, "mappingListLeftWidget", QSizePolicy::Minimum, QSizePolicy::Expanding);
    verticalLayout_2 = layout<QVBoxLayout>(mappingListLeftWidget, "verticalLayout_2");
    verticalLayout_2->setContentsMargins(6, 8, 6, 8);
    addMappingButton = make<QToolButton>(mappingListLeftWidget, "addMappingButton");
    addMappingButton->setMinimumSize(20, 20);
    QIcon addIcon;
    // The icon has a single pixmap, registered for the On state. The button is not checkable here
    // and so is drawn in the Off state, for which QIcon falls back to the pixmap it has.
    addIcon.addFile(QStringLiteral(":/presetAddSel.png"), QSize(), QIcon::Normal, QIcon::On);
    addMappingButton->setIcon(addIcon);
    addMappingButton->setIconSize(QSize(20, 20));
    verticalLayout_2->addWidget(addMappingButton);
    verticalSpacer_2 = ::verticalSpacer();
    verticalLayout_2->addItem(verticalSpacer_2);
    horizontalLayout->addWidget(mappingListLeftWidget);
    mappingListRightWidget =
        make<QWidget>(mappingListWidget, "mappingListRightWidget", QSizePolicy::Expanding, QSizePolicy::Preferred);
    gridLayout_4 = layout<QGridLayout>(mappingListRightWidget, "gridLayout_4");
    gridLayout_4->setContentsMargins(0, 20, 0, 4);
    mappingsListWidget =
        make<QListWidget>(mappingListRightWidget, "mappingsListWidget", QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Rows 0 and 1 of this grid stay empty and take no height, so the gap above the list comes
    // from the top margin of 20.
    gridLayout_4->addWidget(mappingsListWidget, 2, 0, 1, 1);
    horizontalLayout->addWidget(mappingListRightWidget);
    verticalLayout->addWidget(mappingListWidget);
    gridLayout->addWidget(leftWidget, 1, 0, 1, 1);

    // Texts are set before the slots are connected, so the text changes made here do not reach
    // slots connected by name.
    retranslateUi(dialog);
    // Connects slots of the dialog named on_<objectName>_<signal> to the children with those
    // object names. Renaming a widget above therefore breaks such a connection at run time, not at
    // compile time.
    QMetaObject::connectSlotsByName(dialog);
}

// Can be called again after a language change, but it also resets the three channel texts to their
// placeholder, so the caller must then show the current channels again. Combo box items, values
// and check states are left alone.
void MappingsDialog::retranslateUi(QDialog *dialog)
{
    // The context "MappingsDialog" is part of the key in the translation files; if it changes,
    // existing translations are no longer found and the source text is shown.
    const auto tr = [](const char *text) { return QCoreApplication::translate("MappingsDialog", text, nullptr); };
    dialog->setWindowTitle(tr("Control List"));
    keyboardFilterButton->setText(tr("Keyb."));
    midiFilterButton->setText(tr("MIDI"));
    dmxFilterButton->setText(tr("DMX"));
    oscFilterButton->setText(tr("OSC"));
    audioFilterButton->setText(tr("Audio"));
    otherFilterButton->setText(tr("PS3/4"));
    // An empty text leaves just the arrow icon on the button.
    otherFilterSelectButton->setText(QString());
    allFilterButton->setText(tr("All"));
    // A tool button shows just its icon by default, so this text is normally not seen.
    addMappingButton->setText(tr("+"));
    // Untitled frames; a new group box has to be added to this list if its title is to be cleared
    // too.
    for (QGroupBox *group : {_1_sourceChannelGroup, dmxSettingsGB, keyboardSettingsGB, oscSettingsGB, otherSettingsGB,
             midiSettingsGB, midiNoteDetailsGB, midiCCDetailsGB, _2_mappingParamsGroup, _3_filterParamsGroup})
        group->setTitle(QString());
    label_8->setText(tr("Source Device:"));
    label_7->setText(tr("DMX Channel:"));
    dmx16bitsCheckBox->setText(tr("16 bits"));
    dmxLearnButton->setText(tr("Learn"));
    label_2->setText(tr("Key:"));
    // A placeholder until code writes the real channel. The OSC and other rows get the same one.
    keybChannel->setText(tr("SP"));
    keybLearnButton->setText(tr("Learn"));
    label_3->setText(tr("OSC address:"));
    oscChannel->setText(tr("SP"));
    oscChooseChannelButton->setText(QString());
    oscLearnButton->setText(tr("Learn"));
    label_4->setText(tr("Channel:"));
    otherChannel->setText(tr("SP"));
    otherChooseChannelButton->setText(QString());
    otherLearnButton->setText(tr("Learn"));
    label_9->setText(tr("Midi Channel:"));
    midiLearnButton->setText(tr("Learn"));
    label_11->setText(tr("Event Type:"));
    label_16->setText(tr("Octave:"));
    label_15->setText(tr("Note:"));
    label_13->setText(tr("CC Type:"));
    label_14->setText(tr("CC Number:"));
    toggleCheckBox->setText(tr("Toggle"));
    sourceRangeLabel->setText(tr("Source range:"));
    targetRangeLabel->setText(tr("Target range:"));
    label_5->setText(tr("Sensivitity:"));
    circularCheckBox->setText(tr("Circular"));
    filterCheckBox->setText(tr("Filter"));
    for (QLabel *label : {filterParam1Label, filterParam2Label, filterParam3Label, filterParam4Label})
        label->setText(tr("Param1:"));
    copySettingsButton->setText(tr("Copy settings"));
    pasteSettingsButton->setText(tr("Paste settings"));
}

} // namespace Ui
