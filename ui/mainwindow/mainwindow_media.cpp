// Media coming into the project (the import dialog, files dropped on the
// views), media given to surfaces, the edited media and the line animations,
// as the render tick and the UV scene need them.
//
// The media preview and the fixture panel are not part of the window yet:
// their calls are left out here.
#include "ui/mainwindow/mainwindow.h"

#include "control/mapping/mappingeditionmode.h"
#include "core/dialogs.h"
#include "core/log.h"
#include "document/document.h"
#include "document/selectionmodel.h"
#include "editor/glwidget.h"
#include "editor/graphicssceneuv.h"
#include "editor/graphicsview.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "media/mediasuffixes.h"
#include "surfaces/lines/linecontainer.h"
#include "surfaces/quad.h"
#include "surfaces/surfacegroup.h"
#include "ui/fixtures/fixturewidget.h"
#include "ui/inspector/surfacewidget.h"
#include "ui/inspector/tabwidget.h"
#include "ui/media/mediapreviewglwidget.h"
#include "ui/media/mediawidget.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QSettings>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLayout>
#include <QtWidgets/QStatusBar>

#include <algorithm>
#include <typeinfo>

namespace {

// Both keys name values already stored in users' settings: renaming one loses the remembered
// folder or the preview choice.
const char kLastDirKey[] = "filedialog/lastdir";
const char kEnableMediaPreviewKey[] = "enableMediaPreview";
// Quads made by one drop on the preview, at most.
const int kMaxDroppedQuads = 12;

// The marker %1 stands twice in the text and one arg call fills both places: a limit of 8192 reads
// (8192x8192).
QString textureLimitText(bool single)
{
    // Not translated.
    const QString text = single
        ? QStringLiteral("The file could not be loaded because it size excess the maximum texture size the hardware "
                         "can support (%1x%1).")
        : QStringLiteral("At least one file could not be loaded because it size excess the maximum texture size the "
                         "hardware can support (%1x%1).");
    return text.arg(GLWidget::maxTextureSize);
}

// Each pattern ends with a space, so calls can be chained and the caller can go on with a last
// pattern of its own. The set has no fixed order, and neither has the list.
void appendSuffixes(QString *filter, const QSet<QString> &suffixes)
{
    for (const QString &suffix : suffixes)
        *filter += QStringLiteral("*.") + suffix + QLatin1Char(' ');
}

} // namespace

// --- Import ---------------------------------------------------------------------------------

void MainWindow::importMedia()
{
    // The pieces add up to one filter such as "All supported formats (*.png *.mp4 *.qtz)"; the
    // last literal also closes the bracket.
    QString filter = tr("All supported formats") + QStringLiteral(" (");
    appendSuffixes(&filter, MediaSuffixes::images());
    appendSuffixes(&filter, MediaSuffixes::movies());
    filter += QStringLiteral("*.qtz)");

    activateWindow();
    setFocus(Qt::OtherFocusReason);
    QSettings settings;
    const QString folder = settings.value(QLatin1String(kLastDirKey), QStringLiteral(".")).toString();
    const QStringList files = Dialogs::getOpenFileNames(this, tr("Import Media"), folder, filter);
    qLogMsg() << "void MainWindow::importMedia()" << files;
    if (files.isEmpty())
        return;
    m_document->importVisuals(files);
    // The folder is remembered after a choice, not after a cancelled dialog, and the first file
    // stands for all of them.
    settings.setValue(QLatin1String(kLastDirKey), QFileInfo(files.first()).absoluteDir().absolutePath());
}

// Imports a batch and warns at most once for it: the model's flag is cleared before the loop and
// read after it, so one oversized file among many gives one box. The flag must be cleared here, or
// an earlier import would raise the warning again. The number of names, not of failures, picks the
// wording.
void MainWindow::importMedias(QStringList filenames)
{
    MediaModel *media = m_document->mediaModel();
    if (!media)
        return;
    media->textureSizeExceeded = false;
    for (const QString &name : qAsConst(filenames))
        media->importVisual(name);
    if (media->textureSizeExceeded)
        Dialogs::warning(nullptr, tr("Media Import"), textureLimitText(filenames.size() == 1), QMessageBox::Ok);
}

