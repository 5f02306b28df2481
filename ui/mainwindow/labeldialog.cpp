/*
 * Shows a text in the form's label and reads it back from there, so the dialog keeps no copy.
 */
#include "ui/mainwindow/labeldialog.h"

#include "ui_labeldialog.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

LabelDialog::LabelDialog(QWidget *parent) : QDialog(parent), m_ui(std::make_unique<Ui::LabelWidget>())
{
    m_ui->setupUi(this);
}

// Defined here because the unique_ptr needs the complete form type to delete it.
LabelDialog::~LabelDialog() = default;

void LabelDialog::setText(const QString &text)
{
    m_ui->label->setText(text);
    m_ui->label->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

QString LabelDialog::text() const
{
    return m_ui->label->text();
}

void LabelDialog::copySelectedText()
{
    QGuiApplication::clipboard()->setText(m_ui->label->selectedText(), QClipboard::Clipboard);
}
