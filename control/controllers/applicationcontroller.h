#pragma once

#include "core/controlevents.h"
#include "core/namedobject.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <string>

class ApplicationCommandHost;
class CFValue;
class ControlNode;
class Document;
class MappableControlNode;
class PresetModel;

// The program's own commands as mappable nodes under /application: files,
// media, presets, views and surfaces, so that a mapped key, MIDI note, OSC
// address or script can run them. It only acts, never reports back: its
// mappings send no feedback.
//
// Every command that names a file runs the remote file-path check first: the
// text comes from whoever can send to a mapped channel.
//
// Nobody at the screen asked for what a control starts, and the control
// events arrive inside the render and control ticks: every command runs with
// nobody to ask (Dialogs::NobodyToAsk), and the file commands, which read and
// write whole projects or wait for a model load, run only once the tick that
// received them has returned.
//
// Made by the main window after the document and deleted by it. Main thread
// only.
class ApplicationController : public QObject,
                              public CFControlEventObserver<MappableControlNode>,
                              public CFNamedObject
{
public:
    explicit ApplicationController(Document *document);
    // Unregisters from its nodes; the nodes stay in the tree.
    ~ApplicationController() override;

    std::string name() const override { return "ApplicationController"; }

    ControlNode *applicationNode() const { return m_applicationNode; }

    // The first row, in list order, of a preset of exactly that name; -1.
    static int firstPresetRowNamed(const PresetModel *model, const QString &name);
    // "media name,new file": split at the first comma; false without one.
    static bool splitReplaceText(const QString &text, QString *mediaName, QString *newFile);

    // How many file commands may wait for their tick to return; more are
    // refused with a log line.
    static constexpr int MaxPendingCommands = 64;

private:
    // Runs the command on the window once the control event that asked for it
    // has returned, with nobody to ask.
    void defer(const std::string &nodePath, std::function<void(ApplicationCommandHost &)> command);

    void onFileCommand(const MappableControlNode &node, const CFValue &value);
    void onMediasCommand(const MappableControlNode &node, const CFValue &value);
    void onPresetsCommand(const MappableControlNode &node, const CFValue &value);
    void onViewCommand(const MappableControlNode &node, const CFValue &value);
    void onSurfacesCommand(const MappableControlNode &node, const CFValue &value);

    Document *m_document = nullptr;
    ControlNode *m_applicationNode = nullptr;
    // File commands posted and not yet run.
    int m_pendingCommands = 0;
};