// All files are imported, but just the first one is given to the selection. If the model does not
// know its address after the import, nothing is assigned.
void MainWindow::mediasToAddAndSelect(QStringList urls)
{
    if (urls.isEmpty())
        return;
    importMedias(urls);
    MediaModel *media = m_document->mediaModel();
    if (KVVisual *visual = media ? media->visualByUrl(urls.first()) : nullptr)
        assignVisual(visual->id(), true);
}

// Imports the dropped files and makes a quad for each, stepped so that they do not cover one
// another. The import itself runs before the macro is opened. With 20 files all 20 are imported,
// but quads are made for the first 12 at most; a file the model did not take still uses up one of
// those 12 places.
void MainWindow::mediasDroppedOnOutputPreview(QStringList urls)
{
    if (urls.isEmpty())
        return;
    importMedias(urls);
    MediaModel *media = m_document->mediaModel();
    if (!media)
        return;
    m_document->beginMacro(QStringLiteral("Import visuals"));
    if (m_leftTabWidget && m_surfaceTabIndex >= 0)
        m_leftTabWidget->setCurrentIndex(m_surfaceTabIndex);
    QItemSelectionModel *selection = m_document->selectionModel();
    QPointF offset(0, 0);
    const int count = qMin(urls.size(), kMaxDroppedQuads);
    for (int i = 0; i < count; ++i) {
        const KVVisual *dropped = media->visualByUrl(urls.at(i));
        if (!dropped)
            continue;
        // The selection is emptied so that the one row selected after addQuad can be taken for the
        // new quad.
        selection->clearSelection();
        // The new quad shows the media panel's current media.
        if (m_mediaWidget && dropped->id() != -1)
            m_mediaWidget->activateVisual(dropped->id());
        if (m_surfaceWidget)
            m_surfaceWidget->addQuad(false);
        // A row can appear once per column in the selected indexes; keeping column 0 counts it
        // once.
        QModelIndexList rows;
        for (const QModelIndex &index : selection->selectedIndexes())
            if (index.column() == 0)
                rows.append(index);
        // With no row or several rows selected the new quad cannot be told apart, so nothing is
        // moved and the offset stays as it is.
        if (rows.size() != 1)
            continue;
        // The shift is a command of its own inside the macro, so undo and
        // redo of the drop both keep it (redo re-adds the quad as it was made).
        const int row = rows.first().row();
        if (auto *quad = dynamic_cast<Quad *>(m_document->surfaceAt(row))) {
            // The first quad stays where it was made; the second moves by (0.1, -0.1), the third
            // by (0.2, -0.2).
            if (!offset.isNull())
                m_document->setPositions(row, quad->positions().translated(offset));
        }
        offset += QPointF(0.1, -0.1);
    }
    m_document->endMacro();
}

// --- Assignment -------------------------------------------------------------------------------

void MainWindow::assignVisual(int visualId, bool onlySelection)
{
    // The media being edited is not assigned to the selection again, so a choice echoed back by a
    // control ends here. The command for all surfaces has no such shortcut, as other rows may show
    // something else.
    if (onlySelection && visualId == m_document->editedVisualId())
        return;
    qLogMsg() << "void MainWindow::assignVisual(int, bool)" << visualId;
    MediaModel *media = m_document->mediaModel();
    KVVisual *visual = media ? media->visualById(visualId, false) : nullptr;
    if (!visual)
        return;
    if (MappingEditionModeVariable::instance()->mode != 0)
        return;

    QVector<int> rows;
    if (onlySelection) {
        // The panels say which rows are selected; the document answers in place of a panel that
        // does not exist. Surfaces and fixtures are gathered into one list, so a single
        // setVisualId call covers both.
        rows = m_surfaceWidget ? m_surfaceWidget->selectedSurfaceRows() : m_document->selectedSurfaceRows();
        rows += m_fixtureWidget ? m_fixtureWidget->selectedFixtureRows() : m_document->selectedFixtureRows();
    } else {
        for (int row = 0; row < m_document->rowCount(); ++row)
            rows.append(row);
    }
    if (rows.isEmpty()) {
        m_document->setEditedVisualId(visual->id());
        return;
    }
    QItemSelectionModel *selection = m_document->selectionModel();
    // A locked surface showing another media leaves the selection before the change. One that
    // already shows this media stays selected.
    for (int row : qAsConst(rows)) {
        const Surface *surface = m_document->surfaceAt(row);
        if (surface && surface->isLocked() && surface->visualId() != visual->id())
            selection->select(m_document->index(row, 0), QItemSelectionModel::Deselect);
    }
    m_document->setVisualId(rows, visual->id());
    // If the loop above emptied the selection, no selected row is left to decide the edited media,
    // as updateEditedMedia stops at an empty selection. It is therefore set here.
    if (!selection->hasSelection())
        m_document->setEditedVisualId(visual->id());
}

