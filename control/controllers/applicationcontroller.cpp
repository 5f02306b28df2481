/*
 * Puts an "application" branch into the document's control tree and carries out the commands that
 * arrive as values on its nodes. The constructor creates five groups and ties each to one handler,
 * which picks the action by node name. File commands go through defer and run later from the event
 * loop, since they can replace the whole project. The media, preset, view and surface handlers act
 * at once, on the document or on the installed ApplicationCommandHost.
 */
#include "control/controllers/applicationcontroller.h"

#include "control/controllers/applicationcommandhost.h"
#include "control/controllers/preset.h"
#include "control/controllers/presetmodel.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/remotefilepath.h"
#include "core/cfvalue.h"
#include "core/dialogs.h"
#include "core/log.h"
#include "document/document.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"

#include <exception>

namespace {

// Control strings are taken as UTF-8; going through c_str() ends the text at the first NUL.
QString textOf(const CFValue &value)
{
    return QString::fromUtf8(value.stringValue.c_str());
}

// Looked up anew for each use and not stored, because the window can come and go during the
// controller's life; callers must test for null.
ApplicationCommandHost *host()
{
    return CFInstallable<ApplicationCommandHost>::installed();
}

// The 3D object files the import reads.
const QSet<QString> k3DObjectSuffixes = {QStringLiteral("obj"), QStringLiteral("3ds")};

} // namespace

ApplicationController::ApplicationController(Document *document) : m_document(document)
{
    // The document, its registry and the root are used without a test, so they must exist before
    // the controller does.
    ControlNode *root = m_document->controlNodeRegistry()->root();
    m_applicationNode = root->addChildNode("application", "Application");

    using Handler = void (ApplicationController::*)(const MappableControlNode &, const CFValue &);
    // Walks the children present at the time of the call, so a group's nodes must be added before
    // it is registered; one added afterwards would get no observer.
    auto registerGroup = [this](ControlNode *group, Handler handler) {
        for (ControlNode *child : group->children()) {
            if (auto *node = dynamic_cast<MappableControlNode *>(child))
                node->addValueObserver(this,
                    [this, handler](const MappableControlNode &source, const CFValue &value) {
                        // Lives just as long as the handler's direct run. A deferred command
                        // starts after it is gone, which is why defer creates another.
                        const Dialogs::NobodyToAsk nobody;
                        (this->*handler)(source, value);
                    });
        }
    };

    ControlNode *file = m_applicationNode->addChildNode("file", "File");
    // The first argument of each node is the string its handler compares with; renaming one here
    // without the handler makes the command do nothing, with no error.
    file->addMappableChildNode("new", "New", CFValue(false), true);
    file->addMappableChildNode("open", "Open", CFValue("~/project.kor"), false);
    file->addMappableChildNode("save", "Save", CFValue(false), true);
    file->addMappableChildNode("saveAs", "Save As", CFValue("~/project.kor"), false);
    file->addMappableChildNode("import3dObject", "Import 3D Object", CFValue("~/3Dmodel.obj"), false);
    registerGroup(file, &ApplicationController::onFileCommand);

    ControlNode *medias = m_applicationNode->addChildNode("medias", "Medias");
    medias->addMappableChildNode("add", "Add", CFValue("~/image.jpg"), false);
    medias->addMappableChildNode("remove", "Remove", CFValue("~/image.jpg"), false);
    // The initial value shows the form splitReplaceText expects: the media name, a comma, the new
    // file.
    medias->addMappableChildNode("replace", "Replace", CFValue("~/image.jpg,~/newImage.jpg"), false);
    registerGroup(medias, &ApplicationController::onMediasCommand);

    ControlNode *presets = m_applicationNode->addChildNode("presets", "Presets");
    presets->addMappableChildNode("add", "Add", CFValue("Preset Name"), false);
    presets->addMappableChildNode("remove", "Remove", CFValue("Preset Name"), false);
    registerGroup(presets, &ApplicationController::onPresetsCommand);

    ControlNode *view = m_applicationNode->addChildNode("view", "View");
    view->addMappableChildNode("fullscreen", "Fullscreen", CFValue(false), false);
    // onViewCommand tells 0, 1, 2 and anything above 2 apart, the last meaning collapsed views.
    view->addMappableChildNode("mode", "Mode", CFValue(0, 0, 3), false);
    view->addMappableChildNode("orientation", "Orientation", CFValue(0, 0, 1), false);
    view->addMappableChildNode("activeTab", "Active Tab", CFValue(0, 0, 5), false);
    registerGroup(view, &ApplicationController::onViewCommand);

    ControlNode *surfaces = m_applicationNode->addChildNode("surfaces", "Surfaces");
    surfaces->addMappableChildNode("addQuad", "Add Quad", CFValue(false), true);
    surfaces->addMappableChildNode("addTriangle", "Add Triangle", CFValue(false), true);
    surfaces->addMappableChildNode("addCircle", "Add Circle", CFValue(false), true);
    surfaces->addMappableChildNode("add3DSurface", "Add 3D Surface", CFValue(false), true);
    surfaces->addMappableChildNode("addFixture", "Add Fixture", CFValue(false), true);
    surfaces->addMappableChildNode("addFixtureLine", "Add Fixture Line", CFValue(false), true);
    surfaces->addMappableChildNode("removeSelected", "Remove Selected", CFValue(false), true);
    registerGroup(surfaces, &ApplicationController::onSurfacesCommand);
}

