// The window's fixtures editor: Tools > Fixtures Editor clicked in the menu
// opens it on the library's default definition; closing it with the window's
// close deletes it and unchecks the menu entry; unchecking the entry closes it.
#include "core/installable.h"
#include "core/probes.h"
#include "document/document.h"
#include "fixtures/fixturedefinition.h"
#include "fixtures/fixturedefinitionslibrary.h"
#include "tests/support/windowhelpers.h"
#include "tests/support/testmain.h"
#include "tests/support/screenshots.h"
#include "ui/fixtures/fixturecomponentwidget.h"
#include "ui/fixtures/fixturedefinitionseditor.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QDataStream>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtGui/QScreen>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QSpinBox>

#include <memory>

namespace {

// initTestCase() writes these bytes as they stand and checks that 47 arrive, 25 from the first
// literal and 22 from the second; a change here needs a new count there.
const QByteArray kEmptyLibrary = QByteArray::fromHex(
    "05C0FFEE000000030000000100000016006400650066006900"
    "6E006900740069006F006E0073000000090000000000");

using TestArtifacts::saveScreen;

// A failing check returns from this helper alone: the calling test is marked as failed but still
// runs on.
void showAndActivate(MainWindow &window)
{
    window.setGeometry(40, 40, 1280, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    // activateWindow() is a request that the window system grants later, so the active state is
    // waited for, up to 15 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(window.isActiveWindow(), 15000);
}

// Texts are compared exactly, mnemonic ampersands included. On a miss the result is null and
// *menuFound stays untouched, so callers start it at null.
QAction *menuEntry(MainWindow &window, const QString &title, const QString &entry, QMenu **menuFound)
{
    for (QAction *action : window.menuBar()->actions()) {
        if (action->text() != title || !action->menu())
            continue;
        for (QAction *candidate : action->menu()->actions()) {
            if (candidate->text() == entry) {
                *menuFound = action->menu();
                return candidate;
            }
        }
    }
    return nullptr;
}

// Opens the menu by a click on its title and clicks the entry, as the user does.
FixtureDefinitionsEditor *openEditor(MainWindow &window)
{
    // Clicks nothing: the caller clicks the menu entry first. Null stands for no editor and also
    // for two or more, so a pointer means there is exactly one.
    const QList<FixtureDefinitionsEditor *> editors = window.findChildren<FixtureDefinitionsEditor *>();
    return editors.size() == 1 ? editors.first() : nullptr;
}

} // namespace

// The tests share one library, owned by m_library and reached by the windows through
// CFInstallable. longComponentListsAreBounded() swaps both the installed library and its file, and
// puts both back at its end.
class TestFixturesEditorWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<FixtureDefinitionsLibrary> m_library;
    FixtureDefinition *m_first = nullptr;
    FixtureDefinition *m_chosen = nullptr;

private Q_SLOTS:
    // The order counts: a library takes its definitions from its file when constructed, so the
    // file must be complete on disk before make_unique() runs.
    void initTestCase()
    {
        QDir(dataLocation()).removeRecursively();
        QVERIFY(QDir().mkpath(dataLocation()));
        QFile file(QDir(dataLocation()).filePath(QStringLiteral("LEDFixtureLib.kflb")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(kEmptyLibrary), qint64(47));
        // Closing flushes QFile's buffer; without it the library could find a file that is still
        // short.
        file.close();
        m_library = std::make_unique<FixtureDefinitionsLibrary>();
        for (const QString &product : {QStringLiteral("Bar 4"), QStringLiteral("Bar 8")}) {
            auto *definition = new FixtureDefinition;
            definition->setGroup(QStringLiteral("Bars"));
            definition->setProductName(product);
            m_library->addDefinition(definition);
        }
        m_first = m_library->definitionsOfGroup(QStringLiteral("Bars")).value(0);
        // A definition is named by group and product joined with " - ": "Bars" and "Bar 8" give
        // "Bars - Bar 8".
        m_chosen = m_library->setDefaultDefinition(QStringLiteral("Bars - Bar 8"));
        // The default has to differ from the first definition, or an editor that opens on the
        // first one would pass the test too.
        QVERIFY(m_chosen && m_chosen != m_first);
        CFInstallable<FixtureDefinitionsLibrary>::install(m_library.get());
    }

    void cleanupTestCase()
    {
        // The installed pointer is a plain one, so it is withdrawn before reset() deletes the
        // library behind it.
        CFInstallable<FixtureDefinitionsLibrary>::install(nullptr);
        m_library.reset();
    }

    void theMenuEntryOpensTheEditorOnTheDefault()
    {
        MainWindow window;
        showAndActivate(window);
        QMenu *menu = nullptr;
        // menuEntry() compares exactly, so the title is tried with its ampersand and then without.
        // If both miss, the check on action stops the test before menu->title() is reached with a
        // null menu.
        QAction *action = menuEntry(window, QStringLiteral("&Tools"), QStringLiteral("Fixtures Editor"), &menu);
        if (!action)
            action = menuEntry(window, QStringLiteral("Tools"), QStringLiteral("Fixtures Editor"), &menu);
        QVERIFY(action);
        QVERIFY(!action->isChecked());
        QVERIFY(!openEditor(window));

        clickMenuEntry(window.menuBar(), menu->title(), QStringLiteral("Fixtures Editor"));
        // The QPointer turns null when the editor is destroyed, which is how the checks below see
        // the deletion.
        QPointer<FixtureDefinitionsEditor> editor = openEditor(window);
        QVERIFY(editor);
        QVERIFY(action->isChecked());
        QTRY_VERIFY(editor->isVisible());
        QCOMPARE(editor->windowTitle(), QStringLiteral("Fixtures Editor"));
        // Pointers are compared: the editor must hold the library's own object, not an equal copy.
        QCOMPARE(editor->fixtureDefinition(), m_chosen);
        QTest::qWait(100);
        saveScreen(QStringLiteral("mainwindow-fixtures-editor"));

        // Closed by its window's close: deleted, the entry unchecked.
        QVERIFY(editor->close());
        // The deletion may come after close() has returned, through the event loop, hence the
        // wait.
        QTRY_VERIFY(!editor);
        QVERIFY(!action->isChecked());
        QVERIFY(!openEditor(window));

        // Opened again, a new editor; unchecking the entry closes it.
        clickMenuEntry(window.menuBar(), menu->title(), QStringLiteral("Fixtures Editor"));
        editor = openEditor(window);
        QVERIFY(editor);
        QVERIFY(action->isChecked());
        // The same click as before, but the entry is now checked, so it unchecks and closes.
        clickMenuEntry(window.menuBar(), menu->title(), QStringLiteral("Fixtures Editor"));
        QTRY_VERIFY(!editor);
        QVERIFY(!action->isChecked());
    }

    // A library file whose definitions list more components than a pixel
    // can carry: at the next start those are refused, whichever form lists
    // them, and the editor opens on the longest list it can get, 512
    // components, with a row for each.
    void longComponentListsAreBounded()
    {
        // Starts from a real definition's map, so the other keys are in place, and drops
        // componentsMap so that each caller adds just the form under test.
        auto mapOf = [](const QString &product) {
            FixtureDefinition definition;
            definition.setGroup(QStringLiteral("Long"));
            definition.setProductName(product);
            definition.setPixelType(FixtureDefinition::Custom);
            QVariantMap map = definition.toVariantMap();
            map.remove(QStringLiteral("componentsMap"));
            return map;
        };
        QVariantMap longest = mapOf(QStringLiteral("512"));
        // One repeat of the text is one component: 512 repeats must give a componentCount() of
        // 512.
        longest.insert(QStringLiteral("components"), QString(QStringLiteral("R$$c$$8 Bits$$")).repeated(512));
        QVariantMap text = mapOf(QStringLiteral("Text 4000"));
        text.insert(QStringLiteral("components"), QString(QStringLiteral("G$$c$$8 Bits$$")).repeated(4000));
        QVariantMap listed = mapOf(QStringLiteral("List 4000"));
        QVariantList components;
        for (int i = 0; i < 4000; ++i)
            components.append(QVariantMap{{QStringLiteral("name"), QStringLiteral("c%1").arg(i)},
                {QStringLiteral("type"), 1}, {QStringLiteral("size"), 0}});
        listed.insert(QStringLiteral("componentsMap"), components);
        // The third form: a bare pixelSize of 4000, with neither a text nor a list added.
        QVariantMap sized = mapOf(QStringLiteral("Size 4000"));
        sized.insert(QStringLiteral("pixelSize"), 4000);

        const QString libraryPath = m_library->libraryPath();
        QFile stored(libraryPath);
        QVERIFY(stored.open(QIODevice::ReadOnly));
        const QByteArray before = stored.readAll();
        stored.close();
        {
            // The block ends the QFile's life, so the bytes are flushed before the restarted
            // library reads them.
            QByteArray bytes;
            QDataStream out(&bytes, QIODevice::WriteOnly);
            // The stream version fixes how the variant map is laid out, so it has to fit what the
            // library reads.
            out.setVersion(QDataStream::Qt_4_6);
            out.setByteOrder(QDataStream::BigEndian);
            // Refused definitions stand before and after the good one, so a refusal must not end
            // the reading of the rest.
            out << qint32(0x05C0FFEE) << qint32(3)
                << QVariantMap{{QStringLiteral("definitions"), QVariantList{text, longest, listed, sized}}};
            QFile file(libraryPath);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(bytes), qint64(bytes.size()));
        }

        // The next start.
        FixtureDefinitionsLibrary restarted;
        QCOMPARE(restarted.groups(), QStringList{QStringLiteral("Long")});
        QCOMPARE(restarted.definitionCount(), 1);
        FixtureDefinition *kept = restarted.setDefaultDefinition(QStringLiteral("Long - 512"));
        QVERIFY(kept);
        QCOMPARE(kept->componentCount(), 512);
        CFInstallable<FixtureDefinitionsLibrary>::install(&restarted);

        MainWindow window;
        showAndActivate(window);
        QMenu *menu = nullptr;
        QAction *action = menuEntry(window, QStringLiteral("&Tools"), QStringLiteral("Fixtures Editor"), &menu);
        if (!action)
            action = menuEntry(window, QStringLiteral("Tools"), QStringLiteral("Fixtures Editor"), &menu);
        QVERIFY(action);
        clickMenuEntry(window.menuBar(), menu->title(), QStringLiteral("Fixtures Editor"));
        QPointer<FixtureDefinitionsEditor> editor = openEditor(window);
        QVERIFY(editor);
        QTRY_VERIFY(editor->isVisible());
        QCOMPARE(editor->fixtureDefinition(), kept);
        QCOMPARE(editor->findChildren<FixtureComponentWidget *>().size(), 512);
        // A QSpinBox clamps to its maximum, so this also shows that its range reaches 512.
        QCOMPARE(editor->findChild<QSpinBox *>(QStringLiteral("pixelSizeSpinBox"))->value(), 512);
        QTest::qWait(100);
        saveScreen(QStringLiteral("mainwindow-fixtures-editor-512-components"));
        clickMenuEntry(window.menuBar(), menu->title(), QStringLiteral("Fixtures Editor"));
        // The editor shows a definition of the restarted library, so it is gone before the
        // libraries are swapped back.
        QTRY_VERIFY(!editor);

        // Must come before the end of the function, where restarted is destroyed and would leave
        // the installed pointer dangling.
        CFInstallable<FixtureDefinitionsLibrary>::install(m_library.get());
        QFile file(libraryPath);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(before), qint64(before.size()));
    }
};

KORVALITE_TEST_MAIN(TestFixturesEditorWindow)

#include "tst_fixtureseditor.moc"
