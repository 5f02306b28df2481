// The stage of the document: its size, the background and mask pictures with
// their opacities and lists, and the audio input level.
#include "document/document.h"

#include "control/mapping/mappingtable.h"
#include "core/filepath.h"
#include "core/log.h"
#include "core/resourcemodels.h"
#include "core/threadcheck.h"
#include "undo/mappingcommands.h"
#include "undo/stagecommands.h"

#include <QtWidgets/QUndoStack>

namespace {

// The picture at a row of a stage list, or null outside the list.
const BackgroundFilePath *entryAt(const FileListModel<BackgroundFilePath> *list, int row)
{
    return list && row >= 0 && row < list->rowCount() ? &list->entry(row) : nullptr;
}

} // namespace

// --- Size ---------------------------------------------------------------------------

void Document::setStageSize(int width, int height)
{
    if (m_stageSize == QSize(width, height))
        return;
    pushCommand(new ChangeStageSizeCommand(this, width, height));
}

void Document::_setStageSize(int width, int height)
{
    KOR_MAIN_THREAD_ONLY();
    // Sizes are taken as the master panel gives them; nothing here divides
    // by them, so an empty stage is stored like any other.
    if (m_stageSize == QSize(width, height))
        return;
    m_stageSize = QSize(width, height);
    Q_EMIT stageSizeChanged();
}

// --- Pictures -----------------------------------------------------------------------

void Document::setStageBackgroundImage(const QString &file)
{
    if (file == m_stageBackgroundImage)
        return;
    pushCommand(new ChangeStageBackgroundImageCommand(this, file));
}

void Document::_setStageBackgroundImage(const QString &file)
{
    KOR_MAIN_THREAD_ONLY();
    // Announced also when the path is the one held: the project reader sets
    // the picture through here and the views load it only on the signal.
    m_stageBackgroundImage = file;
    Q_EMIT stageBackgroundChanged(file);
}

void Document::setStageMaskImage(const QString &file)
{
    if (file == m_stageMaskImage)
        return;
    pushCommand(new ChangeStageMaskImageCommand(this, file));
}

void Document::_setStageMaskImage(const QString &file)
{
    KOR_MAIN_THREAD_ONLY();
    // Announced every time, as the background is.
    m_stageMaskImage = file;
    Q_EMIT stageMaskChanged(file);
}

void Document::removeBackgroundImage(int row)
{
    const BackgroundFilePath *entry = entryAt(m_stageBackgrounds.get(), row);
    if (!entry || row < m_stageBackgrounds->builtInCount()) {
        qLogMsg() << Q_FUNC_INFO << "row" << row << "is not a user picture of the stage backgrounds";
        return;
    }
    beginMacro(tr("Remove Stage Background Image"));
    // The stage stops showing the picture in the same step.
    if (m_stageBackgroundImage == entry->fileName())
        pushCommand(new ChangeStageBackgroundImageCommand(this, QString()));
    pushCommand(new RemoveStageBackgroundImageCommand(this, row));
    endMacro();
}

void Document::removeMaskImage(int row)
{
    const BackgroundFilePath *entry = entryAt(m_stageMasks.get(), row);
    if (!entry || row < m_stageMasks->builtInCount()) {
        qLogMsg() << Q_FUNC_INFO << "row" << row << "is not a user picture of the stage masks";
        return;
    }
    beginMacro(tr("Remove Stage Mask Image"));
    if (m_stageMaskImage == entry->fileName())
        pushCommand(new ChangeStageMaskImageCommand(this, QString()));
    pushCommand(new RemoveStageMaskImageCommand(this, row));
    endMacro();
}

void Document::reloadBackgroundImage(int row)
{
    const BackgroundFilePath *entry = entryAt(m_stageBackgrounds.get(), row);
    if (entry && m_stageBackgroundImage == entry->fileName())
        Q_EMIT stageBackgroundChanged(m_stageBackgroundImage);
}

void Document::reloadMaskImage(int row)
{
    const BackgroundFilePath *entry = entryAt(m_stageMasks.get(), row);
    if (entry && m_stageMaskImage == entry->fileName())
        Q_EMIT stageMaskChanged(m_stageMaskImage);
}

// --- Control mappings ------------------------------------------------------------------

void Document::clearAllMappings()
{
    // Not through pushCommand: a macro name queued for the next edit is
    // still waiting for that edit.
    m_undoStack->push(new ClearAllMappingsCommand(m_controlNodeRegistry.get(), m_mappingTable.get()));
}

// --- Opacities and audio level --------------------------------------------------------

void Document::setStageBackgroundOpacity(double opacity)
{
    if (opacity == m_stageBackgroundOpacity)
        return;
    pushCommand(new ChangeStageBackgroundOpacityCommand(this, opacity));
}

void Document::_setStageBackgroundOpacity(double opacity)
{
    KOR_MAIN_THREAD_ONLY();
    // A NaN never equals the held value, so it is always taken.
    if (opacity == m_stageBackgroundOpacity)
        return;
    m_stageBackgroundOpacity = opacity;
    Q_EMIT stageBackgroundOpacityChanged(opacity);
}

void Document::setStageMaskOpacity(double opacity)
{
    if (opacity == m_stageMaskOpacity)
        return;
    pushCommand(new ChangeStageMaskOpacityCommand(this, opacity));
}

void Document::_setStageMaskOpacity(double opacity)
{
    KOR_MAIN_THREAD_ONLY();
    if (opacity == m_stageMaskOpacity)
        return;
    m_stageMaskOpacity = opacity;
    Q_EMIT stageMaskOpacityChanged(opacity);
}

void Document::setAudioInputLevel(double level)
{
    if (level == m_audioInputLevel)
        return;
    pushCommand(new ChangeAudioInputLevelCommand(this, level));
}

// --- Media ratio -----------------------------------------------------------------------

void Document::setMediaRatio(bool forced, int numerator, int denominator)
{
    pushCommand(new ChangeMediaRatioCommand(this, forced, numerator, denominator));
}

void Document::_setMediaRatio(bool forced, int numerator, int denominator)
{
    KOR_MAIN_THREAD_ONLY();
    // Not validated: a denominator of 0 makes the forced ratio 1.0 where the
    // ratio is used.
    if (forced == m_mediaRatioForced && numerator == m_mediaRatioNumerator && denominator == m_mediaRatioDenominator)
        return;
    m_mediaRatioForced = forced;
    m_mediaRatioNumerator = numerator;
    m_mediaRatioDenominator = denominator;
    Q_EMIT mediaRatioChanged();
}
