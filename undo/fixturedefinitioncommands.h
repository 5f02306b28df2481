#pragma once

#include "fixtures/fixturedefinition.h"

#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QVector>
#include <QtWidgets/QUndoCommand>

class FixtureDefinitionsLibrary;

// The edits of the fixture definition editor: adding, removing and reordering
// definitions of the library, and a definition's mapping, sizes, components,
// pixel type and names. They change definitions the whole program shares, yet
// live on the document's undo stack like every other edit; the document's
// slots make and push them.
//
// Unlike the surface commands they take no parent, write no log line, never
// merge (id -1) and act through the definition's and the library's own
// operations, which emit the signals the editor and the fixtures follow. They
// hold the definition and the library by raw pointer and own neither: the
// library, and every definition that was ever in it, outlive the stack (a
// definition a command takes out of the library is kept, never deleted, so
// undo can put the same object back). The constructors only read.
// Main thread only.

// Adds a definition at the end of its group (making the group when it is
// new); undo takes it out again.
class AddFixtureDefinitionCommand : public QUndoCommand
{
public:
    AddFixtureDefinitionCommand(FixtureDefinitionsLibrary *library, FixtureDefinition *definition);
    ~AddFixtureDefinitionCommand() override;

    void redo() override;
    void undo() override;

protected:
    FixtureDefinitionsLibrary *m_library = nullptr;
    FixtureDefinition *m_definition = nullptr;
};

// Takes a definition out of the library (a group left empty goes with it);
// undo adds it back, at the end of its group.
class RemoveFixtureDefinitionCommand : public AddFixtureDefinitionCommand
{
public:
    RemoveFixtureDefinitionCommand(FixtureDefinitionsLibrary *library, FixtureDefinition *definition);
    ~RemoveFixtureDefinitionCommand() override;

    void redo() override;
    void undo() override;
};

// Moves the definition at row `origin` of the library's list right after row
// `destination` (first into the group when that row is a group header),
// rows counted before the move. Rows shift when a move empties a group and
// its header row goes, so they only serve the first redo: it notes which
// definition moves and where it stood and where it lands (group and the
// definition before it, null when first), and undo and every later redo put
// it back at the noted place.
class FixtureDefinitionReorderCommand : public QUndoCommand
{
public:
    FixtureDefinitionReorderCommand(FixtureDefinitionsLibrary *library, int origin, int destination);
    ~FixtureDefinitionReorderCommand() override;

    void redo() override;
    void undo() override;

private:
    FixtureDefinitionsLibrary *m_library = nullptr;
    int m_origin = 0;
    int m_destination = 0;
    // Null until the first redo has found a definition at m_origin.
    FixtureDefinition *m_definition = nullptr;
    QString m_oldGroup;
    FixtureDefinition *m_oldPredecessor = nullptr;
    QString m_newGroup;
    FixtureDefinition *m_newPredecessor = nullptr;
};

// One cell of the mapping grid takes the pixel starting at a channel
// (zero-based), or no pixel for -1.
class FixtureSetChannel : public QUndoCommand
{
public:
    FixtureSetChannel(FixtureDefinition *definition, int column, int row, int channel);
    ~FixtureSetChannel() override;

    void redo() override;
    void undo() override;

private:
    FixtureDefinition *m_definition = nullptr;
    int m_row = 0;
    int m_column = 0;
    int m_newChannel = -1;
    // The cell's pixel as a start channel, -1 when it held none.
    int m_oldChannel = -1;
};

// The undo of a change of the whole grid: the grid as it was, cell for cell,
// with the mode it had (an automatic grid may hold cells changed by hand).
// Its own redo does nothing.
class FixtureChangeMapping : public QUndoCommand
{
public:
    explicit FixtureChangeMapping(FixtureDefinition *definition);
    ~FixtureChangeMapping() override;

    void undo() override;

protected:
    FixtureDefinition *m_definition = nullptr;
    int m_oldMode = 1;
    PixelMappingGrid m_oldGrid;
};

// Fills the grid in one of the automatic orders (2 .. 17).
class FixtureChangeMappingAuto : public FixtureChangeMapping
{
public:
    FixtureChangeMappingAuto(FixtureDefinition *definition, int mode);
    ~FixtureChangeMappingAuto() override;

    void redo() override;

private:
    int m_mode = 2;
};

// Unmaps every cell and leaves the grid to be drawn by hand.
class FixtureResetMapping : public FixtureChangeMapping
{
public:
    explicit FixtureResetMapping(FixtureDefinition *definition);
    ~FixtureResetMapping() override;

    void redo() override;
};

// A size of a definition: components per pixel, grid columns or grid rows.
// Undo sets the old value, then the old grid and its mode as they were, so
// the cells come back even where the grid was refilled or cut, and a grid
// keeps refilling (or not) on the next resize as it did before.
class FixtureChangeSize : public QUndoCommand
{
public:
    ~FixtureChangeSize() override;