ApplicationController::~ApplicationController()
{
    // The observer base unregisters from every node.
    m_applicationNode = nullptr;
}

// The comparison is exact and case-sensitive. Among presets of the same name the lowest row wins;
// a null model or an unknown name gives -1.
int ApplicationController::firstPresetRowNamed(const PresetModel *model, const QString &name)
{
    if (!model)
        return -1;
    const QVector<Preset> &presets = model->presets();
    for (int row = 0; row < presets.size(); ++row) {
        if (presets.at(row).name == name)
            return row;
    }
    return -1;
}

bool ApplicationController::splitReplaceText(const QString &text, QString *mediaName, QString *newFile)
{
    // Media names rarely hold a comma and file names may: the first comma
    // ends the name.
    const int comma = text.indexOf(QLatin1Char(','));
    // Without a comma both outputs stay untouched. "a.jpg,b,c.jpg" splits into "a.jpg" and
    // "b,c.jpg"; spaces around the comma are kept as part of the texts.
    if (comma < 0)
        return false;
    *mediaName = text.left(comma);
    *newFile = text.mid(comma + 1);
    return true;
}

// Queues a command for the main window. It is needed because opening or replacing a project from
// inside the observer call could tear down the node that is still delivering the value. nodePath
// is copied into the closure for the log messages, as the node may be gone by then.
void ApplicationController::defer(const std::string &nodePath, std::function<void(ApplicationCommandHost &)> command)
{
    // A control that sends faster than the event loop runs would otherwise grow the queue without
    // bound. A refused command is dropped and not counted.
    if (m_pendingCommands >= MaxPendingCommands) {
        qLogMsg() << "Refused command from control" << QString::fromStdString(nodePath) << ":"
                  << m_pendingCommands << "commands are waiting already";
        return;
    }
    // Counted before posting and uncounted as the first step of the posted call, so a missing
    // window or an exception cannot leave the count too high and block later commands.
    ++m_pendingCommands;
    // Posted to this object on the main thread: it runs from the event loop,
    // after the tick (or the script call) that delivered the event returned,
    // and is dropped with the controller.
    QMetaObject::invokeMethod(
        this,
        [this, nodePath, command = std::move(command)] {
            --m_pendingCommands;
            // Fetched when the command runs, not when it was queued, since the window may have
            // closed in between; the command is then dropped silently.
            ApplicationCommandHost *window = host();
            if (!window)
                return;
            const Dialogs::NobodyToAsk nobody;
            // Qt does not support exceptions passing through its event loop, so whatever a command
            // throws has to end here.
            try {
                command(*window);
            } catch (const std::exception &e) {
                qLogMsg() << "Command from control" << QString::fromStdString(nodePath) << "failed:" << e.what();
            } catch (...) {
                qLogMsg() << "Command from control" << QString::fromStdString(nodePath) << "failed";
            }
        },
        Qt::QueuedConnection);
}

// Checks a path as soon as its value arrives and defers just the action; an empty result from the
// check means nothing is queued.
void ApplicationController::onFileCommand(const MappableControlNode &node, const CFValue &value)
{
    const std::string &name = node.nodeName();
    // A copy, handed to both the path check and defer.
    const std::string path = node.path();
    if (name == "new") {
        // "new" and "save" do not look at the value: the observer being called is itself the
        // command.
        defer(path, [](ApplicationCommandHost &window) { window.newProject(); });
    } else if (name == "open") {
        const QString file = RemoteFilePath::check(RemoteFilePath::Use::OpenProject, path, value.stringValue);
        // file is captured by value because this handler has returned by the time the closure
        // runs.
        if (!file.isEmpty())
            defer(path, [file](ApplicationCommandHost &window) { window.openProject(file); });
    } else if (name == "save") {
        defer(path, [](ApplicationCommandHost &window) { window.saveProject(); });
    } else if (name == "saveAs") {
        const QString file = RemoteFilePath::check(RemoteFilePath::Use::SaveProjectAs, path, value.stringValue);
        if (!file.isEmpty())
            defer(path, [file](ApplicationCommandHost &window) { window.saveProjectAs(file); });
    } else if (name == "import3dObject") {
        // Unlike open and saveAs, the import also hands over the accepted suffixes, obj and 3ds.
        const QString file =
            RemoteFilePath::check(RemoteFilePath::Use::Import, path, value.stringValue, k3DObjectSuffixes);
        if (!file.isEmpty())
            defer(path, [file](ApplicationCommandHost &window) { window.import3DObject(file); });
    }
}

