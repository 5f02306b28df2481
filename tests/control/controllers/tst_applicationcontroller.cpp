#include "control/controllers/applicationcontroller.h"

#include "control/controllers/applicationcommandhost.h"
#include "control/controllers/preset.h"
#include "control/controllers/presetmodel.h"
#include "control/devices/controldeviceregistry.h"
#include "control/devices/qtkeyboarddevice.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingtable.h"
#include "core/cfvalue.h"
#include "document/document.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "surfaces/quad.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QUndoStack>
#include <QtWidgets/QWidget>

#include <memory>

namespace {

// Stands for the main window: records each call; adding a quad adds one to
// the document as the surface panel does.
class TestHost : public ApplicationCommandHost
{
public:
    // The document is borrowed and must outlive the host. Installing happens here, so a test gets
    // its host in place just by declaring one, before it sends the first value.
    explicit TestHost(Document *document) : m_document(document)
    {
        CFInstallable<ApplicationCommandHost>::install(this);
    }
    // Puts back nullptr rather than an earlier host, so two hosts must not overlap: the end of one
    // would leave the other uninstalled.
    ~TestHost() override { CFInstallable<ApplicationCommandHost>::install(nullptr); }

    // Like the other file commands it answers true, the fixed result of note(), so the caller sees
    // these commands succeed.
    bool newProject() override { return note("new"); }
    bool openProject(const QString &path) override { return note("open " + path); }
    bool saveProject() override { return note("save"); }
    bool saveProjectAs(const QString &path) override { return note("saveAs " + path); }
    bool import3DObject(const QString &path) override { return note("import3D " + path); }
    void triggerViewAction(ViewAction action) override
    {
        // Indexed by the number of the action, so the order must match ViewAction. A new action
        // needs its name here, or the index runs past the array.
        const char *names[] = {"FullScreenMode", "DesktopMode", "Input", "OutputPreview", "DualView"};
        journal << QString("view %1").arg(names[int(action)]);
    }
    // A bool is written as 1 or 0, which is why the tests expect texts such as "collapse 1" and
    // "horizontal 0".
    void collapseViews(bool collapse) override { journal << QString("collapse %1").arg(collapse); }
    void setOrientation(bool horizontal) override { journal << QString("horizontal %1").arg(horizontal); }
    // Six tabs give the valid indexes 0 to 5. Together with tab 0 having no button this sets the
    // edge cases in viewCommands_data: 6 is past the end, 0 is refused, 3 goes through.
    int leftTabCount() const override { return 6; }
    bool leftTabHasButton(int index) const override { return index != 0; }
    void setLeftTab(int index) override { journal << QString("tab %1").arg(index); }
    void addQuad(bool isLine) override
    {
        journal << QString("addQuad %1").arg(isLine);
        // A real surface is added, so a test can count document rows as well as journal entries.
        m_document->addSurface(new Quad);
    }
    void addTriangle() override { journal << "addTriangle"; }
    void addCircle() override { journal << "addCircle"; }
    void addSurface3D() override { journal << "addSurface3D"; }
    void addFixture(bool isLine) override { journal << QString("addFixture %1").arg(isLine); }
    // "png" has to be in this set for the pictures that the media tests add.
    QSet<QString> mediaSuffixes() const override { return {"png", "mov"}; }

    // A file command: noted with whether someone could have been asked then.
    bool note(const QString &command)
    {
        // Both lists grow by one here, so while a test sends only file commands, askable[i]
        // belongs to journal[i]. The other commands write to the journal alone.
        journal << command;
        askable << !Dialogs::nobodyToAsk();
        return true;
    }

    QStringList journal;
    QList<bool> askable;

private:
    Document *m_document = nullptr;
};

// Gives the value straight to the node, without a device or the mapping table. A path that is not
// found fails the test, but QVERIFY2 returns only from this function, so the caller still runs on.
void send(Document &document, const std::string &path, const CFValue &value)
{
    MappableControlNode *node = document.controlNodeRegistry()->findMappableNode(path);
    QVERIFY2(node, path.c_str());
    node->processValueChange(value);
}

// Starts from the node's present value and changes only the number, so the rest of it, such as the
// range, stays as the node set it. The path must name an existing node. The const_cast is there
// because the registry is reached through a non-const document.
CFValue intValue(const Document &document, const std::string &path, int v)
{
    CFValue value = const_cast<Document &>(document).controlNodeRegistry()->findMappableNode(path)->value();
    value.intValue = v;
    return value;
}

// Walks depth first and lists a parent before its children, leaving out the starting node itself.
// For the application node this gives "/application/file", then its five commands, then the next
// group.
QStringList paths(const ControlNode *node)
{
    QStringList list;
    for (const ControlNode *child : node->children()) {
        list << QString::fromStdString(child->path());
        list << paths(child);
    }
    return list;
}

// Writes a real, decodable picture, small enough to cost nothing. The format is passed explicitly
// and does not depend on the suffix of the path.
void writePng(const QString &path)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(path, "PNG"));
}

} // namespace