void MainWindow::assignVisualToSelectedSurfaces(int visualId)
{
    assignVisual(visualId, true);
}

void MainWindow::assignVisualToAllSurfaces(int visualId)
{
    assignVisual(visualId, false);
}

// Selects what shows the given media and opens the matching tab. The document selects in one mode
// at a time, surfaces or fixtures, so the rows are first counted by kind, then the mode is
// settled, and then the rows that fit it are selected.
void MainWindow::selectSurfacesFromVisualRequest(int visualId)
{
    qLogMsg() << "void MainWindow::selectSurfacesFromVisualRequest(int)" << visualId;
    QItemSelectionModel *selection = m_document->selectionModel();
    selection->clearSelection();
    m_document->setEditedVisualId(visualId);

    QVector<int> rows;
    int fixtures = 0;
    for (int row = 0; row < m_document->rowCount(); ++row) {
        const QModelIndex index = m_document->index(row, 0);
        if (index.data(Document::VisualIdRole).toInt() != visualId)
            continue;
        rows.append(row);
        if (index.data(Document::IsFixtureRole).toBool())
            ++fixtures;
    }
    // The mode changes when all the rows are of one kind. With 3 quads and 2 fixtures, or with no
    // rows at all, it stays as it was, and the filter below keeps the rows that belong to it.
    const int others = rows.size() - fixtures;
    if (fixtures > 0 && others == 0)
        m_document->_setSelectionMode(Document::FixturesSelectionMode);
    else if (others > 0 && fixtures == 0)
        m_document->_setSelectionMode(Document::SurfacesSelectionMode);

    // One selection change for all the rows: each listener answers once.
    const Document::SelectionMode mode = m_document->selectionMode();
    QVector<int> selectable;
    for (int row : qAsConst(rows))
        if (m_document->belongsToSelectionMode(row, mode))
            selectable.append(row);
    selection->select(rowRangesSelection(m_document, selectable), QItemSelectionModel::Select);

    if (!m_leftTabWidget)
        return;
    // The tab follows the mode even if no row was selected. A negative index means that the tab is
    // not there.
    if (mode == Document::SurfacesSelectionMode && m_surfaceTabIndex >= 0)
        m_leftTabWidget->setCurrentIndex(m_surfaceTabIndex);
    else if (mode == Document::FixturesSelectionMode && m_fixtureTabIndex >= 0)
        m_leftTabWidget->setCurrentIndex(m_fixtureTabIndex);
}

// Asks for another file and puts it behind the same visual id. The dialog opens in the folder of
// the present file; a cancelled dialog or a path that does not exist leaves the media untouched.
void MainWindow::replaceVisualSourceRequest(int visualId)
{
    MediaModel *media = m_document->mediaModel();
    KVVisual *visual = media ? media->visualById(visualId, false) : nullptr;
    if (!visual)
        return;
    const QFileInfo current(visual->url());
    const QString caption = tr("Replace Media File \"%1\"").arg(current.fileName());
    const QString path = Dialogs::getOpenFileName(this, caption, current.absolutePath(), tr("Media File (*.*)"));
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    // Cleared first, as in importMedias, so that the warning below speaks of this file and not of
    // an earlier one.
    media->textureSizeExceeded = false;
    m_document->replaceVisualFile(visualId, QFileInfo(path).absoluteFilePath());
    if (media->textureSizeExceeded)
        Dialogs::warning(nullptr, tr("Media Import"), textureLimitText(true), QMessageBox::Ok);
}

