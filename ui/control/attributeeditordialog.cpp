#include "ui/control/attributeeditordialog.h"

#include <QtWidgets/QGridLayout>

AttributeEditorDialog::AttributeEditorDialog(QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    m_editor = new AttributeEditorWidget(this);
    auto *layout = new QGridLayout(this);
    layout->addWidget(m_editor, 0, 0);
    layout->setContentsMargins(0, 0, 0, 0);
}

AttributeEditorDialog::~AttributeEditorDialog() = default;
