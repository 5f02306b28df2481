/*
 * Edits one routing table entry through a private copy and a form. setItem copies the entry in and
 * fills the widgets with their signals blocked, so loading does not look like editing. While the
 * form is open, the slots keep the default names, the remap labels and, for a discovered entry,
 * the remap box in step with the input. done then writes the widgets back into the copy, checks it
 * and lets the dialog close as accepted if both checks pass.
 */
#include "ui/dmx/qartnetpopulationitemeditiondialog.h"

#include "core/dialogs.h"
#include "core/ipaddress.h"
#include "dmx/artnetpopulation.h"

#include "ui_qartnetpopulationitemeditiondialog.h"

#include <QtCore/QSignalBlocker>

#include <cstdint>

namespace {

const QString DefaultNamePrefix = QStringLiteral("Device on ");

// The address rule of the routing table: canonical dotted text, not 0.0.0.0.
bool isUsableIp(const std::string &text)
{
    std::uint32_t address = 0;
    return parseIpAddress(text, address) && address != 0;
}

// The blocker lives until the function returns and then puts the widget's earlier blocking state
// back. Without it, loading a subnet would run onArtNetAddressChange against target values left
// from before.
template <typename Widget, typename Setter>
void setQuietly(Widget *widget, Setter set)
{
    const QSignalBlocker blocker(widget);
    set(widget);
}

} // namespace

QArtNetPopulationItemEditionDialog::QArtNetPopulationItemEditionDialog(QWidget *parent)
    : QDialog(parent), m_item(std::make_unique<ArtNetPopulationItem>()), ui(new Ui::QArtNetPopulationItemEditionDialog)
{
    ui->setupUi(this);
    // accept and reject both end in done, so the override below sees either button.
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ui->ipEdit, &QLineEdit::textEdited, this, &QArtNetPopulationItemEditionDialog::ipEdited);
    connect(ui->universeSpinBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
        &QArtNetPopulationItemEditionDialog::onArtNetAddressChange);
    connect(ui->subnetSpinBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
        &QArtNetPopulationItemEditionDialog::onArtNetAddressChange);
    connect(ui->remapCheckBox, &QCheckBox::toggled, this, &QArtNetPopulationItemEditionDialog::onRemapCheckBoxToggled);

    ui->remappedSubnetLabel->hide();
    ui->remappedUniverseLabel->hide();
    ui->remappedSubnetSpinBox->hide();
    ui->remappedUniverseSpinBox->hide();
}

QArtNetPopulationItemEditionDialog::~QArtNetPopulationItemEditionDialog()
{
    delete ui;
}

void QArtNetPopulationItemEditionDialog::setItem(const ArtNetPopulationItem &item)
{
    m_item->copyFrom(item);
    const ArtNetPopulationItem &e = *m_item;
    setQuietly(ui->ipEdit, [&](QLineEdit *w) { w->setText(QString::fromStdString(e.ip())); });
    setQuietly(ui->longNameEdit, [&](QLineEdit *w) { w->setText(QString::fromStdString(e.longName())); });
    setQuietly(ui->shortNameEdit, [&](QLineEdit *w) { w->setText(QString::fromStdString(e.shortName())); });
    setQuietly(ui->subnetSpinBox, [&](QSpinBox *w) { w->setValue(e.subnet()); });
    setQuietly(ui->universeSpinBox, [&](QSpinBox *w) { w->setValue(e.universe()); });
    setQuietly(ui->remapCheckBox, [&](QCheckBox *w) { w->setChecked(e.remapped()); });
    setQuietly(ui->remappedSubnetSpinBox, [&](QSpinBox *w) { w->setValue(e.remappedSubnet()); });
    setQuietly(ui->remappedUniverseSpinBox, [&](QSpinBox *w) { w->setValue(e.remappedUniverse()); });
    setQuietly(ui->jumboFramesCheckBox, [&](QCheckBox *w) { w->setChecked(e.supportsJumboFrames()); });
    setQuietly(ui->activeCheckBox, [&](QCheckBox *w) { w->setChecked(e.active()); });

    // A discovered node's address is its own; only its universes are ours.
    if (e.autodetected()) {
        ui->ipEdit->setEnabled(false);
        ui->remappedSubnetSpinBox->setEnabled(false);
        ui->remappedUniverseSpinBox->setEnabled(false);
    }
    // Called by hand because the box was filled with its signals blocked, so its toggled signal
    // did not reach this slot.
    onRemapCheckBoxToggled(e.remapped());
}

void QArtNetPopulationItemEditionDialog::onRemapCheckBoxToggled(bool on)
{
    ui->remappedSubnetLabel->setVisible(on);
    ui->remappedUniverseLabel->setVisible(on);
    ui->remappedSubnetSpinBox->setVisible(on);
    ui->remappedUniverseSpinBox->setVisible(on);
    ui->subnetLabel->setText(on ? tr("Source Subnet") : tr("Subnet"));
    ui->universeLabel->setText(on ? tr("Source Universe") : tr("Universe"));
}

void QArtNetPopulationItemEditionDialog::onArtNetAddressChange()
{
    if (!m_item->autodetected())
        return;
    // With target 0/3, moving the source to 0/5 ticks the box and moving it back to 0/3 clears it.
    // A change of the box fires toggled, which shows or hides the target fields.
    ui->remapCheckBox->setChecked(ui->remappedSubnetSpinBox->value() != ui->subnetSpinBox->value()
        || ui->remappedUniverseSpinBox->value() != ui->universeSpinBox->value());
}

void QArtNetPopulationItemEditionDialog::ipEdited(const QString &text)
{
    for (QLineEdit *edit : {ui->longNameEdit, ui->shortNameEdit}) {
        if (edit->text().isEmpty() || edit->text().startsWith(DefaultNamePrefix))
            edit->setText(DefaultNamePrefix + text);
    }
}

void QArtNetPopulationItemEditionDialog::done(int r)
{
    // Any other result skips the write-back and the checks, so a half-typed address does not hold
    // up a cancel.
    if (r != QDialog::Accepted) {
        QDialog::done(r);
        return;
    }
    ArtNetPopulationItem &e = *m_item;
    // The copy is filled before it is checked, so a refused accept leaves the refused values in it
    // until the next accept or setItem.
    e.setIp(ui->ipEdit->text().toUtf8().toStdString());
    e.setLongName(ui->longNameEdit->text().toUtf8().toStdString());
    e.setShortName(ui->shortNameEdit->text().toUtf8().toStdString());
    e.setSubnet(ui->subnetSpinBox->value());
    e.setUniverse(ui->universeSpinBox->value());
    // A target equal to the source is no remapping.
    e.setRemapped(ui->remapCheckBox->isChecked()
        && (ui->remappedSubnetSpinBox->value() != ui->subnetSpinBox->value()
            || ui->remappedUniverseSpinBox->value() != ui->universeSpinBox->value()));
    e.setRemappedSubnet(ui->remappedSubnetSpinBox->value());
    e.setRemappedUniverse(ui->remappedUniverseSpinBox->value());
    // A partially checked box counts as on.
    e.setSupportsJumboFrames(ui->jumboFramesCheckBox->checkState() != Qt::Unchecked);
    e.setActive(ui->activeCheckBox->checkState() != Qt::Unchecked);

    if (!isUsableIp(e.ip())) {
        Dialogs::warning(nullptr, tr("Error"), tr("Malformed IP address"));
        return;
    }
    if (e.longName().empty()) {
        Dialogs::warning(nullptr, tr("Error"), tr("You have to specify at least the long name"));
        return;
    }
    QDialog::done(QDialog::Accepted);
}
