// The window's fixture library commands, driven as a user drives them: File >
// Import Fixtures... and File > Export Fixtures... clicked in the menu, the
// file dialogs and message boxes answered, the rename dialog of a conflict
// typed into; the library, its files and the last folder checked.
#include "core/installable.h"
#include "core/probes.h"
#include "document/document.h"
#include "editor/graphicssceneuv.h"
#include "editor/items/graphicsfixtureitem.h"
#include "fixtures/fixture.h"
#include "fixtures/fixturedefinition.h"
#include "fixtures/fixturedefinitionslibrary.h"
#include "tests/support/connectionrecorder.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/documentfixture.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/testmain.h"
#include "tests/support/screenshots.h"
#include "tests/support/windowhelpers.h"
#include "ui/fixtures/fixturedefinitionrenamedialog.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QDataStream>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QPointer>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QUndoStack>
#include <QtXml/QDomDocument>

#include <functional>
#include <memory>

namespace {

// A library file without definitions.
const QByteArray kEmptyLibrary = QByteArray::fromHex(
    "05C0FFEE000000030000000100000016006400650066006900"
    "6E006900740069006F006E0073000000090000000000");

// The tests compare these texts in full with the text and informative text of the boxes, so the
// window's wording and these constants must change together, letter for letter.
const QString kNotImported = QStringLiteral("The fixtures library was not imported.");
const QString kNotImportedWhy = QStringLiteral("The file is probably in the wrong format or has been corrupted.");
const QString kNotExported = QStringLiteral("The fixtures library was not exported.");
const QString kNotExportedWhy = QStringLiteral(
    "Check that you have the correct permisions in the directory were you want to export the fixtures library.");
// Both the rename test and the test of a failed store expect this question, which comes when an
// imported definition shares its full name with one in the library but differs in content.
const QString kConflict = QStringLiteral("A fixture with the same group and product name, but with different "
                                         "description exists already in the fixtures library.");

using TestArtifacts::saveScreen;

// Puts a box on the screen as the user sees it, for a picture.
void paintBox(const Dialogs::MessageRequest &request, const QStringList &choices, const QString &pictureName)
{
    // The real box is window-modal over the active window, which has
    // the keyboard again once it is closed.
    QWidget *active = QApplication::activeWindow();
    // With no active window the parent is null, and the wait for the keyboard at the end is
    // skipped.
    QMessageBox box(active);
    // Any kind other than Warning gets the information icon.
    box.setIcon(request.kind == Dialogs::MessageKind::Warning ? QMessageBox::Warning : QMessageBox::Information);
    box.setWindowTitle(request.title);
    box.setText(request.text);
    box.setInformativeText(request.informativeText);
    box.setDetailedText(request.detailedText);
    box.setStandardButtons(request.buttons);
    for (const QString &choice : choices)
        box.addButton(choice, QMessageBox::AcceptRole);
    box.show();
    // The picture is taken only if the box really appears; a box that stays hidden costs the
    // picture, not the test.
    if (QTest::qWaitForWindowExposed(&box)) {
        // A short run of the event loop gives the box time to paint its content before the grab.
        QTest::qWait(50);
        saveScreen(pictureName);
    }
    box.hide();
    if (active) {
        active->activateWindow();
        // Clicks and typing that follow need the window active again. Running out of the five
        // seconds only gives a warning, because this function serves the picture and is not what
        // the tests check.
        if (!QTest::qWaitFor([active] { return active->isActiveWindow(); }, 5000))
            qWarning("The window did not get the keyboard back");
    }
}

// Answers as the queue says, and puts each box on the screen as the user would
// have seen it before the answer, for the picture.
class PaintingResponder : public DialogResponder
{
public:
    // The stem of the picture names. While it is empty no box is painted and the class answers
    // just like its base.
    QString pictureName;

    // The picture must come before the call of the base, which gives the answer. Its number is one
    // more than the count of messages held at that moment: with none held, the stem "x" gives
    // "x-1".
    int answerChoice(const Dialogs::MessageRequest &request, const QStringList &choices,
        QMessageBox::StandardButton *button) override
    {
        if (!pictureName.isEmpty())
            paintBox(request, choices, pictureName + QStringLiteral("-") + QString::number(messages.size() + 1));
        return DialogResponder::answerChoice(request, choices, button);
    }
};

// The check macros return from this helper only, so after a failure the calling test is marked as
// failed but runs on. The file is closed, and its bytes flushed, when the function returns.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// A file that cannot be opened and an empty file both give an empty array. A test that compares
// contents before and after should first check that it got some bytes.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The three values go in unescaped, so they must already be valid XML text. "Bars" and "Bar 4"
// make a definition whose full name is "Bars - Bar 4", the form used for every lookup here.
QByteArray fixtureXml(const QString &group, const QString &product, const QString &mapping)
{
    return QStringLiteral(R"(<LEDFixture group="%1" product="%2">%3</LEDFixture>)")
        .arg(group, product, mapping)
        .toUtf8();
}

// The caller owns the new definition. The XML has to be well formed, because the result of parsing
// is not looked at here.
FixtureDefinition *definitionFromXml(const QByteArray &xml)
{
    QDomDocument document;
    document.setContent(xml);
    auto *definition = new FixtureDefinition;
    definition->readXml(document.documentElement());
    return definition;
}

// Looks only in the group that the full name states and returns the library's own object, not a
// copy, so tests can compare pointers to see whether a definition was kept or replaced. Returns
// null if the name is not there.
FixtureDefinition *findByFullName(FixtureDefinitionsLibrary *library, const QString &fullName)
{
    for (FixtureDefinition *definition : library->definitionsOfGroup(FixtureDefinition::groupFromFullName(fullName)))
        if (definition->fullName() == fullName)
            return definition;
    return nullptr;
}

// The warnings for an import that was read but left some elements out, and for one whose result
// could not be written to the library's own file.
const QString kSomeRefused = QStringLiteral("Some fixtures of the file were not imported.");
const QString kNotStored = QStringLiteral("The fixtures library could not be saved.");

// A library file holding the given definition maps.
QByteArray libraryFileOf(const QVariantList &definitions)
{
    // The stream version and the byte order are fixed so that the bytes do not depend on the Qt
    // that runs the test. The two integers come first, then a map whose "definitions" entry holds
    // the list.
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_6);
    out.setByteOrder(QDataStream::BigEndian);
    out << qint32(0x05C0FFEE) << qint32(3) << QVariantMap{{QStringLiteral("definitions"), definitions}};
    return bytes;
}

