/*
 * Drives the master tab against a real document and checks that control nodes, widgets, document
 * and undo stack agree. Each test builds its own Tab, which owns a document and a shown widget
 * bound to it, then acts from one side: a node value, a document setter, a key or mouse event, or
 * a queued dialog answer. The effect is read back on the other sides. Undo counts start from zero
 * because Tab clears the stack last, after the widget is up.
 */
#include "control/controllers/mastercontroller.h"
#include "control/mapping/controlnode.h"
#include "core/filepath.h"
#include "core/resourcemodels.h"
#include "document/document.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/testmain.h"
#include "ui/mainwindow/masterwidget.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QMenu>
#include <QtWidgets/QUndoStack>

#include <memory>

namespace {

// Grabs the widget into a PNG. The folder comes from the environment; when the variable is unset
// or empty, a folder under the system's temporary path is used.
void saveScreenshot(QWidget *widget, const QString &name)
{
    QString folder = QString::fromLocal8Bit(qgetenv("KORVALITE_TEST_ARTIFACTS"));
    if (folder.isEmpty())
        folder = QDir::tempPath() + QStringLiteral("/korvalite-test-images");
    QDir().mkpath(folder);
    QVERIFY(widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
}

// Member order matters: the widget is built on a pointer to the document, so it is declared after
// it and destroyed before it.
struct Tab {
    Tab()
    {
        widget = std::make_unique<MasterWidget>(&document);
        widget->resize(348, 546);
        widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
        document.undoStack()->clear();
    }
    // The lookup goes through the document's registry, not the widget, so it still works once the
    // widget is gone. For example, "fadeToBlack" is looked up as "/master/fadeToBlack".
    MappableControlNode *node(const char *name) const
    {
        return document.controlNodeRegistry()->findMappableNode(std::string("/master/") + name);
    }
    QUndoStack *stack() const { return document.undoStack(); }
    // A picture file made for the test, listed in the list of its kind.
    QString picture(const QString &name, FileListModel<BackgroundFilePath> *list)
    {
        // The file lives in this Tab's temporary folder and is deleted with it, so the path is
        // valid only while the Tab exists.
        const QString path = folder.filePath(name);
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        image.save(path);
        if (list)
            list->appendEntry(BackgroundFilePath(path, true));
        return path;
    }

    QTemporaryDir folder;
    Document document;
    std::unique_ptr<MasterWidget> widget;
};

} // namespace

class TestMasterWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void controllerMovesTheWidgets()
    {
        Tab tab;
        QCOMPARE(tab.widget->masterController()->name(), std::string("MasterController"));
        // Half of the node's 0 to 1 range lands on 500 in the slider's integer scale.
        tab.node("fadeToBlack")->processValueChange(CFValue(0.5, 0.0, 1.0));
        QCOMPARE(tab.widget->fadeToBlackSlider->value(), 500);

        Slider *audio = tab.widget->audioInputLevelSlider;
        QSignalSpy moved(audio, QOverload<double>::of(&Slider::valueChanged));
        tab.node("audioInputLevel")->processValueChange(CFValue(2.5, 0.0, 4.0));
        QCOMPARE(audio->doubleValue(), 2.5);
        QCOMPARE(tab.document.audioInputLevel(), 2.5);
        // 5.0 lies above the node's maximum of 4.0. The slider keeps 2.5; the value is not clamped
        // to 4.0.
        tab.node("audioInputLevel")->processValueChange(CFValue(5.0, 0.0, 4.0));
        QCOMPARE(audio->doubleValue(), 2.5);
        // A held value and the node's own feedback reach no callback.
        tab.node("audioInputLevel")->processValueChange(CFValue(5.0, 0.0, 4.0));
        tab.node("audioInputLevel")->setDouble(1.0);
        // The single signal comes from the move to 2.5. Neither the two 5.0 values nor
        // setDouble(1.0) adds another.
        QCOMPARE(moved.count(), 1);