// Works on the document directly and without defer, so the change is made before the observer call
// returns.
void ApplicationController::onMediasCommand(const MappableControlNode &node, const CFValue &value)
{
    MediaModel *media = m_document->mediaModel();
    if (!media)
        return;
    const std::string &name = node.nodeName();
    // The window knows the importable suffixes; with no window installed the set is empty.
    // "remove" does not use it and works without a window.
    const QSet<QString> suffixes = host() ? host()->mediaSuffixes() : QSet<QString>();
    if (name == "add") {
        const QString file =
            RemoteFilePath::check(RemoteFilePath::Use::Import, node.path(), value.stringValue, suffixes);
        if (!file.isEmpty())
            media->importVisual(file);
    } else if (name == "remove") {
        // An unknown name is ignored without a message.
        if (KVVisual *visual = media->visualByName(textOf(value)))
            m_document->removeVisual(visual);
    } else if (name == "replace") {
        QString mediaName;
        QString newFile;
        if (!splitReplaceText(textOf(value), &mediaName, &newFile))
            return;
        // The media is looked up before the file is checked, so a wrong name ends the command
        // without touching the path.
        KVVisual *visual = media->visualByName(mediaName);
        if (!visual)
            return;
        // The text goes back to UTF-8 because the check takes a std::string. What is used
        // afterwards is the path it returns, not the text received.
        const QString file = RemoteFilePath::check(RemoteFilePath::Use::Import, node.path(),
            std::string(newFile.toUtf8().constData()), suffixes);
        if (!file.isEmpty())
            m_document->replaceVisualFile(visual->id(), file);
    }
}

void ApplicationController::onPresetsCommand(const MappableControlNode &node, const CFValue &value)
{
    const std::string &name = node.nodeName();
    PresetModel *model = m_document->presetModel();
    if (!model)
        return;
    if (name == "add") {
        QString presetName = textOf(value);
        model->addPreset(presetName);
    } else if (name == "remove") {
        // Removes one preset per command; with two of the same name, a second "remove" takes the
        // other.
        const int row = firstPresetRowNamed(model, textOf(value));
        // Row -1 stands for no match and must not reach deletePreset.
        if (row >= 0)
            model->deletePreset(row);
    }
}

void ApplicationController::onViewCommand(const MappableControlNode &node, const CFValue &value)
{
    ApplicationCommandHost *window = host();
    if (!window)
        return;
    const std::string &name = node.nodeName();
    using Action = ApplicationCommandHost::ViewAction;
    if (name == "fullscreen") {
        // Leaving full screen is an action of its own, not a toggle, so sending the same value
        // twice asks for the same state.
        window->triggerViewAction(value.boolValue ? Action::FullScreenMode : Action::DesktopMode);
    } else if (name == "mode") {
        const int mode = value.intValue;
        // Returns early, or the collapseViews(false) at the end of this branch would undo the
        // collapse.
        if (mode > 2) {
            window->collapseViews(true);
            return;
        }
        if (mode == 0)
            window->triggerViewAction(Action::Input);
        else if (mode == 1)
            window->triggerViewAction(Action::OutputPreview);
        else if (mode == 2)
            window->triggerViewAction(Action::DualView);
        // Expands the views again after a mode of 3. A negative mode matches no action above but
        // still arrives here.
        window->collapseViews(false);
    } else if (name == "orientation") {
        // 0 means horizontal; any other value means vertical.
        window->setOrientation(value.intValue == 0);
    } else if (name == "activeTab") {
        const int index = value.intValue;
        // The range is tested first, so leftTabHasButton is asked about existing pages alone: with
        // 5 pages, indices 0 to 4 get that far. A page without a button cannot be selected
        // remotely.
        if (index >= 0 && index < window->leftTabCount() && window->leftTabHasButton(index))
            window->setLeftTab(index);
    }
}

// The value is ignored, as with "new" and "save"; the node's name alone decides.
void ApplicationController::onSurfacesCommand(const MappableControlNode &node, const CFValue &)
{
    const std::string &name = node.nodeName();
    // Handled before the window is looked up, because it needs just the document and so works with
    // no window installed.
    if (name == "removeSelected") {
        // removeSelected acts on whatever the current selection mode covers. The test limits this
        // command to surfaces and fixtures, so in another mode it does nothing.
        if (m_document->isSelectionMode(Document::SurfacesSelectionMode)
            || m_document->isSelectionMode(Document::FixturesSelectionMode))
            m_document->removeSelected();
        return;
    }
    ApplicationCommandHost *window = host();
    if (!window)
        return;
    // Fixtures come in two forms through one call, the flag choosing the line; quads are requested
    // here in the non-line form alone.
    if (name == "addQuad")
        window->addQuad(false);
    else if (name == "addTriangle")
        window->addTriangle();
    else if (name == "addCircle")
        window->addCircle();
    else if (name == "add3DSurface")
        window->addSurface3D();
    else if (name == "addFixture")
        window->addFixture(false);
    else if (name == "addFixtureLine")
        window->addFixture(true);
}