void MainWindow::removeVisualSourceRequest(int visualId)
{
    MediaModel *media = m_document->mediaModel();
    if (KVVisual *visual = media ? media->visualById(visualId, false) : nullptr)
        m_document->removeVisual(visual);
}

// Counts rows, not indexes: selectedRows lists a row once, and only when all its columns are
// selected.
int MainWindow::selectedSurfacesUsingVisualCount(int visualId)
{
    int count = 0;
    for (const QModelIndex &index : m_document->selectionModel()->selectedRows(0))
        if (index.data(Document::VisualIdRole).toInt() == visualId)
            ++count;
    return count;
}

void MainWindow::selectMedia(int visualId)
{
    if (m_mediaWidget)
        m_mediaWidget->activateVisual(visualId);
}

void MainWindow::quartzInteractiveMode(bool enable)
{
    if (m_uvView)
        m_uvView->setQuartzInteractive(enable);
}

// The documents are compared by address: the media panel's choice counts for this window's own
// document, while another document is asked for its own default.
int MainWindow::visualIdForNewSurface(const Document &document) const
{
    return &document == m_document ? currentVisualId() : document.getDefaultVisualId();
}

// The media panel's choice comes first; without a panel, or with nothing chosen in it, the
// document's default is used.
int MainWindow::currentVisualId() const
{
    if (const KVVisual *visual = m_mediaWidget ? m_mediaWidget->currentVisual() : nullptr)
        return visual->id();
    return m_document->getDefaultVisualId();
}

// --- Edited media and preview -------------------------------------------------------------------

void MainWindow::onMediaListSelectionChanged(int visualId)
{
    qLogMsg() << "void MainWindow::onMediaListSelectionChanged(int)" << visualId;
    // A choice made while the preview is off is not passed on; mediaPreviewEnabled catches up with
    // it when the preview is switched on.
    if (!m_mediaPreview || !isMediaPreviewSwitchedOn())
        return;
    m_mediaPreview->setVisual(visualId == -1 ? nullptr : m_document->mediaModel()->visualById(visualId, true));
}

void MainWindow::mediaPreviewEnabled(bool enable)
{
    if (m_mediaPreview) {
        m_mediaPreview->setPreviewEnabled(enable);
        // Switching on fetches the media chosen in the meantime; switching off passes null, so the
        // preview lets go of its media. The choice is stored below even when there is no preview
        // widget.
        const int visualId = enable ? currentVisualId() : -1;
        m_mediaPreview->setVisual(visualId == -1 ? nullptr : m_document->mediaModel()->visualById(visualId, true));
    }
    QSettings settings;
    settings.setValue(QLatin1String(kEnableMediaPreviewKey), enable);
}