        tab.node("outputCursor")->processValueChange(CFValue(true));
        QVERIFY(tab.widget->outputCursorCheckBox->isChecked());
        tab.node("highlightUvBackgroundColor")->processValueChange(CFValue(true));
        QVERIFY(tab.widget->highlightUvBackgroundColorCheckBox->isChecked());
        QVERIFY(!tab.widget->highlightBackgroundColorCheckBox->isChecked());
    }

    void windowChangesAreFedBack()
    {
        Tab tab;
        // Calling the controller's handler directly updates the node alone: the check box stays
        // unchecked, which shows that feedback does not loop back into the window.
        tab.widget->masterController()->onTestPatternChanged(true);
        QCOMPARE(tab.node("testPattern")->currentValue().boolValue, true);
        QVERIFY(!tab.widget->testPatternCheckBox->isChecked());
        tab.document.setAudioInputLevel(3.0);
        QCOMPARE(tab.node("audioInputLevel")->currentValue().doubleValue, 3.0);
        QCOMPARE(tab.widget->audioInputLevelSlider->doubleValue(), 3.0);
    }

    void nodesOutliveTheController()
    {
        Tab tab;
        MappableControlNode *fade = tab.node("fadeToBlack");
        // Destroys the widget while the raw node pointer is kept. The registry must still return
        // the same node, and a value sent to it must still set its position with no widget left to
        // receive it.
        tab.widget.reset();
        QCOMPARE(tab.node("fadeToBlack"), fade);
        fade->processValueChange(CFValue(0.25, 0.0, 1.0));
        QCOMPARE(fade->position(), 0.25);
    }

    void stageSizeEditedOnce()
    {
        Tab tab;
        QSpinBox *width = tab.widget->outputRatioNumeratorSpinBox;
        width->setFocus();
        width->selectAll();
        QTest::keyClicks(width, "1280");
        // Nothing is sent while typing.
        QCOMPARE(tab.stack()->count(), 0);
        // Return commits the typed width as one undo step. The height was not touched, so the size
        // becomes 1280 x 768.
        QTest::keyClick(width, Qt::Key_Return);
        QCOMPARE(tab.document.stageSize(), QSize(1280, 768));
        QCOMPARE(tab.stack()->count(), 1);
        // Finished again without a change.
        QTest::keyClick(width, Qt::Key_Return);
        QTest::keyClick(tab.widget->outputRatioDenominatorSpinBox, Qt::Key_Return);
        QCOMPARE(tab.stack()->count(), 1);
        tab.stack()->undo();
        QCOMPARE(width->value(), 1024);
    }

    void noneClearsTheBackground()
    {
        Tab tab;
        // Row 0 of the list is the "none" entry, so the first picture added gets index 1.
        const QString path = tab.picture("back.png", tab.document.stageBackgrounds());
        tab.document.setStageBackgroundImage(path);
        QCOMPARE(tab.widget->backgroundComboBox->currentIndex(), 1);
        // Taken after the background is set, so the later check counts just the step made by the
        // key press.
        const int steps = tab.stack()->count();
        tab.widget->backgroundComboBox->setFocus();
        QTest::keyClick(tab.widget->backgroundComboBox, Qt::Key_Up);
        QCOMPARE(tab.widget->backgroundComboBox->currentIndex(), 0);
        QVERIFY(tab.document.stageBackgroundImage().isEmpty());
        QCOMPARE(tab.stack()->count(), steps + 1);
    }

    void importingAListedPictureSelectsIt()
    {
        Tab tab;
        const QString listed = tab.picture("listed.png", tab.document.stageBackgrounds());
        const QString fresh = tab.picture("fresh.png", nullptr);
        DialogResponder responder;
        // The answer has to be queued before the call that opens the dialog.
        responder.queue(QStringList{listed});
        tab.widget->backgroundOpenFile();
        // Still two rows, "none" and the listed picture: importing a path already in the list
        // selects its row without adding a duplicate. The fresh file below does add one, at index
        // 2.
        QCOMPARE(tab.document.stageBackgrounds()->rowCount(), 2);
        QCOMPARE(tab.widget->backgroundComboBox->currentIndex(), 1);
        responder.queue(QStringList{fresh});
        tab.widget->backgroundOpenFile();
        QCOMPARE(tab.document.stageBackgrounds()->rowCount(), 3);
        QCOMPARE(tab.widget->backgroundComboBox->currentIndex(), 2);
        QCOMPARE(tab.document.stageBackgroundImage(), fresh);
        // Cancelled: nothing changes.
        responder.queue(QStringList{});
        tab.widget->backgroundOpenFile();
        QCOMPARE(tab.document.stageBackgrounds()->rowCount(), 3);
        QCOMPARE(responder.unexpected, 0);
    }

