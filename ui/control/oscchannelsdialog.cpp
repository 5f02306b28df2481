/*
 * Sets up the dialog from its form and copies the selection of whichever of the two text edits has
 * the keyboard focus.
 */
#include "ui/control/oscchannelsdialog.h"

#include "ui_oscchannelsdialog.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

OscChannelsDialog::OscChannelsDialog(QWidget *parent)
    : QDialog(parent), ui(new Ui::OscChannelsDialog)
{
    ui->setupUi(this);
}

// Defined here because deleting the form needs its complete type, which the header only
// forward-declares.
OscChannelsDialog::~OscChannelsDialog() = default;

void OscChannelsDialog::copySelectedText()
{
    QTextEdit *edit = nullptr;
    if (ui->textEditOscLeft->hasFocus())
        edit = ui->textEditOscLeft;
    else if (ui->textEditOscRight->hasFocus())
        edit = ui->textEditOscRight;
    if (!edit)
        return;
    QGuiApplication::clipboard()->setText(edit->textCursor().selectedText(), QClipboard::Clipboard);
}