    void redo() override;
    void undo() override;

protected:
    using Getter = int (FixtureDefinition::*)() const;
    using Setter = void (FixtureDefinition::*)(int);
    FixtureChangeSize(FixtureDefinition *definition, int value, Getter getter, Setter setter);

    FixtureDefinition *m_definition = nullptr;

private:
    Setter m_setter = nullptr;
    int m_newValue = 0;
    int m_oldValue = 0;
    int m_oldMode = 1;
    PixelMappingGrid m_oldGrid;
};

// The components a reduction drops come back on undo as they were (names,
// types, sizes, expressions, sliders and the pixel type), not as new ones.
class FixtureChangePixelSize : public FixtureChangeSize
{
public:
    FixtureChangePixelSize(FixtureDefinition *definition, int size);

    void undo() override;

private:
    QVector<FixtureDefinition::Component> m_oldComponents;
    QMap<int, QString> m_oldSliders;
    int m_oldPixelType = 0;
};

class FixtureChangeWidth : public FixtureChangeSize
{
public:
    FixtureChangeWidth(FixtureDefinition *definition, int width);
};

class FixtureChangeHeight : public FixtureChangeSize
{
public:
    FixtureChangeHeight(FixtureDefinition *definition, int height);
};

// The undo of a change of the component list: the whole old list, with the
// names and expressions that setting a list does not compare, the pixel type
// (a Custom list may equal a predefined one) and the slider table as it was
// (setting a list leaves the table alone, while the edits it undoes add and
// drop sliders). Its own redo does nothing.
class FixtureChangePixel : public QUndoCommand
{
public:
    explicit FixtureChangePixel(FixtureDefinition *definition);
    ~FixtureChangePixel() override;

    void undo() override;

protected:
    // The old list back, then the old pixel type (setting a list detects a
    // type of its own), then the names, expressions and sliders, signalling
    // each change.
    void restoreComponents();

    FixtureDefinition *m_definition = nullptr;
    QVector<FixtureDefinition::Component> m_oldComponents;
    QMap<int, QString> m_oldSliders;
    int m_oldPixelType = 0;
};

// The four edits of one component: each emits the definition's
// componentChanged with the component's id after redo and after undo.
class FixtureChangeComponentExpression : public FixtureChangePixel
{
public:
    FixtureChangeComponentExpression(FixtureDefinition *definition, int componentId, const QString &expression);
    ~FixtureChangeComponentExpression() override;

    void redo() override;
    void undo() override;

private:
    int m_componentId = 0;
    QString m_expression;
};

class FixtureChangeComponentSize : public FixtureChangePixel
{
public:
    FixtureChangeComponentSize(FixtureDefinition *definition, int componentId, int size);
    ~FixtureChangeComponentSize() override;

    void redo() override;
    void undo() override;

private:
    int m_componentId = 0;
    int m_size = 0;
};

class FixtureChangeComponentType : public FixtureChangePixel
{
public:
    FixtureChangeComponentType(FixtureDefinition *definition, int componentId, int type);
    ~FixtureChangeComponentType() override;

    void redo() override;
    void undo() override;

private:
    int m_componentId = 0;
    int m_type = 0;
};

class FixtureChangeComponentName : public FixtureChangePixel
{
public:
    FixtureChangeComponentName(FixtureDefinition *definition, int componentId, const QString &name);
    ~FixtureChangeComponentName() override;

    void redo() override;
    void undo() override;

private:
    int m_componentId = 0;
    QString m_name;
};

// The pixel type (an index of the pixel type table); a predefined type
// replaces the components by its own list. Undo gives back both the list
// and the type.
class FixtureChangePixelType : public FixtureChangePixel
{
public:
    FixtureChangePixelType(FixtureDefinition *definition, int pixelType);
    ~FixtureChangePixelType() override;

    void redo() override;
    void undo() override;

private:
    int m_pixelType = 0;
};

// The product name; the maker has checked that the full name it makes is
// free. The library follows the definition's signals.
class FixtureChangeProductName : public QUndoCommand
{
public:
    FixtureChangeProductName(FixtureDefinition *definition, const QString &productName);
    ~FixtureChangeProductName() override;

    void redo() override;
    void undo() override;

private:
    FixtureDefinition *m_definition = nullptr;
    QString m_newName;
    QString m_oldName;
};

// The group; the library moves the definition to the end of the group it
// enters, so an undone change puts it back last in its former group.
class FixtureChangeGroup : public QUndoCommand
{
public:
    FixtureChangeGroup(FixtureDefinition *definition, const QString &group);
    ~FixtureChangeGroup() override;

    void redo() override;
    void undo() override;

private:
    FixtureDefinition *m_definition = nullptr;
    QString m_newName;
    QString m_oldName;
};
