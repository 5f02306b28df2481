/*
 * Builds a panel of buttons around a routing table editor and turns each click into a change on
 * the attached table or a dialog. The panel and its editor share one table pointer, set together.
 * Adding, deleting and importing act on the table alone; the editor observes the table and updates
 * its own rows. Deleting works on the editor's current row, which also decides whether the remove
 * button is enabled. Import and export share a remembered folder and report failure in a warning
 * box.
 */
#include "ui/led/qledroutingwidget.h"

#include "control/devices/controldevicekind.h"
#include "core/dialogs.h"
#include "core/fileformat.h"
#include "led/ledroutingitem.h"
#include "led/ledroutingtable.h"
#include "ui/control/devicesdialog.h"
#include "ui/led/qledroutertablewidget.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <memory>

namespace {

const char kLastDirKey[] = "filedialog/lastdir";

// Falls back to ".", the working directory, until a folder has been stored.
QString lastDirectory()
{
    return QSettings().value(QLatin1String(kLastDirKey), QStringLiteral(".")).toString();
}

// Keeps the folder only, made absolute: "/shows/a.korled" is stored as "/shows".
void storeLastDirectory(const QString &path)
{
    QSettings().setValue(QLatin1String(kLastDirKey), QFileInfo(path).absolutePath());
}

QPushButton *makeButton(const QString &text, const char *objectName, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(objectName));
    return button;
}

} // namespace

// Everything created here is parented to the panel, so Qt deletes it and the member pointers need
// no cleanup.
QLedRoutingWidget::QLedRoutingWidget(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);

    auto *captionRow = new QHBoxLayout;
    m_caption = new QLabel(QStringLiteral("LED Routing (send ArtNet to LED devices in common protocols)"), this);
    captionRow->addWidget(m_caption);
    captionRow->addStretch();
    layout->addLayout(captionRow);

    m_tableEditor = new QLedRouterTableWidget(this);
    m_tableEditor->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(m_tableEditor);

    auto *buttonRow = new QHBoxLayout;
    m_addButton = makeButton(QStringLiteral("+"), "addLedRoutingItemButton", this);
    m_removeButton = makeButton(QStringLiteral("-"), "removeLedRoutingItemButton", this);
    // No row is current yet; onCurrentItemChanged enables the button once one is.
    m_removeButton->setEnabled(false);
    m_setupDevicesButton = makeButton(QStringLiteral("Setup LED Devices"), "setupLedDevicesButton", this);
    m_importButton = makeButton(QStringLiteral("Import..."), "importLedRoutingItemsButton", this);
    m_exportButton = makeButton(QStringLiteral("Export..."), "exportLedRoutingItemsButton", this);
    buttonRow->addWidget(m_addButton);
    buttonRow->addWidget(m_removeButton);
    buttonRow->addStretch();
    buttonRow->addWidget(m_setupDevicesButton);
    buttonRow->addWidget(m_importButton);
    buttonRow->addWidget(m_exportButton);
    layout->addLayout(buttonRow);

    connect(m_addButton, &QPushButton::clicked, this, &QLedRoutingWidget::onAddButtonClicked);
    connect(m_removeButton, &QPushButton::clicked, this, &QLedRoutingWidget::onDeleteButtonClicked);
    connect(m_setupDevicesButton, &QPushButton::clicked, this, &QLedRoutingWidget::onSetupDevicesButtonClicked);
    connect(m_importButton, &QPushButton::clicked, this, &QLedRoutingWidget::onImportButtonClicked);
    connect(m_exportButton, &QPushButton::clicked, this, &QLedRoutingWidget::onExportButtonClicked);
    connect(m_tableEditor, &QTableWidget::currentCellChanged, this, &QLedRoutingWidget::onCurrentItemChanged);
}

QLedRoutingWidget::~QLedRoutingWidget() = default;

void QLedRoutingWidget::setLedRoutingTable(LedRoutingTable *table)
{
    m_table = table;
    m_tableEditor->setLedRoutingTable(table);
}

void QLedRoutingWidget::onAddButtonClicked()
{
    if (!m_table)
        return;
    // An empty device name becomes the first LED device's.
    auto *item = new LedRoutingItem(0, 0, 0, std::string(), 0, 0, 512);
    // The new row holds start channel 0, but the editor's spin box begins at 1 and shows 1 until
    // an edit writes it back. Its count range ends at 513 - 0 = 513, so the count of 512 is shown
    // unclamped.
    m_table->addItem(item);
    // The editor creates its row when the table reports the item, so this lookup must follow
    // addItem. With -1 the current cell stays where it was.
    const int row = m_tableEditor->rowOfItem(item);
    if (row >= 0)
        m_tableEditor->setCurrentCell(row, QLedRouterTableWidget::SubnetColumn);
}

// Also reached by Backspace, whatever the button's state, so it checks for itself: without a
// current row, currentRow is -1 and itemOfRow gives null.
void QLedRoutingWidget::onDeleteButtonClicked()
{
    LedRoutingItem *item = m_tableEditor->itemOfRow(m_tableEditor->currentRow());
    if (!item || !m_table)
        return;
    m_table->removeItem(item);
}

void QLedRoutingWidget::onSetupDevicesButtonClicked()
{
    auto dialog = std::make_unique<DevicesDialog>();
    dialog->setShownKinds({ControlDeviceLed});
    dialog->setMonitorModal(true);
    // Blocks until the dialog closes. The result isn't needed, since the editor learns of newly
    // opened LED devices from the device registry and adds them to its lists.
    dialog->exec();
}

// Reads the row back from the editor instead of taking the signal's arguments; -1 means no current
// cell.
void QLedRoutingWidget::onCurrentItemChanged()
{
    m_removeButton->setEnabled(m_tableEditor->currentRow() >= 0);
}

void QLedRoutingWidget::onImportButtonClicked()
{
    const QString path = Dialogs::getOpenFileName(this, tr("Open LED Routing Table"), lastDirectory(),
        tr("LED Routing Table files (*.korled)"));
    if (path.isEmpty())
        return;
    // Stored before the import runs, so a file that fails to load still moves the next dialog to
    // its folder.
    storeLastDirectory(path);
    // The editor follows the rows the import removes and adds.
    if (!m_table || !m_table->importFile(path))
        Dialogs::warning(nullptr, tr("Error loading file"), tr("The LED Routing Table import failed"),
            QMessageBox::Ok, QMessageBox::Ok);
}

void QLedRoutingWidget::onExportButtonClicked()
{
    const QString typed = Dialogs::getSaveFileName(this, tr("Save LED Routing Table"), lastDirectory(),
        tr("LED Routing Table files (*.korled)"));
    if (typed.isEmpty())
        return;
    const QString path = exportPathWithSuffix(this, tr("Save LED Routing Table"), typed, QStringLiteral("korled"));
    // An empty result ends the export silently, just like a cancelled file dialog.
    if (path.isEmpty())
        return;
    storeLastDirectory(path);
    // A missing table counts as a failed export and brings up the same warning.
    if (!m_table || !m_table->exportFile(path))
        Dialogs::warning(nullptr, tr("Error saving file"), tr("The LED Routing Table export failed"),
            QMessageBox::Ok, QMessageBox::Ok);
}

// The editor accepts Backspace itself when it has the key, so one press doesn't delete two rows;
// this handles presses arriving from elsewhere in the panel. The key is accepted even when nothing
// was deleted, which keeps it from the parent widgets.
void QLedRoutingWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Backspace) {
        onDeleteButtonClicked();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
