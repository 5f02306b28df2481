#pragma once

#include "core/controlevents.h"
#include "core/namedobject.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <string>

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

    // How a preset row is removed, undoably (the preset model's removal);
    // without one, /application/presets/remove logs and removes nothing.

    // The first row, in list order, of a preset of exactly that name; -1.
    static int firstPresetRowNamed(const PresetModel *model, const QString &name);
    // "media name,new file": split at the first comma; false without one.
    static bool splitReplaceText(const QString &text, QString *mediaName, QString *newFile);

private:
    void onFileCommand(const MappableControlNode &node, const CFValue &value);
    void onMediasCommand(const MappableControlNode &node, const CFValue &value);
    void onPresetsCommand(const MappableControlNode &node, const CFValue &value);
    void onViewCommand(const MappableControlNode &node, const CFValue &value);
    void onSurfacesCommand(const MappableControlNode &node, const CFValue &value);

    Document *m_document = nullptr;
    ControlNode *m_applicationNode = nullptr;
};
