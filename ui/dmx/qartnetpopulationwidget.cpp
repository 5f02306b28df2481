/*
 * Turns button clicks, search text and the Backspace key into changes to one bound routing table.
 * setArtNetInterface comes first: it binds the population that the slots edit and the registry
 * interface whose name is shown, and until a population is bound the add, remove, import and
 * export slots return at once. The slots ask the table widget which entry a row stands for, then
 * change the population rather than the table. Every acquire of an interface is paired with one
 * release, made on rebinding or in the destructor.
 */
#include "ui/dmx/qartnetpopulationwidget.h"

#include "core/dialogs.h"
#include "core/fileformat.h"
#include "dmx/artnetinterface.h"
#include "dmx/artnetinterfaceregistry.h"
#include "dmx/artnetpopulation.h"
#include "dmx/artnetroutingfile.h"
#include "ui/control/qsearchbox.h"
#include "ui/dmx/qartnetpopulationtablewidget.h"

#include <QtCore/QDateTime>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <cstdlib>
#include <memory>

namespace {

// Shared by import and export, so a folder chosen in one dialog is where the other one opens.
const char LastDirKey[] = "filedialog/lastdir";
// Written without a dot for exportPathWithSuffix. Both dialog filters spell the same extension out
// themselves, so changing it means changing all three.
const char Suffix[] = "korart";

// A node that answered this recently is still on the network: its row stays.
const qint64 RecentlySeenMs = 10000;

// The universe after (subnet, universe): the next one on the subnet, then
// universe 0 of the next subnet; the last subnet wraps onto its own universe 0.
void stepUniverse(int &subnet, int &universe)
{
    // Both numbers are four-bit Art-Net fields, 0 to 15. Subnet 0, universe 3 becomes 0, 4; 0, 15
    // becomes 1, 0; and 15, 15 becomes 15, 0.
    if (universe < 15) {
        ++universe;
        return;
    }
    universe = 0;
    if (subnet < 15)
        ++subnet;
}

} // namespace

QArtNetPopulationWidget::QArtNetPopulationWidget(QWidget *parent) : QWidget(parent)
{
    // The widgets are children of this one, so Qt deletes them with it.
    m_interfaceLabel = new QLabel(this);
    m_searchBox = new QSearchBox(this);
    m_table = new QArtNetPopulationTableWidget(this);
    m_table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    m_addButton = new QPushButton(QStringLiteral("+"), this);
    // Object names give style sheets and findChild a handle that does not depend on the button's
    // label.
    m_addButton->setObjectName(QStringLiteral("addArtNetItemButton"));
    m_importButton = new QPushButton(QStringLiteral("Import..."), this);
    m_importButton->setObjectName(QStringLiteral("importArtNetItemsButton"));
    m_exportButton = new QPushButton(QStringLiteral("Export..."), this);
    m_exportButton->setObjectName(QStringLiteral("exportArtNetItemsButton"));

    auto *topRow = new QHBoxLayout;
    topRow->addWidget(m_interfaceLabel);
    topRow->addStretch();
    topRow->addWidget(m_searchBox);

    auto *buttonRow = new QHBoxLayout;
    buttonRow->addWidget(m_addButton);
    buttonRow->addStretch();
    buttonRow->addWidget(m_importButton);
    buttonRow->addWidget(m_exportButton);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(topRow);
    layout->addWidget(m_table);
    layout->addLayout(buttonRow);

    connect(m_searchBox, &QSearchBox::textChanged, this, &QArtNetPopulationWidget::onSearchTextChanged);
    connect(m_addButton, &QPushButton::clicked, this, &QArtNetPopulationWidget::onAddButtonClicked);
    connect(m_importButton, &QPushButton::clicked, this, &QArtNetPopulationWidget::onImportButtonClicked);
    connect(m_exportButton, &QPushButton::clicked, this, &QArtNetPopulationWidget::onExportButtonClicked);
    connect(m_table, &QTableWidget::currentItemChanged, this, &QArtNetPopulationWidget::onCurrentItemChanged);
}

QArtNetPopulationWidget::~QArtNetPopulationWidget()
{
    // Without this the interface would still be counted as in use after the widget is gone.
    releaseInterface();
}

void QArtNetPopulationWidget::releaseInterface()
{
    // Clearing the pointer afterwards makes a second call do nothing, so one acquire cannot be
    // released twice.
    if (m_interface)
        m_interface->release();
    m_interface = nullptr;
}

void QArtNetPopulationWidget::setArtNetInterface(const QString &interfaceName, ArtNetPopulation *population)
{
    // A null population is a valid way to unbind: the editing slots then return early, and the
    // table is not handed the null.
    m_population = population;
    if (population)
        m_table->setPopulation(population);
    // The old interface goes back before the new one is looked up. Rebinding to the same name
    // releases and acquires again, so the widget still counts as one user.
    releaseInterface();
    m_interface = ArtNetInterfaceRegistry::instance()->interfaceByName(interfaceName.toUtf8().toStdString());
    if (m_interface) {
        // Counts the widget as a user even when the sockets cannot open now:
        // the release on unbinding balances it either way.
        m_interface->acquire();
        m_interfaceLabel->setText(
            QStringLiteral("ArtNet Interface: ") + QString::fromStdString(m_interface->displayName()));
    } else {
        m_interfaceLabel->setText(QStringLiteral("ArtNet Interface: UNINITIALIZED"));
    }
}

