#pragma once

#include "surfaces/surface.h"
#include "undo/undocommand.h"

#include <QtCore/QString>
#include <QtCore/QVector>
#include <QtGui/QPolygonF>

class Document;

// The commands that change one appearance property of surfaces: blend mode,
// mask inversion, lock, name, opacity, the red, green and blue of the
// modulation colour, perspective correction and UV flip. Each is pushed by one
// slot of the document. The constructor reads one old value per target row
// (in the order the rows were given, a row given twice counted twice); undo
// and redo write one INFO line and then call one direct setter of the
// document per target, in list order. The setters check the rows, so a row
// that no longer fits the list is skipped there; one that was outside the
// list when the command was made records a neutral old value.
//
// Only the four colour commands merge: with the command of the same class
// pushed just before, made at most 200 ms earlier, for the same rows in the
// same order. The merged command keeps its old values and takes the newer
// value, so a slider drag is one history step.

class ChangeBlendModeCommand : public UndoCommand
{
public:
    // blend: a Surface::BlendModes value.
    ChangeBlendModeCommand(Document *document, const QVector<int> &indexes, int blend,
        QUndoCommand *parent = nullptr);
    ~ChangeBlendModeCommand() override;

    void undo() override;
    void redo() override;

    const QVector<int> &indexes() const { return m_indexes; }
    const QVector<int> &oldValues() const { return m_oldValues; }

private:
    QVector<int> m_indexes;
    QVector<int> m_oldValues;
    int m_newValue = 0;
};

// The inverted flag of mask surfaces; other rows are left alone.
class ChangeInvertMaskCommand : public UndoCommand
{
public:
    ChangeInvertMaskCommand(Document *document, const QVector<int> &indexes, bool inverted,
        QUndoCommand *parent = nullptr);
    ~ChangeInvertMaskCommand() override;

    void undo() override;
    void redo() override;

    const QVector<bool> &oldValues() const { return m_oldValues; }

private:
    QVector<int> m_indexes;
    QVector<bool> m_oldValues;
    bool m_newValue = false;
};

class ChangeLockedCommand : public UndoCommand
{
public:
    ChangeLockedCommand(Document *document, const QVector<int> &indexes, bool locked,
        QUndoCommand *parent = nullptr);
    ~ChangeLockedCommand() override;

    void undo() override;
    void redo() override;

    const QVector<bool> &oldValues() const { return m_oldValues; }

private:
    QVector<int> m_indexes;
    QVector<bool> m_oldValues;
    bool m_newValue = false;
};

// One surface's name. The maker has made the name unique already.
class ChangeNameCommand : public UndoCommand
{
public:
    ChangeNameCommand(Document *document, int row, const QString &name, QUndoCommand *parent = nullptr);
    ~ChangeNameCommand() override;

    void undo() override;
    void redo() override;

    const QString &oldName() const { return m_oldName; }
    const QString &newName() const { return m_newName; }

private:
    int m_row = 0;
    QString m_oldName;
    QString m_newName;
};

// What the four colour commands share: a component of the modulation colour,
// 0 to 1, set on every target.
class ChangeColorComponentCommand : public UndoCommand
{
public:
    ~ChangeColorComponentCommand() override;

    bool mergeWith(const QUndoCommand *other) override;

    const QVector<int> &indexes() const { return m_indexes; }
    const QVector<double> &oldValues() const { return m_oldValues; }
    double newValue() const { return m_newValue; }

protected:
    // Which component the command reads in its constructor.
    enum Component { Alpha, Red, Green, Blue };
    typedef void (Document::*Setter)(int, double, const void *);

    ChangeColorComponentCommand(Document *document, const QVector<int> &indexes, double value,
        Component component, Setter setter, QUndoCommand *parent);

    // Write the log line (opened by the caller's signature), then set each
    // target's old value, or the new value on every target.
    void applyOld(const char *function);
    void applyNew(const char *function);

    QVector<int> m_indexes;
    QVector<double> m_oldValues;
    double m_newValue = 0.0;

private:
    Setter m_setter = nullptr;
};

class ChangeOpacityCommand : public ChangeColorComponentCommand
{
public:
    ChangeOpacityCommand(Document *document, const QVector<int> &indexes, double opacity,
        QUndoCommand *parent = nullptr);
    ~ChangeOpacityCommand() override;

    void undo() override;
    void redo() override;
    int id() const override { return 66630; }
};

class ChangeRedColorCommand : public ChangeColorComponentCommand
{
public:
    ChangeRedColorCommand(Document *document, const QVector<int> &indexes, double red,
        QUndoCommand *parent = nullptr);
    ~ChangeRedColorCommand() override;

    void undo() override;
    void redo() override;
    int id() const override { return 66631; }
};

class ChangeGreenColorCommand : public ChangeColorComponentCommand
{
public:
    ChangeGreenColorCommand(Document *document, const QVector<int> &indexes, double green,
        QUndoCommand *parent = nullptr);
    ~ChangeGreenColorCommand() override;

    void undo() override;
    void redo() override;
    // Above blue's: the numbers were given out in this order.
    int id() const override { return 66633; }
};

class ChangeBlueColorCommand : public ChangeColorComponentCommand
{
public:
    ChangeBlueColorCommand(Document *document, const QVector<int> &indexes, double blue,
        QUndoCommand *parent = nullptr);
    ~ChangeBlueColorCommand() override;

    void undo() override;
    void redo() override;
    int id() const override { return 66632; }
};

class ChangeUvFlipCommand : public UndoCommand
{
public:
    // flip: bit 1 horizontal, bit 2 vertical.
    ChangeUvFlipCommand(Document *document, const QVector<int> &indexes, Surface::Flips flip,
        QUndoCommand *parent = nullptr);
    ~ChangeUvFlipCommand() override;

    void undo() override;
    void redo() override;

    const QVector<Surface::Flips> &oldValues() const { return m_oldValues; }

private:
    QVector<int> m_indexes;
    QVector<Surface::Flips> m_oldValues;
    Surface::Flips m_newValue = Surface::Flips(0);
};