// The full names of the library, in its order.
QStringList namesOf(FixtureDefinitionsLibrary *library)
{
    // Names are collected group by group, so two lists are equal only if the groups and the
    // definitions within them come in the same order.
    QStringList names;
    for (const QString &group : library->groups())
        for (const FixtureDefinition *definition : library->definitionsOfGroup(group))
            names << definition->fullName();
    return names;
}

// Reads the setting afresh on each call. The "." stands for a setting that was never written,
// which is the state init() leaves by clearing the settings.
QString lastDir()
{
    return QSettings().value(QStringLiteral("filedialog/lastdir"), QStringLiteral(".")).toString();
}

// Being exposed is not enough for the keyboard and for dialogs placed over the active window, so
// activation is waited for as well. The fixed geometry keeps the pictures alike from run to run.
void showAndActivate(MainWindow &window)
{
    window.setGeometry(40, 40, 1280, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window.isActiveWindow(), 15000);
}

// Opens the menu by a click on its title and clicks the entry, as the user
// does. The command runs before this returns (with any dialog it opens).
} // namespace

// One library lives through all the tests, which run in the order of their declaration, and some
// leave their additions in it. Tests therefore count from a number taken at their start, and
// whoever changes "Bars - Bar 4" must put it back, since later tests look it up. Look it up by
// name each time: one test deletes the object and gets a new one by import.
class TestFixtureLibrary : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;
    // Owned here, while the rest of the program is handed the plain pointer through CFInstallable.
    // The pointer therefore has to be withdrawn before the library is freed.
    std::unique_ptr<FixtureDefinitionsLibrary> m_library;
    // Kept as XML so that a test can build a fresh definition equal to the library's one whenever
    // it needs something to compare with.
    const QByteArray m_barXml = fixtureXml(QStringLiteral("Bars"), QStringLiteral("Bar 4"),
        QStringLiteral(R"(<PixelMapping width="4" height="1" type="RGB">1 2 3 4 </PixelMapping>)"));

    QString path(const QString &name) const { return m_folder.filePath(name); }

    // The rows of the import tables share a window: importing touches the
    // library and the settings (cleared before each row), not the window's
    // document, which starts new all the same. Other tests, and the row after
    // a failed one, open a window of their own; one window is open at a time.
    std::unique_ptr<MainWindow> m_shared;
    // The test function the shared window belongs to. All rows of one table run under the same
    // function name, so the window survives from row to row and goes when the name changes.
    QByteArray m_sharedBy;

    // A window that is reused gets a new document without the question about unsaved changes, for
    // which no row has an answer queued. Call it only after init() has run for the row, as that
    // may drop the window.
    MainWindow &sharedWindow()
    {
        if (m_shared)
            m_shared->newFileNoConfirmation();
        else
            m_shared = std::make_unique<MainWindow>();
        showAndActivate(m_shared.get());
        return *m_shared;
    }

