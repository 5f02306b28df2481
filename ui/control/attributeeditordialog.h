#pragma once

#include "ui/control/attributeeditorwidget.h"

#include <QtWidgets/QDialog>

// A dialog holding one attribute editor, filling it without margins.
class AttributeEditorDialog : public QDialog
{
public:
    explicit AttributeEditorDialog(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~AttributeEditorDialog() override;

    AttributeEditorWidget *editor() const { return m_editor; }

private:
    AttributeEditorWidget *m_editor = nullptr;
};