void QArtNetPopulationWidget::onSearchTextChanged(const QString &text)
{
    m_table->setFilterText(text);
}

void QArtNetPopulationWidget::onAddButtonClicked()
{
    // Adding needs the interface as well; removing, importing and exporting need just the
    // population.
    if (!m_interface || !m_population)
        return;
    // These defaults are used when the table yields no entry to copy.
    std::string shortName = m_population->uniqueLongName("Device");
    std::string longName = shortName;
    std::string ip = "10.1.1.1";
    int subnet = 0;
    int universe = 0;

    int row = m_table->currentRow();
    // With rows but no current one, the first row serves as the template.
    if (row < 0 && m_table->rowCount() > 0)
        row = 0;
    // The new entry copies the template's names and address and moves on one universe: a template
    // on subnet 2, universe 15 gives subnet 3, universe 0.
    if (const ArtNetPopulationItem *source = row >= 0 ? m_table->itemAt(row) : nullptr) {
        shortName = source->shortName();
        longName = source->longName();
        ip = source->ip();
        subnet = source->subnet();
        universe = source->universe();
        stepUniverse(subnet, universe);
    }

    auto *item = new ArtNetPopulationItem(shortName, longName, ip, subnet, universe, false);
    m_population->addItem(item);
    // Looked up after addItem, since the row exists only then. A negative result means the table
    // does not show the entry, and the current row stays. Making the new row current lets repeated
    // clicks walk on through the universes: 0, 1, 2.
    const int shownRow = m_table->rowOf(item);
    if (shownRow >= 0)
        m_table->setCurrentIndex(m_table->model()->index(shownRow, 0));
}

void QArtNetPopulationWidget::onRemoveButtonClicked()
{
    if (!m_population || !m_table->currentItem())
        return;
    ArtNetPopulationItem *item = m_table->itemAt(m_table->currentItem()->row());
    if (!item)
        return;
    // The absolute value also covers a time stamp in the future, as after the clock was set back.
    // An autodetected entry seen exactly 10000 ms ago stays and one seen 10001 ms ago can go, as
    // can one with no valid time or one that was not autodetected.
    if (item->autodetected() && item->lastSeen().isValid()
        && std::llabs(item->lastSeen().msecsTo(QDateTime::currentDateTime())) <= RecentlySeenMs)
        return;
    m_population->removeItem(item);
}

// Nothing is cached for the current row; adding and removing ask the table for it when they run.
void QArtNetPopulationWidget::onCurrentItemChanged(QTableWidgetItem *, QTableWidgetItem *)
{
}

void QArtNetPopulationWidget::onImportButtonClicked()
{
    if (!m_population)
        return;
    QSettings settings;
    const QString folder = settings.value(QLatin1String(LastDirKey), QStringLiteral(".")).toString();
    // Every file on request: a table exported under a name of the user's own
    // is read by its content.
    const QString path = Dialogs::getOpenFileName(this, tr("Open ArtNet Routing Table"), folder,
        tr("ArtNet Routing Table files (*.korart)") + QStringLiteral(";;") + tr("All files (*)"));
    if (path.isEmpty())
        return;
    // Stored before the file is read, so the folder is remembered even when the import fails.
    settings.setValue(QLatin1String(LastDirKey), QFileInfo(path).absolutePath());
    if (!readArtNetRoutingTable(path, *m_population))
        Dialogs::warning(nullptr, tr("Error loading file"), tr("The ArtNet Routing Table import failed"));
}

void QArtNetPopulationWidget::onExportButtonClicked()
{
    if (!m_population)
        return;
    QSettings settings;
    const QString folder = settings.value(QLatin1String(LastDirKey), QStringLiteral(".")).toString();
    const QString typed = Dialogs::getSaveFileName(
        this, tr("Save ArtNet Routing Table"), folder, tr("ArtNet Routing Table files (*.korart)"));
    if (typed.isEmpty())
        return;
    // The returned path may differ from the typed one, so everything after this uses it. An empty
    // result ends the export just like a cancelled dialog.
    const QString path = exportPathWithSuffix(this, tr("Save ArtNet Routing Table"), typed, QLatin1String(Suffix));
    if (path.isEmpty())
        return;
    settings.setValue(QLatin1String(LastDirKey), QFileInfo(path).absolutePath());
    if (!writeArtNetRoutingTable(path, *m_population))
        Dialogs::warning(nullptr, tr("Error saving file"), tr("The ArtNet Routing Table export failed."));
}

void QArtNetPopulationWidget::keyPressEvent(QKeyEvent *event)
{
    // Backspace is accepted even when there is no current row or the removal is refused, so it
    // does not travel on to the parent widget.
    if (event->key() == Qt::Key_Backspace) {
        if (m_table->currentItem())
            onRemoveButtonClicked();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
