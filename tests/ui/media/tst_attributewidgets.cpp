// The attribute editors: one per type, showing the attribute's value without
// emitting and reporting each user edit with the new value.
#include "core/attribute.h"
#include "core/attributecontainer.h"
#include "core/colorattribute.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"
#include "ui/control/attributeeditorwidget.h"
#include "ui/control/qmappablespinbox.h"
#include "ui/control/slider.h"
#include "ui/media/qattributewidget.h"
#include "platform/colorpicker/qtcolorpicker.h"

#include <QtTest/QSignalSpy>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSpinBox>

#include <QtCore/QDir>

#include <limits>
#include <memory>

namespace {

// A container that records what the editor reports.
class Settings : public AttributeContainer
{
public:
    // Adds one entry per call, holding that call's keys, so the size of the list tells how many
    // times changes were reported.
    void onAttributesChanged(const std::vector<std::string> &keys) override { changes.push_back(keys); }
    std::vector<std::vector<std::string>> changes;
};

// Searches all descendants but not the widget itself, and also matches subclasses: asking for
// QSpinBox finds a QMappableSpinBox. A null widget and a missing editor both give null.
template <class T>
T *editorOf(QAttributeWidget *widget)
{
    return widget ? widget->findChild<T *>() : nullptr;
}

} // namespace