private Q_SLOTS:
    // A row that failed may have stopped halfway and left the window in any state. Dropping it
    // makes the next call of sharedWindow() build a new one.
    void cleanup()
    {
        if (QTest::currentTestFailed())
            m_shared.reset();
    }

    // The order matters: the library file must lie in place before the library is constructed,
    // because the constructor reads it, and the library must be installed before the first window
    // is made.
    void initTestCase()
    {
        // A library of one definition, from an empty library file in a fresh folder.
        QDir(dataLocation()).removeRecursively();
        QVERIFY(QDir().mkpath(dataLocation()));
        writeFile(QDir(dataLocation()).filePath(QStringLiteral("LEDFixtureLib.kflb")), kEmptyLibrary);
        m_library = std::make_unique<FixtureDefinitionsLibrary>();
        // Zero definitions shows that the library started from the file just written, so that all
        // later contents come from the tests themselves.
        QCOMPARE(m_library->definitionCount(), 0);
        m_library->addDefinition(definitionFromXml(m_barXml));
        QVERIFY(m_library->findDefinition(QStringLiteral("Bars - Bar 4")));
        // The windows are never given the library by the tests; they reach it through this
        // installed pointer.
        CFInstallable<FixtureDefinitionsLibrary>::install(m_library.get());
        // The application's prompt: the rename dialog over the active window.
        FixtureDefinitionsLibrary::setRenamePrompt(&FixtureDefinitionRenameDialog::renameDefinition);
    }

    // Takes down in the reverse direction: first the window that uses the library, then the prompt
    // and the installed pointer, and the library itself last, so nothing is left pointing at a
    // freed object.
    void cleanupTestCase()
    {
        m_shared.reset();
        FixtureDefinitionsLibrary::setRenamePrompt(nullptr);
        CFInstallable<FixtureDefinitionsLibrary>::install(nullptr);
        m_library.reset();
    }

    void init()
    {
        const QByteArray function = QTest::currentTestFunction();
        // The window of another test has to go before this one starts, since most tests create a
        // window of their own and two must not be open together.
        if (function != m_sharedBy)
            m_shared.reset();
        m_sharedBy = function;
        // Forgets the last folder, so that a dialog opened by the test starts in "." unless the
        // test sets something else.
        QSettings().clear();
    }

    // A saved project's fixtures come back with their library definition and
    // show their pixel grid on the input stage of the window that opens it.
    void aProjectsFixturesShowOnTheInputStage()
    {
        const QString file = path(QStringLiteral("fixtures.kor"));
        {
            // The writing window ends with this block, so the second window can get the fixture
            // from the file alone, and only one window is open at a time.
            MainWindow writer;
            FixtureDefinition *bar = findByFullName(m_library.get(), QStringLiteral("Bars - Bar 4"));
            QVERIFY(bar);
            // The 3 is the universe that is read back as artnetUniverse() after the project is
            // opened.
            auto *fixture = new Fixture(bar, 0, 0, 3, 1);
            insertSurface(*writer.document(), fixture, QStringLiteral("Bar"));
            // A rectangle 0.6 wide and 0.15 high, four times as wide as it is high, like the grid
            // of four pixels in one row.
            writer.document()->_setUvs(0,
                QPolygonF(QVector<QPointF>{QPointF(0.2, 0.4), QPointF(0.8, 0.4), QPointF(0.8, 0.55), QPointF(0.2, 0.55)}));
            QVERIFY(writer.saveFile(file));
        }

        MainWindow window;
        showAndActivate(window);
        QVERIFY(window.openFileFromSystem(file));
        Document *document = window.document();
        QCOMPARE(document->fixturesProxy()->rowCount(), 1);
        // Surfaces come back by their base type. The cast gives null if the project brought back
        // some other kind of surface.
        auto *fixture = dynamic_cast<Fixture *>(document->surfaceAt(0));
        QVERIFY(fixture);
        QVERIFY(fixture->fixtureDefinition());
        QCOMPARE(fixture->fixtureDefinition()->fullName(), QStringLiteral("Bars - Bar 4"));
        QCOMPARE(fixture->artnetUniverse(), 3);

        // The scene holds other items too, so the fixture's is found by its type. The document has
        // a single fixture, so there is no choice to make between several.
        GraphicsFixtureItem *item = nullptr;
        for (QGraphicsItem *candidate : window.uvScene()->items())
            if (auto *fixtureItem = dynamic_cast<GraphicsFixtureItem *>(candidate))
                item = fixtureItem;
        QVERIFY(item);
        QVERIFY(item->isVisible());
        // The grid of four cells lies on the stage where the fixture's UVs say.
        const QRectF area = item->sceneBoundingRect();
        // The centre is tested, not the whole rectangle, so an outline reaching a little past the
        // fixture does not matter.
        const QRectF stage = window.uvScene()->stageRect(true);
        QVERIFY2(stage.contains(area.center()), qPrintable(QStringLiteral("%1 %2").arg(area.x()).arg(stage.x())));
        // The UVs give a ratio of 0.6 to 0.15, which is 4. Asking for more than 3 leaves room for
        // what the bounding rectangle adds, yet still fails if the grid is drawn square or
        // upright.
        QVERIFY(area.width() > 3 * area.height());
        // Selected, as the fixture list selects it, the fixture shows its
        // cells: three lines between four pixels.
        document->fixturesSelectionModel()->select(
            document->fixturesProxy()->index(0, 0), QItemSelectionModel::ClearAndSelect);
        QTRY_VERIFY(item->showsGrid());
        // A grid of 4 by 1 has 4 - 1 = 3 dividing lines between columns and 1 - 1 = 0 between
        // rows.
        QCOMPARE(item->gridLines().size(), 3);
        QTest::qWait(100);
        saveScreen(QStringLiteral("mainwindow-fixture-project"));
    }

    // The library's document is the window's: removing the selected
    // definition is a step of the window's history.
    void theWindowGivesTheLibraryItsDocument()
    {
        MainWindow window;
        // The cast gives both sides the same pointer type, which QCOMPARE needs.
        QCOMPARE(m_library->document(), static_cast<QObject *>(window.document()));
        FixtureDefinition *spare = definitionFromXml(fixtureXml(QStringLiteral("Spares"), QStringLiteral("Spare"),
            QStringLiteral(R"(<PixelMapping width="1" height="1" type="L">1 </PixelMapping>)")));
        m_library->addDefinition(spare);
        const int before = m_library->definitionCount();
        // The steps are counted after the definition was added, so the one step expected below can
        // only be the removal.
        QUndoStack *history = window.document()->undoStack();
        const int steps = history->count();

        // The removal works on the library's selection, so the row has to be selected first.
        m_library->selectDefinitionRow(spare);
        m_library->removeSelectedDefinitions();
        QVERIFY(!m_library->contains(spare));
        QCOMPARE(m_library->definitionCount(), before - 1);
        QCOMPARE(history->count(), steps + 1);
        // Undo brings back the very object that was removed, as contains() is asked with the same
        // pointer. That is why the test does not delete it after the removal: the history can
        // still put it back.
        history->undo();
        QVERIFY(m_library->contains(spare));
        history->redo();
        QVERIFY(!m_library->contains(spare));
        QCOMPARE(m_library->definitionCount(), before - 1);
    }

    // "imported" says whether the file is accepted without a box, "added" which full names must be
    // new in the library. They are separate because a file can be accepted and still add nothing.
    void importThroughTheMenu_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("imported");
        QTest::addColumn<QStringList>("added");

        // The names in "added" must not be in the library yet, as the row expects the count to
        // grow by their number. Hence a different tube length in each row.
        QTest::newRow("a lone fixture")
            << "tube.kvfl"
            << fixtureXml("Tubes", "Tube 1m", R"(<PixelMapping width="2" height="1" type="RGBW">1 2 </PixelMapping>)")
            << true << QStringList{"Tubes - Tube 1m"};
        QTest::newRow("a library of two")
            << "two.kvfl"
            << "<LEDFixtureLibrary>"
                   + fixtureXml("Tubes", "Tube 2m", R"(<PixelMapping width="4" height="1" type="RGBW">1 2 3 4 </PixelMapping>)")
                   + fixtureXml("Dots", "Dot", R"(<PixelMapping width="1" height="1" type="L">1 </PixelMapping>)")
                   + "</LEDFixtureLibrary>"
            << true << QStringList{"Tubes - Tube 2m", "Dots - Dot"};
        // A mapping without a fixture around it has no group or product name. It is accepted
        // silently, but the number of definitions stays the same.
        QTest::newRow("a lone mapping") << "mapping.kvfl"
                                        << QByteArray(R"(<PixelMapping width="1" height="1" type="RGB">1  </PixelMapping>)")
                                        << true << QStringList();
        // Well-formed XML, but the fixture has no mapping inside. As the file as a whole is
        // refused, the box is the general one and not the list of refused fixtures.
        QTest::newRow("a fixture the schema refuses")
            << "broken.kvfl" << QByteArray(R"(<LEDFixture group="Tubes" product="Tube 3m"/>)") << false << QStringList();
        QTest::newRow("no XML at all") << "noise.kvfl" << QByteArray("\x01\x02 not a fixture") << false << QStringList();
        // The suffix is right, but the opening bytes are not those that libraryFileOf writes.
        QTest::newRow("a library file of another kind")
            << "other.kflb" << QByteArray::fromHex("0BADBABE0000000500000000") << false << QStringList();
        // The content is of the same form as in the first row, so only the suffix can be the
        // reason for the refusal. The responder hands over the path even though the dialog's
        // filter would not list it.
        QTest::newRow("a fixture file under another suffix")
            << "tube.txt"
            << fixtureXml("Tubes", "Tube 4m", R"(<PixelMapping width="2" height="1" type="RGBW">1 2 </PixelMapping>)")
            << false << QStringList();
    }

    void importThroughTheMenu()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, imported);
        QFETCH(QStringList, added);
        const QString file = path(name);
        writeFile(file, content);
        const int before = m_library->definitionCount();

        MainWindow &window = sharedWindow();
        // The responder and its answers must be ready before the click, because the command runs
        // its dialogs to the end before the click returns.
        PaintingResponder responder;
        responder.pictureName = QStringLiteral("fixturelibrary-import-") + QString::fromLatin1(QTest::currentDataTag());
        responder.queue(QStringList{file});
        // For an accepted file no answer is queued, so a box that comes up there is noticed.
        if (!imported)
            responder.queue(QMessageBox::Ok);
        clickMenuEntry(window.menuBar(), QStringLiteral("&File"), QStringLiteral("&Import Fixtures..."));

        QCOMPARE(responder.fileRequests.size(), 1);
        const Dialogs::FileRequest &request = responder.fileRequests.first();
        QCOMPARE(request.kind, Dialogs::FileKind::OpenFile);
        QCOMPARE(request.caption, QStringLiteral("Open Fixture Library"));
        QCOMPARE(request.filter, QStringLiteral("Korvalite Fixture Library (*.kvfl *.kflb)"));
        // The settings were cleared before this row, so the dialog starts from the default folder.
        QCOMPARE(request.directory, QStringLiteral("."));

        // The count catches additions nobody asked for, the names below catch wrong ones.
        QCOMPARE(m_library->definitionCount(), before + added.size());
        for (const QString &fullName : added)
            QVERIFY2(m_library->findDefinition(fullName), qPrintable(fullName));
        if (imported) {
            QCOMPARE(responder.messages.size(), 0);
        } else {
            QCOMPARE(responder.messages.size(), 1);
            const Dialogs::MessageRequest &message = responder.messages.first();
            QCOMPARE(message.kind, Dialogs::MessageKind::Warning);
            QCOMPARE(message.text, kNotImported);
            QCOMPARE(message.informativeText, kNotImportedWhy);
            QCOMPARE(message.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        }
        // Whether or not it was read, the next dialog starts in the file's folder.
        QCOMPARE(lastDir(), m_folder.path());
        QCOMPARE(responder.unexpected, 0);
    }

    // A fixture file that names schemas, on a host or on the disk, is checked
    // against the program's own schema alone: no connection reaches the host
    // (one that accepts and never answers would hold the whole program), the
    // named file is not read, and the file imports as any other.
    void importedFilesLoadNoSchemaTheyName_data()
    {
        // The words starting with @ are placeholders that the test replaces, because the addresses
        // are known only once its two listeners are running. The two columns say whether the
        // attribute goes on the root element or on the fixture.
        QTest::addColumn<QString>("rootAttributes");
        QTest::addColumn<QString>("definitionAttributes");

        QTest::newRow("a host for files without a namespace")
            << QStringLiteral("xsi:noNamespaceSchemaLocation=\"@closing/fixtures.xsd\"") << QString();
        QTest::newRow("a host that never answers")
            << QStringLiteral("xsi:schemaLocation=\"urn:korvalite:fixtures @holding/fixtures.xsd\"") << QString();
        QTest::newRow("a host named by a definition")
            << QString() << QStringLiteral("xsi:schemaLocation=\"urn:korvalite:fixture @holding/fixture.xsd\"");
        QTest::newRow("a file beside it that is no schema")
            << QStringLiteral("xsi:noNamespaceSchemaLocation=\"@folder/noise.xsd\"") << QString();
    }

    void importedFilesLoadNoSchemaTheyName()
    {
        QFETCH(QString, rootAttributes);
        QFETCH(QString, definitionAttributes);
        // One listener hangs up at once, the other accepts and stays silent. Trying to load from
        // the second would show as a hanging import, not only as a counted connection.
        ConnectionRecorder closing(ConnectionRecorder::Answer::Close);
        ConnectionRecorder holding(ConnectionRecorder::Answer::Never);
        // Without this check a listener that never started would also report no connections, and
        // the test would pass for the wrong reason.
        QVERIFY(closing.isListening() && holding.isListening());
        writeFile(path(QStringLiteral("noise.xsd")), "\x01\x02 no schema");
        // Takes the text by value because replace() changes it in place. For example
        // "@folder/noise.xsd" becomes the file URL of the test folder followed by "/noise.xsd";
        // text without a placeholder passes unchanged.
        const auto located = [&](QString attributes) {
            return attributes.replace(QLatin1String("@closing/"), closing.url(QString()))
                .replace(QLatin1String("@holding/"), holding.url(QString()))
                .replace(QLatin1String("@folder/"), QUrl::fromLocalFile(m_folder.path()).toString() + QLatin1Char('/'))
                .toUtf8();
        };
        // The row's name is part of the product name, so each row adds a new definition and does
        // not meet the one left by the row before.
        const QString product = QStringLiteral("Located %1").arg(QString::fromLatin1(QTest::currentDataTag()));
        QByteArray definition = fixtureXml(QStringLiteral("Remote"), product,
            QStringLiteral(R"(<PixelMapping width="2" height="1" type="RGB">1 4 </PixelMapping>)"));
        // Puts the attribute into the opening tag. For a row without one just an extra space goes
        // in, which XML allows.
        definition.replace("<LEDFixture ", "<LEDFixture " + located(definitionAttributes) + ' ');
        const QString file = path(QStringLiteral("located.kvfl"));
        // The xsi prefix is declared on the root in every row, so that it is also bound for an
        // attribute that stands on the fixture inside.
        writeFile(file, "<LEDFixtureLibrary xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                + located(rootAttributes) + ">" + definition + "</LEDFixtureLibrary>");

        MainWindow &window = sharedWindow();
        DialogResponder responder;
        responder.queue(QStringList{file});
        clickMenuEntry(window.menuBar(), QStringLiteral("&File"), QStringLiteral("&Import Fixtures..."));

        // Imported without a word.
        QCOMPARE(responder.unexpected, 0);
        QCOMPARE(responder.messages.size(), 0);
        // The fixture has to arrive as well: an import that stopped early would also make no
        // connection.
        QVERIFY(m_library->findDefinition(QStringLiteral("Remote - ") + product));
        // Whatever a connection would have been for, the events ran meanwhile.
        QCoreApplication::processEvents();
        QCOMPARE(closing.connections(), 0);
        QCOMPARE(holding.connections(), 0);
    }

    // Elements that pass the schema but that the reader refuses (sizes or
    // component lists out of range) add nothing and ask nothing: above all
    // they do not turn into a default definition that may share its name
    // with the user's own. One box lists them; the rest of the file is
    // imported.
    void refusedFixturesAddNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("refused");

        // The same good fixture is in each XML row. The first of them adds it; the later ones find
        // it in the library with the same content, which neither asks nor adds.
        const QByteArray good = fixtureXml("Tubes", "Tube 5m", R"(<PixelMapping width="2" height="1" type="RGB">1 4 </PixelMapping>)");
        // The refused fixture stands before the good one, so the row also shows that reading goes
        // on after a refusal.
        auto xmlLibrary = [&good](const QByteArray &refusedMapping) {
            return "<LEDFixtureLibrary>" + fixtureXml("User Defined", "Unnamed", refusedMapping) + good
                + "</LEDFixtureLibrary>";
        };
        // The expected names stand in the order of the file, because the box's detailed text is
        // compared line by line.
        const QStringList unnamed{QStringLiteral("User Defined - Unnamed")};
        QTest::newRow("a grid 600 wide") << "wide.kvfl"
            << xmlLibrary(R"(<PixelMapping width="600" height="1" type="RGB">1 </PixelMapping>)") << unnamed;
        QTest::newRow("a pixel size of 100000") << "size.kvfl"
            << xmlLibrary(R"(<PixelMapping width="1" height="1" type="RGB" pixelSize="100000">1 </PixelMapping>)")
            << unnamed;
        // One component takes 14 characters, so the attribute grows to 4000 x 14 = 56000
        // characters.
        QTest::newRow("4000 components in the text") << "text.kvfl"
            << xmlLibrary(R"(<PixelMapping width="1" height="1" type="Custom" components=")"
                   + QByteArray("R$$c$$8 Bits$$").repeated(4000) + R"(">1 </PixelMapping>)")
            << unnamed;

        // The same in a library file, each form of a component list.
        auto mapOf = [](const QString &product) {
            // Starting from the map the program itself makes leaves just the entry changed
            // afterwards as the reason for a refusal.
            FixtureDefinition definition;
            definition.setGroup(QStringLiteral("User Defined"));
            definition.setProductName(product);
            definition.setPixelType(FixtureDefinition::Custom);
            return definition.toVariantMap();
        };
        QVariantMap wide = mapOf(QStringLiteral("Unnamed"));
        wide.insert(QStringLiteral("width"), 600);
        QVariantMap listed = mapOf(QStringLiteral("Listed"));
        // Here the list is made of maps, one for each of the 4000 components, in place of the
        // single text.
        QVariantList components;
        for (int i = 0; i < 4000; ++i)
            components.append(QVariantMap{{QStringLiteral("name"), QStringLiteral("c%1").arg(i)},
                {QStringLiteral("type"), 0}, {QStringLiteral("size"), 0}});
        listed.insert(QStringLiteral("componentsMap"), components);
        QVariantMap text = mapOf(QStringLiteral("Text"));
        // The list of maps is taken out so that the text entry is the only component list in this
        // definition.
        text.remove(QStringLiteral("componentsMap"));
        text.insert(QStringLiteral("components"), QString(QStringLiteral("R$$c$$8 Bits$$")).repeated(4000));
        // "Kept" is left unchanged and comes last, after the three refused ones, so it must still
        // be read.
        QTest::newRow("a library file") << "refused.kflb"
            << libraryFileOf({wide, listed, text, mapOf(QStringLiteral("Kept")), })
            << QStringList{QStringLiteral("User Defined - Unnamed"), QStringLiteral("User Defined - Listed"),
                   QStringLiteral("User Defined - Text")};
    }

    void refusedFixturesAddNothing()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QStringList, refused);
        const QString file = path(name);
        writeFile(file, content);
        // The user's own definition of the name a refused element would get.
        auto *own = definitionFromXml(fixtureXml(QStringLiteral("User Defined"), QStringLiteral("Unnamed"),
            QStringLiteral(R"(<PixelMapping width="3" height="1" type="RGBW">1 5 9 </PixelMapping>)")));
        m_library->addDefinition(own);
        // A copy of the values, since the object itself stays in the library and could be changed
        // there by the import.
        const FixtureDefinition ownBefore(*own);
        // Taken after the user's definition went in, so that definition is already part of what is
        // expected later.
        const QStringList namesBefore = namesOf(m_library.get());

        MainWindow &window = sharedWindow();
        PaintingResponder responder;
        responder.pictureName = QStringLiteral("fixturelibrary-refused-") + QString::fromLatin1(QTest::currentDataTag());
        responder.queue(QStringList{file});
        // One answer for the one expected warning. No choice is queued, so a conflict box would
        // count as unexpected.
        responder.queue(QMessageBox::Ok);
        clickMenuEntry(window.menuBar(), QStringLiteral("&File"), QStringLiteral("&Import Fixtures..."));

        // No conflict box: one warning naming what was left out.
        QCOMPARE(responder.unexpected, 0);
        QCOMPARE(responder.messages.size(), 1);
        const Dialogs::MessageRequest &message = responder.messages.first();
        QCOMPARE(message.kind, Dialogs::MessageKind::Warning);
        QCOMPARE(message.text, kSomeRefused);
        QVERIFY2(message.informativeText.contains(QString::number(refused.size())), qPrintable(message.informativeText));
        QCOMPARE(message.detailedText, refused.join(QLatin1Char('\n')));

        // The user's definition is as it was; only the good one came in.
        QCOMPARE(findByFullName(m_library.get(), QStringLiteral("User Defined - Unnamed")), own);
        QVERIFY(own->isSameAs(ownBefore));
        QCOMPARE(own->width(), 3);
        // The library file brings in "Kept", the XML files bring in the good tube.
        const QString added = name.endsWith(QLatin1String("kflb")) ? QStringLiteral("User Defined - Kept")
                                                                   : QStringLiteral("Tubes - Tube 5m");
        QStringList expected = namesBefore;
        // From the second XML row on, the tube is already there from the first, so the list must
        // not grow.
        if (!expected.contains(added))
            expected << added;
        // Only the lengths are compared: a new name appears within its group, not necessarily at
        // the end where it was appended here.
        QCOMPARE(namesOf(m_library.get()).size(), expected.size());
        QVERIFY(m_library->findDefinition(added));
        // Of the refused names only "User Defined - Unnamed" may occur, and just once, for the
        // user's own definition. "Listed" and "Text" must not occur at all.
        for (const QString &refusedName : refused)
            QCOMPARE(m_library->countByFullName(refusedName), refusedName == own->fullName() ? 1 : 0);

        // Stored: a restart reads the same library.
        FixtureDefinitionsLibrary restarted;
        QCOMPARE(namesOf(&restarted), namesOf(m_library.get()));

        // Taken out before it is deleted, so the library keeps no pointer to it, and so the next
        // row can add its own definition of that name.
        m_library->removeDefinition(own);
        delete own;
    }

    // A library file that cannot be written (a full disk): the import says
    // so, the library goes back to what it was, and the file still holds it
    // at the next start. Once there is room the same import goes through.
    void anImportThatCannotBeStored()
    {
        // Brings the file level with the library in memory, which earlier tests may have changed
        // since it was last written. Otherwise the comparison with the file after the failure
        // would mean little.
        QVERIFY(m_library->save());
        FixtureDefinition *bar = findByFullName(m_library.get(), QStringLiteral("Bars - Bar 4"));
        QVERIFY(bar);
        const FixtureDefinition barBefore(*bar);
        const QStringList namesBefore = namesOf(m_library.get());
        const QByteArray fileBefore = fileBytes(m_library->libraryPath());
        QVERIFY(!fileBefore.isEmpty());

        // A new definition, and the library's "Bars - Bar 4" with other content.
        const QString file = path(QStringLiteral("full.kvfl"));
        // One addition and one replacement in the same file, so going back has to undo both kinds
        // of change.
        writeFile(file, "<LEDFixtureLibrary>"
                + fixtureXml(QStringLiteral("Domes"), QStringLiteral("Dome 12"),
                    QStringLiteral(R"(<PixelMapping width="12" height="1" type="RGBW">1 5 9 13 17 21 25 29 33 37 41 45 </PixelMapping>)"))
                + fixtureXml(QStringLiteral("Bars"), QStringLiteral("Bar 4"),
                    QStringLiteral(R"(<PixelMapping width="2" height="1" type="L">2 1 </PixelMapping>)"))
                + "</LEDFixtureLibrary>");

        MainWindow window;
        showAndActivate(window);
        // No picture while the limit holds: it would not be written either.
        DialogResponder responder;
        responder.queue(QStringList{file});
        // The answers follow the order of the dialogs: the file, the conflict over the bar, then
        // the warning that the result was not stored.
        responder.queueChoice(QStringLiteral("Replace"));
        responder.queue(QMessageBox::Ok);
        {
            // Room for the backup (the file as it is), not for a larger library.
            FileSizeLimit limit(rlim_t(fileBefore.size()) + 16);
            QVERIFY(limit.isActive());
            // The import and its boxes are finished when this returns, so the limit covers all of
            // it and is gone before the pictures and checks below.
            clickMenuEntry(window.menuBar(), QStringLiteral("&File"), QStringLiteral("&Import Fixtures..."));
        }
        QCOMPARE(responder.unexpected, 0);
        QCOMPARE(responder.messages.size(), 2);
        // The conflict is asked first, which shows that the replacement had been chosen before the
        // storing failed.
        QCOMPARE(responder.messages.at(0).text, kConflict);
        const Dialogs::MessageRequest &message = responder.messages.at(1);
        QCOMPARE(message.kind, Dialogs::MessageKind::Warning);
        QCOMPARE(message.text, kNotStored);
        // Painted from the recorded request now that files can be written at full size again.
        paintBox(message, QStringList(), QStringLiteral("fixturelibrary-not-stored"));

        // As before the import, in the program and in the file.
        QCOMPARE(namesOf(m_library.get()), namesBefore);
        // The library must still hold the same object, not just an equal one, with its former
        // content.
        QCOMPARE(findByFullName(m_library.get(), QStringLiteral("Bars - Bar 4")), bar);
        QVERIFY(bar->isSameAs(barBefore));
        QCOMPARE(fileBytes(m_library->libraryPath()), fileBefore);
        {
            FixtureDefinitionsLibrary restarted;
            QCOMPARE(namesOf(&restarted), namesBefore);
        }

        // With room, the same import is stored and read at the next start.
        responder.queue(QStringList{file});
        responder.queueChoice(QStringLiteral("Replace"));
        clickMenuEntry(window.menuBar(), QStringLiteral("&File"), QStringLiteral("&Import Fixtures..."));
        // The list of messages goes on from the first attempt: two from there and one conflict now
        // make three, so no warning followed.
        QCOMPARE(responder.messages.size(), 3);
        QCOMPARE(responder.unexpected, 0);
        QVERIFY(m_library->findDefinition(QStringLiteral("Domes - Dome 12")));
        // Replacing writes into the existing object, so the pointer taken at the start shows the
        // new pixel type.
        QCOMPARE(bar->pixelTypeName(), QStringLiteral("L"));
        {
            FixtureDefinitionsLibrary restarted;
            QCOMPARE(namesOf(&restarted), namesOf(m_library.get()));
            FixtureDefinition *stored = findByFullName(&restarted, QStringLiteral("Bars - Bar 4"));
            QVERIFY(stored && stored->isSameAs(*bar));
        }

        // The library as the other tests expect it.
        FixtureDefinition *dome = findByFullName(m_library.get(), QStringLiteral("Domes - Dome 12"));
        m_library->removeDefinition(dome);
        delete dome;
        // Restored in place and then saved, so that both the object and the file again hold the
        // bar the later tests look for.
        bar->copyFrom(barBefore);
        QVERIFY(m_library->save());
    }

    // A conflict answered "Rename": the real rename dialog comes up over the
    // window, the user types new names and clicks Ok. Unchanged names bring
    // the same question back.
    void aConflictRenamedInTheDialog_data()
    {
        // An empty text means that the field is left as the dialog filled it.
        QTest::addColumn<QString>("typedGroup");
        QTest::addColumn<QString>("typedProduct");
        QTest::addColumn<bool>("added");
        QTest::newRow("a free name") << "Wall Bars" << "Bar 4 RGBW" << true;
        QTest::newRow("the same name again") << QString() << QString() << false;
    }

    void aConflictRenamedInTheDialog()
    {
        QFETCH(QString, typedGroup);
        QFETCH(QString, typedProduct);
        QFETCH(bool, added);
        // The library's "Bars - Bar 4" with other content.
        const QString file = path(QStringLiteral("conflict.kvfl"));
        writeFile(file, fixtureXml(QStringLiteral("Bars"), QStringLiteral("Bar 4"),
            QStringLiteral(R"(<PixelMapping width="4" height="1" type="RGBW">4 3 2 1 </PixelMapping>)")));
        FixtureDefinition *existing = findByFullName(m_library.get(), QStringLiteral("Bars - Bar 4"));
        QVERIFY(existing);
        // Built outside the library and owned here, so nothing the import does can change what is
        // compared with.
        std::unique_ptr<FixtureDefinition> original(definitionFromXml(m_barXml));
        // A precondition: if an earlier test left the bar changed, this stops here and not at a
        // confusing place further down.
        QVERIFY(existing->isSameAs(*original));
        const int before = m_library->definitionCount();

        MainWindow window;
        showAndActivate(window);
        PaintingResponder responder;
        responder.pictureName = QStringLiteral("fixturelibrary-conflict-") + QString::fromLatin1(QTest::currentDataTag());
        responder.queue(QStringList{file});
        responder.queueChoice(QStringLiteral("Rename"));
        // If the name stays taken the conflict box comes a second time, and this answer ends the
        // loop.
        if (!added)
            responder.queue(QMessageBox::Ignore);

        // Filled in while the dialog is open and checked after the click returns. By then the
        // dialog has been answered, and a check macro inside the callback would leave only the
        // callback.
        QWidget *dialogParent = nullptr;
        Qt::WindowModality modality = Qt::NonModal;
        int renameDialogs = 0;
        // The watch must exist before the click, as the dialog is modal and the click does not
        // return until it is closed. The callback is what types and closes it.
        ModalWatch watch([&](QWidget *modal) {
            // The responder shows the conflict box itself, for its picture.
            auto *dialog = qobject_cast<FixtureDefinitionRenameDialog *>(modal);
            if (!dialog)
                return;
            ++renameDialogs;
            dialogParent = dialog->parentWidget();
            modality = dialog->windowModality();
            auto *groups = dialog->findChild<QComboBox *>(QStringLiteral("groups"));
            auto *product = dialog->findChild<QLineEdit *>(QStringLiteral("productName"));
            auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
            // Without its fields the dialog is closed here, or it would stay open and hold up the
            // test.
            if (!groups || !product || !buttons) {
                dialog->reject();
                return;
            }
            // Clicks into the field, selects all of it and types over it, so the new text replaces
            // the old one and is not added to it.
            if (!typedGroup.isEmpty()) {
                QTest::mouseClick(groups->lineEdit(), Qt::LeftButton);
                QTest::keyClick(groups->lineEdit(), Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(groups->lineEdit(), typedGroup);
            }
            if (!typedProduct.isEmpty()) {
                QTest::mouseClick(product, Qt::LeftButton);
                QTest::keyClick(product, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(product, typedProduct);
            }
            QTest::qWait(50);
            saveScreen(QStringLiteral("fixturelibrary-rename-") + QString::fromLatin1(QTest::currentDataTag()));
            // Closing the dialog lets the import go on, and with it the click that started
            // everything.
            QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
        clickMenuEntry(window.menuBar(), QStringLiteral("&File"), QStringLiteral("&Import Fixtures..."));

        // One dialog in either row, because the second box is answered "Ignore" and not "Rename"
        // again.
        QCOMPARE(renameDialogs, 1);
        QCOMPARE(dialogParent, static_cast<QWidget *>(&window));
        QCOMPARE(modality, Qt::WindowModal);
        // The box asked once, and again while the name stayed taken.
        QCOMPARE(responder.messages.size(), added ? 1 : 2);
        for (const Dialogs::MessageRequest &message : qAsConst(responder.messages))
            QCOMPARE(message.text, kConflict);
        QCOMPARE(responder.unexpected, 0);

        // The library's own definition is untouched either way.
        QCOMPARE(findByFullName(m_library.get(), QStringLiteral("Bars - Bar 4")), existing);
        QVERIFY(existing->isSameAs(*original));
        QCOMPARE(m_library->definitionCount(), before + (added ? 1 : 0));
        if (added) {
            // For the first row this looks for "Wall Bars - Bar 4 RGBW". The type and the width
            // below show that it has the content of the file and not that of the existing bar.
            FixtureDefinition *renamed = findByFullName(m_library.get(), typedGroup + QStringLiteral(" - ") + typedProduct);
            QVERIFY(renamed);
            QCOMPARE(renamed->pixelTypeName(), QStringLiteral("RGBW"));
            QCOMPARE(renamed->width(), 4);
        }
    }

    // Exported alone, a definition comes back whole through Import Fixtures...
    void anExportedDefinitionImportsAgain()
    {
        FixtureDefinition *bar = findByFullName(m_library.get(), QStringLiteral("Bars - Bar 4"));
        QVERIFY(bar);
        // A copy by value, as the definition itself is deleted before the comparison.
        const FixtureDefinition copy(*bar);
        const int before = m_library->definitionCount();
        const QString file = path(QStringLiteral("bar.kflb"));

        MainWindow window;
        showAndActivate(window);
        DialogResponder responder;
        responder.queue(QStringList{file});
        // Called directly, without the menu, for the one definition that is given.
        window.exportFixtureAs(bar);
        QCOMPARE(responder.fileRequests.size(), 1);
        QCOMPARE(responder.fileRequests.first().kind, Dialogs::FileKind::SaveFile);
        QCOMPARE(responder.fileRequests.first().caption, QStringLiteral("Export Fixture"));
        QCOMPARE(responder.fileRequests.first().filter, QStringLiteral("Korvalite Fixture Library (*.kflb)"));
        QCOMPARE(responder.messages.size(), 0);
        // The same opening eight bytes that libraryFileOf writes with its two integers.
        QCOMPARE(fileBytes(file).left(8), QByteArray::fromHex("05C0FFEE00000003"));
        QCOMPARE(lastDir(), m_folder.path());

        // Gone from the library, then read back from the file.
        m_library->removeDefinition(bar);
        delete bar;
        QVERIFY(!m_library->findDefinition(QStringLiteral("Bars - Bar 4")));
        responder.queue(QStringList{file});
        clickMenuEntry(window.menuBar(), QStringLiteral("&File"), QStringLiteral("&Import Fixtures..."));
        QCOMPARE(responder.messages.size(), 0);
        // One removed and one imported, so the number is the same as at the start.
        QCOMPARE(m_library->definitionCount(), before);
        FixtureDefinition *back = findByFullName(m_library.get(), QStringLiteral("Bars - Bar 4"));
        QVERIFY(back);
        QVERIFY(back->isSameAs(copy));
        QCOMPARE(responder.unexpected, 0);
    }

    void aDefinitionOutsideTheLibraryExportsAnEmptyLibrary()
    {
        // Equal to the library's bar in name and content, but another object. The empty file shows
        // that the export goes by the object and not by the name.
        std::unique_ptr<FixtureDefinition> stranger(definitionFromXml(m_barXml));
        const QString file = path(QStringLiteral("stranger.kflb"));
        MainWindow window;
        DialogResponder responder;
        responder.queue(QStringList{file});
        window.exportFixtureAs(stranger.get());
        QCOMPARE(responder.messages.size(), 0);
        QCOMPARE(fileBytes(file), kEmptyLibrary);
    }

    // The whole library, through the menu: every definition in the file, so
    // importing it again changes nothing and asks nothing.
    void exportTheLibraryThroughTheMenu()
    {
        const QString file = path(QStringLiteral("all.kflb"));
        const int before = m_library->definitionCount();
        // With a single definition this could not be told from the export of that one. The
        // definitions that earlier tests left in the library make up the number.
        QVERIFY(before > 1);

        MainWindow window;
        showAndActivate(window);
        DialogResponder responder;
        responder.queue(QStringList{file});
        clickMenuEntry(window.menuBar(), QStringLiteral("&File"), QStringLiteral("&Export Fixtures..."));
        QCOMPARE(responder.fileRequests.size(), 1);
        QCOMPARE(responder.fileRequests.first().kind, Dialogs::FileKind::SaveFile);
        QCOMPARE(responder.fileRequests.first().caption, QStringLiteral("Export Fixture Library"));
        QCOMPARE(responder.fileRequests.first().filter, QStringLiteral("Korvalite Fixture Library (*.kflb)"));
        QCOMPARE(responder.messages.size(), 0);
        // Only shows that something was written; that the file fits the library is shown by
        // reading it back below.
        QVERIFY(fileBytes(file).size() > kEmptyLibrary.size());
        QCOMPARE(lastDir(), m_folder.path());

        responder.queue(QStringList{file});
        clickMenuEntry(window.menuBar(), QStringLiteral("&File"), QStringLiteral("&Import Fixtures..."));
        QCOMPARE(responder.messages.size(), 0);
        // Each definition meets its equal in the library, so nothing is added and, as no box came
        // up, no conflict was seen.
        QCOMPARE(m_library->definitionCount(), before);
        QCOMPARE(responder.unexpected, 0);
    }

    void aFailedExportStillMovesTheLastFolder_data()
    {
        QTest::addColumn<bool>("one");
        QTest::addColumn<QString>("target");
        QTest::newRow("library, missing folder") << false << "missing/all.kflb";
        // The slash at the end marks a path that exists as a folder. The test cuts it off before
        // using the path.
        QTest::newRow("library, a folder in the way") << false << "taken.kflb/";
        QTest::newRow("one definition, missing folder") << true << "missing/bar.kflb";
    }

    void aFailedExportStillMovesTheLastFolder()
    {
        QFETCH(bool, one);
        QFETCH(QString, target);
        // Made in every row, though just one uses it; making it again when it exists does no harm.
        QDir(m_folder.path()).mkpath(QStringLiteral("taken.kflb"));
        QString file = path(target);
        // With the slash left on, absolutePath() would give the folder "taken.kflb" itself and not
        // the folder that contains it, which is what the last folder is compared with.
        if (file.endsWith(QLatin1Char('/')))
            file.chop(1);
        MainWindow window;
        showAndActivate(window);
        PaintingResponder responder;
        responder.pictureName = QStringLiteral("fixturelibrary-export-failed");
        responder.queue(QStringList{file});
        responder.queue(QMessageBox::Ok);
        if (one)
            window.exportFixtureAs(findByFullName(m_library.get(), QStringLiteral("Bars - Bar 4")));
        else
            clickMenuEntry(window.menuBar(), QStringLiteral("&File"), QStringLiteral("&Export Fixtures..."));

        QCOMPARE(responder.messages.size(), 1);
        const Dialogs::MessageRequest &message = responder.messages.first();
        QCOMPARE(message.kind, Dialogs::MessageKind::Warning);
        QCOMPARE(message.text, kNotExported);
        QCOMPARE(message.informativeText, kNotExportedWhy);
        // For "missing/all.kflb" this is the folder "missing" in the test folder, remembered
        // although it does not exist.
        QCOMPARE(lastDir(), QFileInfo(file).absolutePath());
        // Makes sure the expected folder differs from the working directory, which is what the
        // default "." stands for.
        QVERIFY(QFileInfo(file).absolutePath() != QDir::currentPath());
        QCOMPARE(responder.unexpected, 0);
    }

    // A cancelled dialog neither reaches the library nor moves the last folder.
    void cancellingChangesNothing_data()
    {
        // 0 and 1 choose a menu entry, any other number the export of one definition.
        QTest::addColumn<int>("command");
        QTest::newRow("import") << 0;
        QTest::newRow("export the library") << 1;
        QTest::newRow("export one definition") << 2;
    }

    void cancellingChangesNothing()
    {
        QFETCH(int, command);
        // A folder other than the default, so that a setting that was cleared or overwritten would
        // show. It is only a value here and is never created.
        const QString start = path(QStringLiteral("start"));
        QSettings().setValue(QStringLiteral("filedialog/lastdir"), start);
        const int before = m_library->definitionCount();
        const QStringList filesBefore = QDir(m_folder.path()).entryList(QDir::Files);

        MainWindow window;
        showAndActivate(window);
        DialogResponder responder;
        // An empty list of files is the answer of a user who cancels the dialog.
        responder.queue(QStringList());
        if (command == 0)
            clickMenuEntry(window.menuBar(), QStringLiteral("&File"), QStringLiteral("&Import Fixtures..."));
        else if (command == 1)
            clickMenuEntry(window.menuBar(), QStringLiteral("&File"), QStringLiteral("&Export Fixtures..."));
        else
            window.exportFixtureAs(findByFullName(m_library.get(), QStringLiteral("Bars - Bar 4")));
        QCOMPARE(responder.fileRequests.size(), 1);
        QCOMPARE(responder.fileRequests.first().directory, start);
        QCOMPARE(responder.messages.size(), 0);
        QCOMPARE(lastDir(), start);
        QCOMPARE(m_library->definitionCount(), before);
        // Compares names of plain files only, which is enough to show that a cancelled export
        // leaves no file behind in the test folder.
        QCOMPARE(QDir(m_folder.path()).entryList(QDir::Files), filesBefore);
        QCOMPARE(responder.unexpected, 0);
    }
};

// The test class is declared in this source and uses Q_OBJECT, so the moc output has to be
// included here for its slots to be found and run.
KORVALITE_TEST_MAIN(TestFixtureLibrary)

#include "tst_fixturelibrary.moc"
