// Keys mapped to the show while the user types in the program: a key that the
// focused text or number field takes only types, and the mappings hear the
// keys no field takes. The keys go to the windows as the window system
// delivers them, through the focus the user gave.
#include "control/controllers/surfacecontroller.h"
#include "control/devices/controldeviceregistry.h"
#include "control/devices/qtkeyboarddevice.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingeditionmode.h"
#include "control/mapping/mappingtable.h"
#include "document/document.h"
#include "surfaces/quad.h"
#include "surfaces/surface.h"
#include "tests/support/documentfixture.h"
#include "tests/support/programstyle.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"
#include "tests/support/windowhelpers.h"
#include "ui/control/mappingsdialog.h"
#include "ui/control/qsearchbox.h"
#include "ui/inspector/surfacelistview.h"
#include "ui/inspector/surfacewidget.h"
#include "ui/inspector/tabwidget.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/masterwidget.h"

#include <QtCore/QSettings>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QUndoStack>

#include <memory>

namespace {

MappingsDialog *controlList()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<MappingsDialog *>(widget))
            return dialog;
    return nullptr;
}

// What the program does once per frame with the control input.
void tick(Document &document)
{
    ControlDeviceRegistry::instance()->triggerAllDevices();
    document.mappingTable()->applyPendingValues();
}

// The text a field shows: a spin box's is its line edit's.
QString textOf(QWidget *field)
{
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(field))
        return spin->text();
    return qobject_cast<QLineEdit *>(field)->text();
}

} // namespace

class TestTypingKeys : public QObject
{
    Q_OBJECT

private:
    // Where the keys go: "search" the Controls List's search box, "number"
    // the master panel's stage width, "list" the surface list.
    QWidget *focusTarget(MainWindow &window, const QString &where)
    {
        if (where == QLatin1String("search")) {
            QTest::keyClick(&window, Qt::Key_L, Qt::ControlModifier);
            MappingsDialog *dialog = controlList();
            if (!dialog)
                return nullptr;
            showAndActivate(dialog);
            return dialog->findChild<QSearchBox *>(QStringLiteral("searchEdit"));
        }
        if (where == QLatin1String("number")) {
            auto *master = window.findChild<MasterWidget *>();
            auto *tabs = window.findChild<TabWidget *>();
            auto *stack = qobject_cast<QStackedWidget *>(master ? master->parentWidget() : nullptr);
            if (!tabs || !stack)
                return nullptr;
            tabs->setCurrentIndex(stack->indexOf(master));
            return master->outputRatioNumeratorSpinBox;
        }
        auto *surfaces = window.findChild<SurfaceWidget *>();
        return surfaces ? surfaces->surfaceListView : nullptr;
    }

private Q_SLOTS:
    void initTestCase() { useProgramStyle(); }

    void init()
    {
        QSettings().clear();
        m_keyboard = std::make_unique<QtKeyboardDevice>();
        QVERIFY(m_keyboard->open());
        QVERIFY(m_keyboard->start());
    }

    void cleanup()
    {
        MappingEditionModeVariable::instance()->mode = 0;
        m_keyboard.reset();
    }

    void typedKeysOnlyType_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("extraKey");
        // Whether the mapped keys reach their nodes.
        QTest::addColumn<bool>("mapped");
        QTest::addColumn<QString>("text");
        QTest::newRow("letter in the search box") << "search" << "r" << 0 << false << "r";
        QTest::newRow("digits in a number field") << "number" << "140" << 0 << false << "140";
        QTest::newRow("letter and digit on the surface list") << "list" << "r1" << 0 << true << "";
        // F2 types nothing: the field leaves it to the mappings.
        QTest::newRow("function key in the search box") << "search" << "" << int(Qt::Key_F2) << true << "";
    }

    void typedKeysOnlyType()
    {
        QFETCH(QString, where);
        QFETCH(QString, typed);
        QFETCH(int, extraKey);
        QFETCH(bool, mapped);
        QFETCH(QString, text);

        MainWindow window;
        Document &document = *window.document();
        insertSurface(document, new Quad, QStringLiteral("Quad 1"));
        ControlNode *quad = document.surfaceController()->surfaceNode(QStringLiteral("Quad 1"));
        QVERIFY(quad);
        MappableControlNode *red = quad->findMappableNode("red");
        MappableControlNode *opacity = quad->findMappableNode("opacity");
        QVERIFY(red && opacity);
        MappingTable *table = document.mappingTable();
        // r to the red, the digit 1 to the opacity, F2 to both: a press
        // puts them at 100 %, its release at 0 %.
        QVERIFY(table->setMappingForUrl(red, "/key/all/r"));
        QVERIFY(table->setMappingForUrl(opacity, "/key/all/#1"));
        MappableControlNode *green = quad->findMappableNode("green");
        QVERIFY(green && table->setMappingForUrl(green, "/key/all/F2"));
        document.setRed({0}, 0.5);
        document.setOpacity({0}, 0.5);
        document.setGreen({0}, 0.5);
        const QColor before = document.surfaceAt(0)->modulationColor();
        QVERIFY(before.redF() > 0.0 && before.alphaF() > 0.0 && before.greenF() > 0.0);
        const int steps = document.undoStack()->count();

        window.setGeometry(0, 0, 1280, 800);
        showAndActivate(&window);
        QWidget *field = focusTarget(window, where);
        QVERIFY(field);
        // What the field holds is finished while the window still stands,
        // also when a check fails.
        struct Unfocus {
            QWidget *field;
            ~Unfocus() { field->clearFocus(); }
        } unfocus{field};
        QTRY_VERIFY_WITH_TIMEOUT(field->isVisible(), 60000);
        field->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY_WITH_TIMEOUT(field->hasFocus(), 60000);
        if (auto *spin = qobject_cast<QAbstractSpinBox *>(field))
            spin->selectAll();
        QWindow *handle = field->window()->windowHandle();
        QVERIFY(handle);

        // Through the window, as the window system hands keys over: the
        // window passes them to its focus widget.
        for (const QChar c : typed) {
            QTest::keyClick(handle, c.toLatin1());
            tick(document);
        }
        if (extraKey) {
            QTest::keyClick(handle, Qt::Key(extraKey));
            tick(document);
        }
        // The field kept the focus and shows what was typed.
        QVERIFY(field->hasFocus());
        if (where != QLatin1String("list"))
            QCOMPARE(textOf(field), text);
        TestArtifacts::saveScreen(QStringLiteral("typingkeys-%1").arg(QString::fromLatin1(QTest::currentDataTag())
                                                                           .replace(QLatin1Char(' '), QLatin1Char('-'))));

        const Surface *surface = document.surfaceAt(0);
        const QColor colour = surface->modulationColor();
        const bool letter = typed.contains(QLatin1Char('r'));
        const bool digit = typed.contains(QLatin1Char('1'));
        // Each mapped key that reached its node left it at its release: 0.
        QCOMPARE(colour.redF() == 0.0, mapped && letter);
        QCOMPARE(colour.alphaF() == 0.0, mapped && digit);
        QCOMPARE(colour.greenF() == 0.0, mapped && extraKey != 0);
        if (!mapped) {
            QCOMPARE(colour, before);
            QCOMPARE(document.undoStack()->count(), steps);
        }
        if (MappingsDialog *dialog = controlList())
            dialog->hide();
    }

private:
    std::unique_ptr<QtKeyboardDevice> m_keyboard;
};

KORVALITE_TEST_MAIN(TestTypingKeys)
#include "tst_typingkeys.moc"