// Most tests take the same path: createAttributeWidget() wraps an attribute, editorOf() digs out
// the Qt control inside, the control is changed, and a spy on onAttributeWidgetChanged reads the
// new value from argument 1. These single widgets only report; the last two tests use
// AttributeEditorWidget, which also writes the value to the attribute and tells the container.
class TestAttributeWidgets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void factoryByType()
    {
        QWidget parent;
        // A null class name means that no editor is expected. Should one be created all the same,
        // its class name is compared with an empty string and the check fails.
        const auto check = [&parent](const std::shared_ptr<Attribute> &attribute, const char *className) {
            // The widget has both a parent and a unique_ptr. That works because it is deleted
            // first and then leaves the parent's list of children.
            std::unique_ptr<QAttributeWidget> widget(createAttributeWidget(attribute, nullptr, &parent));
            return widget ? QString::fromLatin1(widget->metaObject()->className()) == QLatin1String(className)
                          : className == nullptr;
        };
        QVERIFY(check(std::make_shared<AttributeT<bool, NA_BOOL>>(true), "QAttributeBool"));
        QVERIFY(check(std::make_shared<AttributeT<int, NA_INT>>(1), "QAttributeSpin"));
        QVERIFY(check(std::make_shared<AttributeT<double, NA_DOUBLE>>(1.0), "QAttributeDoubleSpin"));
        QVERIFY(check(std::make_shared<AttributeT<std::string, NA_STRING>>("x"), "QAttributeString"));
        QVERIFY(check(EnumAttribute::create({"a"}), "QAttributeEnum"));
        QVERIFY(check(std::make_shared<ColorAttribute>(Eigen::Vector4f(0, 0, 0, 0)), "QAttributeColor"));
        // A float attribute has no editor of its own, so the factory must return null instead of
        // falling back to the double editor.
        QVERIFY(check(std::make_shared<AttributeT<float, NA_FLOAT>>(1.0f), nullptr));
    }

    // An entry "-" turns into a separator but keeps its place in the list, so the indexes of combo
    // box and enumeration stay the same: "B" is at 2, not at 1.
    void enumerationWithSeparator()
    {
        auto attribute = EnumAttribute::create({"A", "-", "B"});
        attribute->setEntry("B");
        std::unique_ptr<QAttributeWidget> widget(createAttributeWidget(attribute, nullptr, nullptr));
        auto *combo = editorOf<QComboBox>(widget.get());
        QVERIFY(combo);
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->itemText(0), QStringLiteral("A"));
        // QComboBox marks its separators with this text in the accessible description role, so
        // this tells a true separator from an item named "-".
        QCOMPARE(combo->itemData(1, Qt::AccessibleDescriptionRole).toString(), QStringLiteral("separator"));
        QCOMPARE(combo->currentIndex(), 2);
        QSignalSpy edits(widget.get(), &QAttributeWidget::onAttributeWidgetChanged);
        attribute->setEntry("A");
        // Showing a value set from code must move the combo box without looking like a user's
        // edit.
        widget->updateFromAttribute();
        QCOMPARE(combo->currentIndex(), 0);
        QCOMPARE(edits.count(), 0);
        combo->setCurrentIndex(2);
        QCOMPARE(edits.count(), 1);
        // The edit carries the entry's text, not its index.
        QCOMPARE(edits.first().at(1).toString(), QStringLiteral("B"));
    }

    // Components are cut off, not rounded: 127.9 becomes 127, where rounding would give 128.
    void colourComponentsAreTruncated()
    {
        auto attribute = std::make_shared<ColorAttribute>(Eigen::Vector4f(255.0f, 127.9f, 0.0f, 255.0f));
        std::unique_ptr<QAttributeWidget> widget(createAttributeWidget(attribute, nullptr, nullptr));
        auto *picker = editorOf<QtColorPicker>(widget.get());
        QVERIFY(picker);
        QCOMPARE(picker->currentColor(), QColor(255, 127, 0, 255));
        QCOMPARE(picker->colorCount(), 6);
        QCOMPARE(picker->color(3), QColor(Qt::red));
        QSignalSpy edits(widget.get(), &QAttributeWidget::onAttributeWidgetChanged);
        // Triggering the popup's action stands for the user picking that colour; it must be
        // reported once, as a QColor.
        picker->popup()->actions().at(4)->trigger();
        QCOMPARE(edits.count(), 1);
        QCOMPARE(edits.first().at(1).value<QColor>(), QColor(Qt::green));
    }

    void flagStates_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("emitted");
        QTest::newRow("checked") << int(Qt::Checked) << true;
        // The attribute knows only true and false, so the third state of a check box has to map to
        // one of them.
        QTest::newRow("partial counts as off") << int(Qt::PartiallyChecked) << false;
    }
    void flagStates()
    {
        QFETCH(int, state);
        QFETCH(bool, emitted);
        auto attribute = std::make_shared<AttributeT<bool, NA_BOOL>>(false);
        std::unique_ptr<QAttributeWidget> widget(createAttributeWidget(attribute, nullptr, nullptr));
        auto *check = editorOf<QCheckBox>(widget.get());
        QVERIFY(check);
        // Without this the partial state would not be a regular state of the box.
        check->setTristate(true);
        QSignalSpy edits(widget.get(), &QAttributeWidget::onAttributeWidgetChanged);
        check->setCheckState(Qt::CheckState(state));
        // Even the partial state sends one edit, although the false it reports equals the value
        // the attribute already has.
        QCOMPARE(edits.count(), 1);
        QCOMPARE(edits.first().at(1).toBool(), emitted);
    }

    // Read-only disables the control but must not hide the value.
    void readOnlyEditorIsDisabled()
    {
        Settings settings;
        settings.addStringAttribute("NAME", "desk", "Name", ATTRIBUTE_READ_ONLY);
        std::unique_ptr<QAttributeWidget> widget(createAttributeWidget(settings.attributeAt("NAME"), nullptr, nullptr));
        QVERIFY(!editorOf<QLineEdit>(widget.get())->isEnabled());
        QCOMPARE(editorOf<QLineEdit>(widget.get())->text(), QStringLiteral("desk"));
    }

    void unrangedNumbersUseSpinBoxes()
    {
        // This type can hold a range, but none is set here, so it has to behave like a plain
        // number and allow every int.
        auto whole = std::make_shared<AttributeTWithRange<int, NA_INT>>(3);
        std::unique_ptr<QAttributeWidget> wholeWidget(createAttributeWidget(whole, nullptr, nullptr));
        auto *spin = editorOf<QSpinBox>(wholeWidget.get());
        QVERIFY(spin);
        QCOMPARE(spin->minimum(), std::numeric_limits<int>::min());
        QCOMPARE(spin->maximum(), std::numeric_limits<int>::max());
        QCOMPARE(spin->value(), 3);
        // The spin box can stand for a control node, and a typed number is
        // reported as an int.
        QVERIFY(qobject_cast<QMappableSpinBox *>(spin));
        QSignalSpy typed(wholeWidget.get(), &QAttributeWidget::onAttributeWidgetChanged);
        // Selecting the old text first makes the typing replace the 3 instead of adding to it.
        spin->selectAll();
        QTest::keyClicks(spin, QStringLiteral("42"));
        // Each key may send its own edit, first 4 and then 42, so only the last one is checked.
        QVERIFY(typed.count() >= 1);
        QCOMPARE(typed.last().at(1).value<QVariant>(), QVariant(42));
        // The widget reports the edit but does not write it; the attribute still holds its old
        // value.
        QCOMPARE(whole->value(), 3);
        auto real = std::make_shared<AttributeT<double, NA_DOUBLE>>(0.5);
        std::unique_ptr<QAttributeWidget> realWidget(createAttributeWidget(real, nullptr, nullptr));
        auto *doubleSpin = editorOf<QDoubleSpinBox>(realWidget.get());
        QVERIFY(doubleSpin);
        // Five decimals and a billion either way are the limits for a real number without a range.
        QCOMPARE(doubleSpin->decimals(), 5);
        QCOMPARE(doubleSpin->minimum(), -1000000000.0);
        QCOMPARE(doubleSpin->maximum(), 1000000000.0);
        QSignalSpy edits(realWidget.get(), &QAttributeWidget::onAttributeWidgetChanged);
        real->setValue(0.25);
        realWidget->updateFromAttribute();
        QCOMPARE(doubleSpin->value(), 0.25);
        QCOMPARE(edits.count(), 0);
    }

    // The slider counts from 0, so the minimum is taken off for display and added back in the
    // report. For 5 to 15 it runs to 15 - 5 = 10, value 8 sits at 8 - 5 = 3, and position 4 is
    // reported as 4 + 5 = 9.
    void rangedWholeNumberUsesASlider()
    {
        auto attribute = std::make_shared<AttributeTWithRange<int, NA_INT>>(8);
        attribute->minimum = 5;
        attribute->maximum = 15;
        std::unique_ptr<QAttributeWidget> widget(createAttributeWidget(attribute, nullptr, nullptr));
        auto *slider = editorOf<Slider>(widget.get());
        QVERIFY(slider);
        QVERIFY(!editorOf<QSpinBox>(widget.get()));
        QCOMPARE(slider->maximum(), 10);
        QCOMPARE(slider->value(), 3);
        QSignalSpy edits(widget.get(), &QAttributeWidget::onAttributeWidgetChanged);
        slider->setValue(4);
        QCOMPARE(edits.count(), 1);
        QCOMPARE(edits.first().at(1).toInt(), 9);
        // The type matters as well as the number: an int attribute has to get an int back, not a
        // double.
        QCOMPARE(edits.first().at(1).type(), QVariant::Int);
        // Showing the attribute again emits nothing.
        attribute->setValue(15);
        widget->updateFromAttribute();
        QCOMPARE(slider->value(), 10);
        QCOMPARE(edits.count(), 1);
        widget->resize(200, 24);
        widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
        // Keeps a picture to look at; no check depends on it.
        widget->grab().save(QString::fromLocal8Bit(qgetenv("KORVALITE_TEST_ARTIFACTS")).isEmpty()
                ? QDir::tempPath() + QStringLiteral("/attributeslider.png")
                : QString::fromLocal8Bit(qgetenv("KORVALITE_TEST_ARTIFACTS")) + QStringLiteral("/attributeslider.png"));
    }

    void rangedRealUsesASlider_data()
    {
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<bool>("slider");
        QTest::newRow("0..1") << 0.0 << 1.0 << true;
        // The full range of double counts as no range. Its width, maximum minus minimum, overflows
        // to infinity, so no slider position could be worked out from it.
        QTest::newRow("whole double range") << std::numeric_limits<double>::lowest() << std::numeric_limits<double>::max()
                                            << false;
    }
    void rangedRealUsesASlider()
    {
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        QFETCH(bool, slider);
        auto attribute = std::make_shared<AttributeTWithRange<double, NA_DOUBLE>>(0.5);
        attribute->minimum = minimum;
        attribute->maximum = maximum;
        std::unique_ptr<QAttributeWidget> widget(createAttributeWidget(attribute, nullptr, nullptr));
        // Exactly one of the two controls may exist, never both and never neither.
        QCOMPARE(editorOf<Slider>(widget.get()) != nullptr, slider);
        QCOMPARE(editorOf<QDoubleSpinBox>(widget.get()) != nullptr, !slider);
        // Slider positions are whole numbers, so the real value is scaled: 0.5 in the middle of 0
        // to 1 sits at 500.
        if (slider)
            QCOMPARE(editorOf<Slider>(widget.get())->value(), 500);
    }

    // Follows an edit all the way: the spin box reports it, the editor stores it in the attribute,
    // and the container is told which key changed.
    void editorRowsAndEdits()
    {
        Settings settings;
        settings.addIntAttribute("PORT", 8000, "Port", 0);
        // The container names an attribute by its key when given no label; an editable one may still lose it.
        settings.addStringAttribute("HIDDEN", "x", "", 0)->label.clear();
        settings.addStringAttribute("NAME", "desk", "Name", ATTRIBUTE_READ_ONLY);
        AttributeEditorWidget editor;
        // Set before the container is given, since that call builds the rows. Changing it later
        // takes effect through rebuild().
        editor.showReadOnly = false;
        QVERIFY(editor.setAttributeContainer(&settings));
        // The label-less attribute and the read-only one have no row.
        QCOMPARE(editor.findChildren<QLabel *>().size(), 1);
        auto *spin = editor.findChild<QSpinBox *>();
        QVERIFY(spin);
        spin->setValue(9000);
        // One edit gives one report, naming the edited key alone.
        QCOMPARE(settings.changes.size(), std::size_t(1));
        QCOMPARE(settings.changes.front(), std::vector<std::string>{"PORT"});
        using IntAttribute = AttributeT<int, NA_INT>;
        // static_pointer_cast checks nothing at run time, so the key must really belong to an int
        // attribute.
        QCOMPARE(std::static_pointer_cast<IntAttribute>(settings.attributeAt("PORT"))->value(), 9000);
        // A rebuild starts from an empty form.
        editor.showReadOnly = true;
        QVERIFY(editor.rebuild());
        // "Port" and "Name". Rows left over from the first build would make it three, and the
        // attribute without a label still gets none.
        QCOMPARE(editor.findChildren<QLabel *>().size(), 2);
        AttributeEditorWidget empty;
        // A null container is refused with false, which leaves the editor usable as an empty one.
        QVERIFY(!empty.setAttributeContainer(nullptr));
    }

    // A value the attribute rejects must end in the editor: the exception is caught and logged,
    // the old value stays, and the container hears nothing.
    void refusedValueIsLoggedAndNotReported()
    {
        Settings settings;
        auto ranged = std::make_shared<AttributeTWithRange<int, NA_INT>>(5);
        ranged->minimum = 0;
        ranged->maximum = 10;
        settings.addAttribute("LEVEL", ranged, "Level", 0);
        AttributeEditorWidget editor;
        QVERIFY(editor.setAttributeContainer(&settings));
        // Has to exist before the call below, or the message would be missed.
        LogCapture log;
        // Called directly, because the control for a range of 0 to 10 would not offer 20.
        editor.onAttributeWidgetChanged(ranged.get(), 20);
        QVERIFY(log.contains(QStringLiteral("Catched exception setting attribute LEVEL")));
        QCOMPARE(ranged->value(), 5);
        QVERIFY(settings.changes.empty());
    }
};

KORVALITE_TEST_MAIN(TestAttributeWidgets)
#include "tst_attributewidgets.moc"