    void removingTheCurrentMaskShowsNone()
    {
        Tab tab;
        const QString path = tab.picture("mask.png", tab.document.stageMasks());
        tab.document.setStageMaskImage(path);
        QCOMPARE(tab.widget->maskComboBox->currentIndex(), 1);
        // The argument is a list row. Removing row 1, the current mask, leaves just the "none" row
        // and must also clear the document's mask path.
        tab.widget->removeMaskImage(1);
        QCOMPARE(tab.widget->maskComboBox->currentIndex(), 0);
        QCOMPARE(tab.document.stageMasks()->rowCount(), 1);
        QVERIFY(tab.document.stageMaskImage().isEmpty());
    }

    void audioLevelInPercent()
    {
        Tab tab;
        tab.document.setAudioInputLevel(1.0);
        QCOMPARE(tab.widget->audioInputLevelSlider->doubleValue(), 1.0);
        // A level of 1.0 reads as 100 percent. Searching for the digits leaves the rest of the
        // text free to change.
        QVERIFY2(tab.widget->audioInputLevelSlider->valueText().contains("100"),
            qPrintable(tab.widget->audioInputLevelSlider->valueText()));
        saveScreenshot(tab.widget.get(), "master-tab");
    }

    void colourPickersOfferFourColours()
    {
        Tab tab;
        QtColorPicker *picker = tab.widget->backgroundColorPicker;
        QCOMPARE(picker->colorCount(), 4);
        QCOMPARE(picker->color(1), QColor(Qt::red));
        QSignalSpy changed(picker, &QtColorPicker::colorChanged);
        QTest::mouseClick(picker, Qt::LeftButton);
        QAction *blue = nullptr;
        for (QAction *action : picker->popup()->actions()) {
            if (action->text() == "Blue")
                blue = action;
        }
        // Stops here if no action is called "Blue", before the null pointer would be used.
        QVERIFY(blue);
        blue->trigger();
        // trigger() runs the action without a click in the menu, so the popup does not close by
        // itself.
        picker->popup()->close();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(picker->currentColor(), QColor(Qt::blue));
    }

    void wheelChangesNoValue()
    {
        Tab tab;
        // Gives the combo box a second row. With "none" alone the wheel would have nowhere to go
        // and the index check would prove nothing.
        tab.picture("wheel.png", tab.document.stageBackgrounds());
        const QList<QWidget *> targets{tab.widget->fadeToBlackSlider, tab.widget->audioInputLevelSlider,
            tab.widget->outputRatioNumeratorSpinBox, tab.widget->backgroundComboBox};
        const int fade = tab.widget->fadeToBlackSlider->value();
        const double audio = tab.widget->audioInputLevelSlider->doubleValue();
        for (QWidget *target : targets) {
            const QPoint centre = target->rect().center();
            // An angle delta of -120 is one notch of an ordinary wheel, turned down.
            QWheelEvent wheel(QPointF(centre), QPointF(target->mapToGlobal(centre)), QPoint(), QPoint(0, -120),
                Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(target, &wheel);
        }
        // Lets any queued reaction to the wheel run before the values are compared.
        QCoreApplication::processEvents();
        QCOMPARE(tab.widget->fadeToBlackSlider->value(), fade);
        QCOMPARE(tab.widget->audioInputLevelSlider->doubleValue(), audio);
        QCOMPARE(tab.widget->outputRatioNumeratorSpinBox->value(), 1024);
        QCOMPARE(tab.widget->backgroundComboBox->currentIndex(), 0);
        QCOMPARE(tab.stack()->count(), 0);
    }
};

KORVALITE_TEST_MAIN(TestMasterWidget)
#include "tst_masterwidget.moc"
