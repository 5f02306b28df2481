/*
 * Wraps the routing table editor in a dialog and forwards the interface name and table to it.
 */
#include "ui/dmx/qartnetpopulationdialog.h"

#include "ui/dmx/qartnetpopulationwidget.h"

#include "ui_qartnetpopulationdialog.h"

QArtNetPopulationDialog::QArtNetPopulationDialog(QWidget *parent) : QDialog(parent), ui(new Ui::QArtNetPopulationDialog)
{
    ui->setupUi(this);
}

QArtNetPopulationDialog::~QArtNetPopulationDialog()
{
    // Frees the form structure only; the widgets are the dialog's children.
    delete ui;
}

void QArtNetPopulationDialog::setArtNetInterface(const QString &interfaceName, ArtNetPopulation *population)
{
    ui->artNetPopulationWidget->setArtNetInterface(interfaceName, population);
}