class TestApplicationController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theCommandTree()
    {
        Document document;
        ApplicationController controller(&document);
        const QStringList tree = paths(controller.applicationNode());
        // Counts the group nodes as well as the commands, so adding or removing any node under the
        // application node changes this number.
        QCOMPARE(tree.size(), 26);
        QCOMPARE(tree.first(), QString("/application/file"));
        // Entries 1 to 5 are the children of the first group because paths() lists them directly
        // after their parent.
        QCOMPARE(tree.mid(1, 5), (QStringList{"/application/file/new", "/application/file/open",
                                        "/application/file/save", "/application/file/saveAs",
                                        "/application/file/import3dObject"}));
        QCOMPARE(tree.last(), QString("/application/surfaces/removeSelected"));
        const MappableControlNode *mode = document.controlNodeRegistry()->findMappableNode("/application/view/mode");
        // The range must include 3, which viewCommands sends as the mode that only collapses the
        // views.
        QCOMPARE(mode->value().intMax, 3);
        // A trigger acts on true and on false alike, as the key test relies on. Fullscreen must
        // not be one, since its two values mean different actions.
        QVERIFY(document.controlNodeRegistry()->findMappableNode("/application/surfaces/addQuad")->isTrigger());
        QVERIFY(!document.controlNodeRegistry()->findMappableNode("/application/view/fullscreen")->isTrigger());
    }

    void viewCommands_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<int>("value");
        QTest::addColumn<QStringList>("journal");
        // 3 is within the node's range but gives no view action; the modes below it give their
        // action first and then "collapse 0".
        QTest::newRow("mode above 2 collapses only") << "mode" << 3 << QStringList{"collapse 1"};
        QTest::newRow("output preview") << "mode" << 1 << QStringList{"view OutputPreview", "collapse 0"};
        QTest::newRow("input") << "mode" << 0 << QStringList{"view Input", "collapse 0"};
        // With six tabs the last index is 5, so 6 must not reach setLeftTab().
        QTest::newRow("tab past the last") << "activeTab" << 6 << QStringList{};
        QTest::newRow("tab without button") << "activeTab" << 0 << QStringList{};
        QTest::newRow("presets tab") << "activeTab" << 3 << QStringList{"tab 3"};
        // The node's 1 means vertical while the host is asked about horizontal, hence the 0 in the
        // journal.
        QTest::newRow("vertical") << "orientation" << 1 << QStringList{"horizontal 0"};
    }

    void viewCommands()
    {
        QFETCH(QString, node);
        QFETCH(int, value);
        QFETCH(QStringList, journal);
        Document document;
        ApplicationController controller(&document);
        TestHost host(&document);
        const std::string path = "/application/view/" + node.toStdString();
        // The nodes start at 0: a first 0 would not move them.
        if (value == 0)
            send(document, path, intValue(document, path, 1));
        // Drops what the preparing send left behind. For mode 0, the 1 sent beforehand notes "view
        // OutputPreview" and "collapse 0", which would otherwise stand in front of the expected
        // entries.
        host.journal.clear();
        send(document, path, intValue(document, path, value));
        QCOMPARE(host.journal, journal);
    }

    void fullscreenTriggersTheOutputModes()
    {
        Document document;
        ApplicationController controller(&document);
        TestHost host(&document);
        send(document, "/application/view/fullscreen", CFValue(true));
        send(document, "/application/view/fullscreen", CFValue(false));
        QCOMPARE(host.journal, (QStringList{"view FullScreenMode", "view DesktopMode"}));
    }

    void removingAPresetByNameTakesTheFirst()
    {
        Document document;
        ApplicationController controller(&document);
        PresetModel *model = document.presetModel();
        for (const char *name : {"Other", "Show", "Show"}) {
            Preset preset;
            preset.name = name;
            model->insertPreset(model->rowCount(), preset);
        }
        // Taken after the presets are inserted, so only steps made by the commands below are
        // counted, whatever the inserts put on the stack.
        const int steps = document.undoStack()->count();
        send(document, "/application/presets/remove", CFValue("Show"));
        send(document, "/application/presets/remove", CFValue("Nothing"));
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->presets().at(0).name, QString("Other"));
        QCOMPARE(model->presets().at(1).name, QString("Show"));
        // Two commands but one step: the unknown name "Nothing" removes no preset and must not
        // leave an empty step to undo.
        QCOMPARE(document.undoStack()->count(), steps + 1);
        document.undoStack()->undo();
        QCOMPARE(model->rowCount(), 3);
    }

    void addingPresetsMakesNamesUnique()
    {
        Document document;
        ApplicationController controller(&document);
        send(document, "/application/presets/add", CFValue("Show"));
        send(document, "/application/presets/add", CFValue("Show"));
        QCOMPARE(document.presetModel()->rowCount(), 2);
        QCOMPARE(document.presetModel()->presets().at(0).name, QString("Show"));
        // The exact name is pinned: the second "Show" becomes "Show 3", not "Show 2".
        QCOMPARE(document.presetModel()->presets().at(1).name, QString("Show 3"));
        QCOMPARE(document.undoStack()->count(), 2);
    }

    void replaceTextSplitsAtTheFirstComma_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("split");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        // Only the first comma separates: "a" is the media name and "b,c.mov" the file, so file
        // names may contain commas.
        QTest::newRow("comma in the file") << "a,b,c.mov" << true << "a" << "b,c.mov";
        QTest::newRow("plain") << "clip,/m/new.mov" << true << "clip" << "/m/new.mov";
        QTest::newRow("no comma") << "clip" << false << "" << "";
    }

    void replaceTextSplitsAtTheFirstComma()
    {
        QFETCH(QString, text);
        QFETCH(bool, split);
        QFETCH(QString, name);
        QFETCH(QString, file);
        QString mediaName;
        QString newFile;
        // The splitting is static, so it is tested without a document or a controller.
        QCOMPARE(ApplicationController::splitReplaceText(text, &mediaName, &newFile), split);
        QCOMPARE(mediaName, name);
        QCOMPARE(newFile, file);
    }

    void replacingAMediaFileThroughItsNode()
    {
        // Declared before the document, so the folder and its pictures are deleted only after the
        // document is gone.
        QTemporaryDir folder;
        const QString original = folder.filePath("a.png");
        // The comma is deliberate: the text sent below then holds two, and the replacement is
        // found only if the cut is made at the first.
        const QString replacement = folder.filePath("b,c.png");
        writePng(original);
        writePng(replacement);
        Document document;
        ApplicationController controller(&document);
        TestHost host(&document);
        send(document, "/application/medias/add", CFValue(original.toStdString()));
        KVVisual *visual = document.mediaModel()->visualByUrl(original);
        QVERIFY(visual);
        // A precondition of the text built below: a comma in the media name would move the cut
        // into the name.
        QVERIFY(!visual->name().contains(','));
        send(document, "/application/medias/replace", CFValue((visual->name() + "," + replacement).toStdString()));
        // Adding and replacing together leave a single step on the stack.
        QCOMPARE(document.undoStack()->count(), 1);
        // Read through the pointer fetched before the replacement: the same visual gets the new
        // file, so whatever refers to it keeps its media.
        QCOMPARE(visual->url(), replacement);
    }

    // Whoever can send to a mapped channel reaches these commands: a path the
    // check refuses changes nothing and is logged with the node.
    void filePathsAreChecked_data()
    {
        // Texts beginning with "@" are placeholders that the test turns into files in its
        // temporary folder; the others are sent as they stand.
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("text");
        QTest::newRow("relative open") << "/application/file/open" << "show.kor";
        QTest::newRow("url open") << "/application/file/open" << "http://x/show.kor";
        QTest::newRow("save over a non-project") << "/application/file/saveAs" << "@passwd";
        QTest::newRow("save over a project") << "/application/file/saveAs" << "@project";
        // The same file spelled differently, so the refusal must not depend on how the path is
        // written.
        QTest::newRow("save over a project, by ./") << "/application/file/saveAs" << "@./project";
        QTest::newRow("save through a dangling link") << "/application/file/saveAs" << "@link";
        QTest::newRow("save into no folder") << "/application/file/saveAs" << "/no/such/folder/x.kor";
        QTest::newRow("import of a program") << "/application/file/import3dObject" << "/bin/sh";
        // The suffix is one the host accepts, so the suffix alone cannot be the reason for the
        // refusal.
        QTest::newRow("media that is not a file") << "/application/medias/add" << "/dev/zero.png";
    }

    void filePathsAreChecked()
    {
        QFETCH(QString, node);
        QFETCH(QString, text);
        QTemporaryDir folder;
        // The name ends in .kor but the content is no project, so the decision cannot rest on the
        // suffix.
        if (text == "@passwd") {
            QFile other(folder.filePath("notes.kor"));
            QVERIFY(other.open(QIODevice::WriteOnly));
            other.write("not a project");
            other.close();
            text = other.fileName();
        } else if (text.endsWith("project")) {
            // Reached by both "@project" and "@./project"; the start of the text then decides
            // whether the path gets the extra "/./".
            Document saved;
            QVERIFY(saved.saveProject(folder.filePath("show.kor")));
            text = folder.path() + (text.startsWith("@./") ? "/./show.kor" : "/show.kor");
        } else if (text == "@link") {
            // The link's target is never created. A save that followed the link would create
            // elsewhere.txt, which the folder comparison below would show as a new entry.
            QVERIFY(QFile::link(folder.filePath("elsewhere.txt"), folder.filePath("x.kor")));
            text = folder.filePath("x.kor");
        }
        // QDir::System is needed for the dangling link to be listed, since QDir leaves broken
        // links out otherwise.
        const QStringList filesBefore = QDir(folder.path()).entryList(QDir::Files | QDir::System);
        Document document;
        ApplicationController controller(&document);
        TestHost host(&document);
        const int media = document.mediaModel()->rowCount();
        // Capturing has to start before the value is sent, or the refusal would be missed.
        LogCapture log;
        send(document, node.toStdString(), CFValue(text.toStdString()));
        // Accepted file commands reach the host only through the event loop. Without this the
        // journal would be empty even for a path that was let through.
        QCoreApplication::processEvents();
        QVERIFY(host.journal.isEmpty());
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::System), filesBefore);
        QCOMPARE(document.mediaModel()->rowCount(), media);
        QCOMPARE(document.undoStack()->count(), 0);
        // One single line must hold both the node's path and "Refused"; the two spread over
        // different lines do not count.
        bool logged = false;
        for (const QString &line : log.texts())
            logged = logged || (line.contains(node) && line.contains("Refused"));
        QVERIFY(logged);
    }

    // The file commands reach the window once the control event has
    // returned (a tick delivers it), in the order they came, with nobody to
    // ask.
    void fileCommandsRunAfterTheControlEvent()
    {
        QTemporaryDir folder;
        Document document;
        ApplicationController controller(&document);
        TestHost host(&document);
        // This file does not exist yet. An existing project would be refused, as the cases in
        // filePathsAreChecked_data show.
        const QString target = folder.filePath("show.kor");
        const QString model = folder.filePath("statue.obj");
        QFile obj(model);
        QVERIFY(obj.open(QIODevice::WriteOnly));
        // A minimal but valid model: three corners and the one triangle that joins them.
        obj.write("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
        obj.close();
        Document saved;
        QVERIFY(saved.saveProject(folder.filePath("old.kor")));
        send(document, "/application/file/saveAs", CFValue(target.toStdString()));
        send(document, "/application/file/save", CFValue(true));
        send(document, "/application/file/new", CFValue(true));
        send(document, "/application/file/open", CFValue(folder.filePath("old.kor").toStdString()));
        send(document, "/application/file/import3dObject", CFValue(model.toStdString()));
        // No event loop has run since the first send, so all five commands must still be waiting.
        QVERIFY(host.journal.isEmpty());
        // Runs the event loop until the five entries are there or the wait times out; only then
        // can their order be compared.
        QTRY_COMPARE(host.journal.size(), 5);
        QCOMPARE(host.journal, (QStringList{"saveAs " + target, "save", "new", "open " + folder.filePath("old.kor"),
                                   "import3D " + model}));
        // False means that note() found nobody to ask while the command was running, which is
        // later than the send itself.
        QCOMPARE(host.askable, (QList<bool>{false, false, false, false, false}));
    }

    // Commands that flood in faster than the event loop runs them are
    // bounded: the excess is refused with a log line.
    void waitingFileCommandsAreBounded()
    {
        Document document;
        ApplicationController controller(&document);
        TestHost host(&document);
        LogCapture log;
        // The loop never returns to the event loop, so nothing is taken off the queue meanwhile:
        // the first MaxPendingCommands wait and the last 5 are refused. The value alternates so
        // that each send differs from the one before.
        for (int i = 0; i < ApplicationController::MaxPendingCommands + 5; ++i)
            send(document, "/application/file/save", CFValue(i % 2 == 0));
        QTRY_COMPARE(host.journal.size(), ApplicationController::MaxPendingCommands);
        QCOMPARE(log.texts().filter("commands are waiting already").size(), 5);
        // Once run, they make room again.
        send(document, "/application/file/save", CFValue(true));
        // One more than before: the earlier commands have left the queue, so this one is accepted.
        QTRY_COMPARE(host.journal.size(), ApplicationController::MaxPendingCommands + 1);
    }

    // A media in use asks before it goes: from a control nobody is asked,
    // the media stays and the log says what was not asked.
    void removingAMediaInUseAsksNobody()
    {
        QTemporaryDir folder;
        const QString picture = folder.filePath("a.png");
        writePng(picture);
        Document document;
        ApplicationController controller(&document);
        TestHost host(&document);
        send(document, "/application/medias/add", CFValue(picture.toStdString()));
        KVVisual *visual = document.mediaModel()->visualByUrl(picture);
        QVERIFY(visual);
        auto *quad = new Quad;
        // The surface refers to the media by id, and this is what makes it a media in use when the
        // removal comes.
        quad->setVisualId(visual->id());
        document.addSurface(quad);
        // Taken after the media and the quad are in place, so that only a step made by the removal
        // would show.
        const int steps = document.undoStack()->count();
        DialogResponder responder;
        LogCapture log;
        send(document, "/application/medias/remove", CFValue(visual->name().toStdString()));
        // No dialog may have come up at all, not even one that was answered at once.
        QVERIFY(responder.messages.isEmpty());
        QVERIFY(document.mediaModel()->visualByUrl(picture));
        QCOMPARE(document.undoStack()->count(), steps);
        QVERIFY(log.contains("Not asked"));
        QVERIFY(log.contains("Remove media"));
    }

    void removeSelectedOnlyInSurfaceModes()
    {
        Document document;
        ApplicationController controller(&document);
        TestHost host(&document);
        document.addSurface(new Quad);
        document.selectionModel()->select(document.index(0, 0), QItemSelectionModel::ClearAndSelect);
        // The quad stays in the document in this mode, so a row count of 1 afterwards shows that
        // the command was ignored.
        document._setSelectionMode(Document::OutputsSelectionMode);
        send(document, "/application/surfaces/removeSelected", CFValue(true));
        QCOMPARE(document.rowCount(), 1);
        document._setSelectionMode(Document::SurfacesSelectionMode);
        // Selected anew after the change of mode, so the result does not depend on the selection
        // having survived it.
        document.selectionModel()->select(document.index(0, 0), QItemSelectionModel::ClearAndSelect);
        // False removes as well: the command acts on the value's arrival, not on its being true.
        send(document, "/application/surfaces/removeSelected", CFValue(false));
        QCOMPARE(document.rowCount(), 0);
    }

    // A key press and its release both reach a trigger node: two quads.
    void aMappedKeyAddsAQuadAtPressAndRelease()
    {
        QtKeyboardService service(nullptr);
        // The service is installed by hand and has to be taken out again at the end, because it is
        // a local object that dies with this function.
        CFInstallable<KeyboardService>::install(&service);
        service.start();
        QtKeyboardDevice *device = service.device();
        QVERIFY(device && device->isOpened());
        QVERIFY(device->start());
        QWidget widget;
        widget.resize(200, 100);
        widget.show();
        // Key events are sent to this widget, so the test waits until its window is really shown.
        QVERIFY(QTest::qWaitForWindowExposed(&widget));

        {
            // The inner block ends the host, the controller and the document before the device is
            // closed and the service uninstalled.
            Document document;
            ApplicationController controller(&document);
            TestHost host(&document);
            MappingTable *table = document.mappingTable();
            QVERIFY(table->setMappingForUrl(
                document.controlNodeRegistry()->findMappableNode("/application/surfaces/addQuad"), "/key/all/q"));
            // One round of control processing by hand. The devices come first, so that what they
            // deliver is there when the table applies its pending values to the nodes.
            auto tick = [table] {
                ControlDeviceRegistry::instance()->triggerAllDevices();
                table->applyPendingValues();
            };
            QTest::keyPress(&widget, Qt::Key_Q);
            // A round between press and release lets each reach the node as a value of its own,
            // instead of both falling into one round.
            tick();
            QTest::keyRelease(&widget, Qt::Key_Q);
            tick();
            // Two rows because the test host adds a real quad for each call; the 0 in the journal
            // says that a quad and not a line was asked for.
            QCOMPARE(document.rowCount(), 2);
            QCOMPARE(host.journal, (QStringList{"addQuad 0", "addQuad 0"}));
            // Removes the key's mapping while the document and the device are both still there.
            table->clear();
        }
        device->close();
        CFInstallable<KeyboardService>::install(nullptr);
    }
};

KORVALITE_TEST_MAIN(TestApplicationController)
#include "tst_applicationcontroller.moc"