void MainWindow::createMediaPreview(QLayout *area, QAbstractButton *enableSwitch)
{
    m_mediaPreview = new MediaPreviewGLWidget(true, area ? area->parentWidget() : nullptr, m_sharedGLWidget);
    m_mediaPreview->setObjectName(QStringLiteral("mediaPreview"));
    // initializeGL needs the preview's own context to be current. The shared widget's context is
    // made current again straight after, so that later GL calls do not land in the preview's
    // context.
    m_mediaPreview->makeCurrent();
    m_mediaPreview->initializeGL();
    m_sharedGLWidget->makeCurrent();
    m_mediaPreview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (area)
        area->addWidget(m_mediaPreview);
    connect(m_document->mediaModel(), &MediaModel::mediaAboutToBeRemoved, m_mediaPreview,
        &MediaPreviewGLWidget::onMediaAboutToBeRemoved);
    // A picture imported while the show runs is read in the background: its
    // refusal comes later, from whatever asked for it (a control as well as
    // the user), so it is told in the status bar, never in a box that would
    // wait for someone to close it.
    connect(m_document->mediaModel(), &MediaModel::mediaRefused, this,
        [this](const QString &url, bool textureLimit) {
            // The file name alone is shown, without its folder, to keep the message short; it
            // leaves the status bar after 10000 ms, that is 10 seconds.
            const QString name = QFileInfo(url).fileName();
            statusBar()->showMessage(textureLimit ? name + QStringLiteral(": ") + textureLimitText(true)
                                                  : tr("%1 could not be loaded").arg(name),
                10000);
        });
    // The preview of a media whose picture came after it was chosen shows it.
    connect(m_document->mediaModel(), &MediaModel::mediaChanged, m_mediaPreview,
        [this](KVVisual *) { m_mediaPreview->setPreviewEnabled(isMediaPreviewSwitchedOn()); });
    connect(m_mediaPreview, &MediaPreviewGLWidget::visualNewImageAvailable, this, &MainWindow::onVisualUpdated);

    m_mediaPreviewSwitch = enableSwitch;
    if (enableSwitch) {
        QSettings settings;
        // The stored state is set before toggled is connected; the other way round, restoring it
        // could run mediaPreviewEnabled and write the value back. With nothing stored the switch
        // starts on.
        enableSwitch->setChecked(settings.value(QLatin1String(kEnableMediaPreviewKey), true).toBool());
        connect(enableSwitch, &QAbstractButton::toggled, this, &MainWindow::mediaPreviewEnabled);
    }
}

bool MainWindow::isMediaPreviewSwitchedOn() const
{
    if (m_mediaPreviewSwitch)
        return m_mediaPreviewSwitch->isChecked();
    // Without the panel's switch the stored choice stands in for it.
    QSettings settings;
    return settings.value(QLatin1String(kEnableMediaPreviewKey), true).toBool();
}

// An id of -1 means no single edited media, as updateEditedMedia reports for a mixed selection,
// and the UV scene is then given null. The repaint is requested through a flag and not drawn here.
void MainWindow::editedVisualChanged(int editedVisualId)
{
    qLogMsg() << "void MainWindow::editedVisualChanged(int)" << editedVisualId;
    KVVisual *visual = editedVisualId == -1 ? nullptr : m_document->mediaModel()->visualById(editedVisualId, true);
    m_uvScene->setEditedVisual(visual, false);
    m_repaintRequested = true;
}

void MainWindow::updateEditedMedia()
{
    // An empty group shows no media: selected, it leaves the edited media
    // as it is, as no selection does.
    QModelIndexList selected = m_document->selectionModel()->selectedIndexes();
    // The cast gives null for a surface that is not a group, so such a surface stays in the list,
    // as does a group with children.
    selected.erase(std::remove_if(selected.begin(), selected.end(),
                       [this](const QModelIndex &index) {
                           const auto *group = dynamic_cast<const SurfaceGroup *>(m_document->surfaceAt(index.row()));
                           return group && group->children().isEmpty();
                       }),
        selected.end());
    if (selected.isEmpty())
        return;
    // One media shared by the whole selection becomes the edited one; a single difference gives
    // -1. Ids 4, 4 and 4 give 4, while 4, 4 and 7 give -1.
    int result = selected.first().data(Document::VisualIdRole).toInt();
    for (const QModelIndex &index : selected) {
        if (index.data(Document::VisualIdRole).toInt() != result) {
            result = -1;
            break;
        }
    }
    m_document->setEditedVisualId(result);
    // A mixed selection leaves the media panel on its last choice.
    if (result != -1 && m_mediaWidget)
        m_mediaWidget->activateVisual(result);
}

// Answers at the first visible line container with a running animation; a hidden one does not
// count, however far its animation has come.
bool MainWindow::anyLineAnimationRunning()
{
    const int rows = m_document->rowCount();
    for (int row = 0; row < rows; ++row) {
        const Surface *surface = m_document->surfaceAt(row);
        // The null test has to stand first, since typeid on a dereferenced null pointer throws.
        // The comparison is exact, so a class derived from LineContainer is passed over, and it is
        // what makes the static_cast below valid.
        if (!surface || typeid(*surface) != typeid(LineContainer))
            continue;
        if (m_document->finalVisible(surface) && static_cast<const LineContainer *>(surface)->isAnimationRunning())
            return true;
    }
    return false;
}
