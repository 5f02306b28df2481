// The media panel's core: construction, the selection refresh that follows
// the list's current row, the info pages, the list's requests passed on as
// the panel's own signals, Reveal in Finder, the Delete key and the
// mapping-edition mode. The edits and their echo, the control bindings, the
// Quartz page and the live-input page have files of their own.
#include "ui/media/mediawidget.h"

#include "control/controllers/mediacontroller.h"
#include "core/cfvalue.h"
#include "core/log.h"
#include "core/probes.h"
#include "core/settingskeys.h"
#include "document/document.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "media/mediasource.h"
#include "media/movieplayer.h"
#include "outputs/conversions.h"
#include "ui/control/panelfit.h"
#include "ui/control/wheelfilter.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/media/medialistwidget.h"

#include <QtCore/QSettings>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QStyleOptionButton>

#include <cmath>
#include <cstdint>

namespace {

// The list and the inspector below it fill the side panel's width.
const int kPanelWidth = 270;
const int kNameLabelWidth = 115;
// The least width of the captions left of the values.
const int kCaptionWidth = 70;
// The side of the five transport buttons: their 20-pixel pictures and a
// pixel of frame around them.
const int kTransportButtonSize = 22;
// The mapping-destination button shows the start of the name.
const int kDestinationNameLength = 13;
// Added to the duration so that the end of the movie lies inside the range.
const double kRangeEndMargin = 0.0000001;

// The range of a timeline widget: 0 to the duration in seconds.
CFValue timelineRange(double duration)
{
    return CFValue(0.0, 0.0, duration + kRangeEndMargin);
}

// The words of the text in lines no wider than the width, broken at blanks;
// a word wider than the width has a line of its own.
QString wrappedText(const QString &text, const QFontMetrics &metrics, int width)
{
    QStringList lines;
    QString line;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (line.isEmpty() || metrics.horizontalAdvance(longer) <= width) {
            line = longer;
        } else {
            lines << line;
            line = word;
        }
    }
    if (!line.isEmpty())
        lines << line;
    return lines.join(QLatin1Char('\n'));
}

// Breaks the check box's text into lines that fit beside its indicator.
void wrapCheckBoxText(QCheckBox *box, const QString &text)
{
    QStyleOptionButton option;
    option.initFrom(box);
    option.rect = box->rect();
    const int room = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width();
    const QString wrapped = wrappedText(text, box->fontMetrics(), room);
    if (wrapped != box->text())
        box->setText(wrapped);
}

// Paints the label's text elided to its width, with the whole text as its
// tool tip; true when it did. A label whose text fits paints itself.
bool paintElided(QLabel *label)
{
    const int margin = label->margin();
    const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    const QString whole = label->text();
    const QString shown = label->fontMetrics().elidedText(whole, Qt::ElideMiddle, room.width());
    const QString tip = shown == whole ? QString() : whole;
    if (label->toolTip() != tip)
        label->setToolTip(tip);
    if (shown == whole)
        return false;
    QPainter painter(label);
    label->style()->drawItemText(&painter, room,
        int(QStyle::visualAlignment(label->layoutDirection(), label->alignment())), label->palette(),
        label->isEnabled(), shown, label->foregroundRole());
    return true;
}

} // namespace

void MediaWidget::fitPagesToPanel()
{
    // Names and figures of any length: they must not widen the page beyond
    // the panel, which would hide its right side.
    m_elidingLabels = {mediaNameLabel, movieNameLabel, movieResolutionLabel, movieDurationLabel, movieFpsLabel,
        movieCodecLabel, playerNameLabel};
    for (QLabel *label : m_elidingLabels) {
        QSizePolicy policy = label->sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Ignored);
        label->setSizePolicy(policy);
        label->installEventFilter(this);
    }
    // The longest texts of the pages, in as many lines as the width needs.
    for (QCheckBox *box : {preferAVFoundationCheckBox, liveInputKeepRunningcheckBox}) {
        m_wrappingCheckBoxes.insert(box, box->text());
        QSizePolicy policy = box->sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Ignored);
        box->setSizePolicy(policy);
        box->installEventFilter(this);
    }
    // With the style's own size, five transport buttons, the three step
    // buttons and the shared caption width make a row wider than the panel.
    for (QToolButton *button :
        {playBackwardToolButton, pauseToolButton, playForwardToolButton, loopToolButton, playOnceToolButton})
        button->setFixedSize(kTransportButtonSize, kTransportButtonSize);
}

void MediaWidget::fitCaptions()
{
    // The captions of the pages' boxes share one width, so that the values
    // line up from box to box: the form's 70 px, or the widest caption's
    // text in the panel's font where that is wider.
    const QList<QLabel *> captions{label_10, label_8, label_15, label_14, label_13, label_12, label_16, label_17,
        label_18, label_19, label_20, syphonWidthLabel_2, quartzWidthLabel_2, quartzFPSLabel_2};
    int width = kCaptionWidth;
    for (QLabel *caption : captions)
        width = qMax(width, caption->minimumSizeHint().width());
    for (QLabel *caption : captions)
        caption->setFixedWidth(width);
}

MediaWidget::MediaWidget(Document *document, MainWindow *mainWindow, QWidget *parent)
    : StyledWidget(parent), m_document(document), m_mainWindow(mainWindow)
{
    setupUi(this);
    mediaListWidget->installEventFilter(this);
    mediaListWidget->setFixedWidth(kPanelWidth);
    mediaTabBottomWidget->setFixedWidth(kPanelWidth);
    mediaNameLabel->setMaximumWidth(kNameLabelWidth);
    movieNameLabel->setMaximumWidth(kNameLabelWidth);
    fitCaptions();
    fitPagesToPanel();

    m_mediaController = new MediaController(document, this);
    // The controller gives each media row the node of its media, and takes
    // it away with the row.
    MediaController *controller = m_mediaController;
    connect(mediaListWidget, &MediaListWidget::mediaRowInserted, controller, &MediaController::onMediaAdded);
    connect(mediaListWidget, &MediaListWidget::mediaRowAboutToBeRemoved, controller,
        &MediaController::onMediaAboutToBeRemoved);

    connect(document, &Document::mediaInputValueChanged, this, &MediaWidget::onMediaInputValueChanged);
    connect(document, &Document::visualSpeedChanged, this, &MediaWidget::onVisualSpeedChanged);
    connect(document, &Document::visualPlayingChanged, this, &MediaWidget::onVisualPlayingChanged);
    connect(document, &Document::visualLoopingModeChanged, this, &MediaWidget::onVisualLoopingModeChanged);
    connect(document, &Document::visualLoopStartChanged, this, &MediaWidget::onVisualLoopStartChanged);
    connect(document, &Document::visualLoopEndChanged, this, &MediaWidget::onVisualLoopEndChanged);
    connect(document, &Document::visualAudioEnabledChanged, this, &MediaWidget::onVisualAudioEnabledChanged);
    connect(document, &Document::visualAudioLevelChanged, this, &MediaWidget::onVisualAudioLevelChanged);
    connect(revealInFinderButton, &QToolButton::clicked, this, &MediaWidget::revealInFinder);
    connect(movieRevealInFinderButton, &QToolButton::clicked, this, &MediaWidget::revealInFinder);
    connect(mediaListWidget, &MediaListWidget::currentMediaRowChanged, this, &MediaWidget::onSelectionChanged);
    connect(quartzWidthSpinBox, QOverload<int>::of(&QSpinBox::valueChanged), this, &MediaWidget::quartzWidthChanged);
    connect(quartzHeightSpinBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
        &MediaWidget::quartzHeightChanged);
    connect(quartzFPSSpinBox, QOverload<int>::of(&QSpinBox::valueChanged), this, &MediaWidget::quartzFpsChanged);
    // The entry's text is what the source is told.
    QComboBox *formats = liveInputVideoFormatComboBox;
    connect(formats, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        [this, formats](int index) { liveInputVideoFormatChanged(formats->itemText(index)); });
    QComboBox *connections = liveInputConnectionComboBox;
    connect(connections, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        [this, connections](int index) { liveInputConnectionChanged(connections->itemText(index)); });
    connect(liveInputKeepRunningcheckBox, &QCheckBox::toggled, this, &MediaWidget::liveInputKeepRunningChanged);
    connect(mediaListWidget, &MediaListWidget::currentMediaRowChanged, this, [this] { quartzInteractiveMode(); });
    connect(mediaListWidget, &MediaListWidget::visualActivated, this, &MediaWidget::chooseVisual);
    connect(mediaListWidget, &MediaListWidget::assignMediaToSelectedSurfaces, this, &MediaWidget::assignVisual);
    connect(mediaListWidget, &MediaListWidget::assignMediaToAllSurfaces, this,
        &MediaWidget::assignVisualToAllSurfaces);
    connect(speedSlider, QOverload<double>::of(&Slider::valueChanged), this, &MediaWidget::onVisualSpeedSlider);
    // The transport buttons act on the press, as the button goes down.
    connect(playForwardToolButton, &QToolButton::pressed, this, &MediaWidget::onVisualPlayForwardToolButton);
    connect(playBackwardToolButton, &QToolButton::pressed, this, &MediaWidget::onVisualPlayBackwardToolButton);
    connect(pauseToolButton, &QToolButton::pressed, this, &MediaWidget::onVisualPauseToolButton);
    connect(loopToolButton, &QToolButton::pressed, this, &MediaWidget::onVisualLoopToolButton);
    connect(playOnceToolButton, &QToolButton::pressed, this, &MediaWidget::onVisualPlayOnceToolButton);
    connect(loopRangeWidget, &QRangeWidget::minValueChanged, this, &MediaWidget::onVisualLoopStartSlider);
    connect(loopRangeWidget, &QRangeWidget::maxValueChanged, this, &MediaWidget::onVisualLoopEndSlider);
    connect(audioEnabledCheckBox, &QCheckBox::toggled, this, &MediaWidget::onVisualAudioEnabledCheckBox);
    connect(audioLevelSlider, QOverload<double>::of(&Slider::valueChanged), this,
        &MediaWidget::onVisualAudioLevelSlider);
    connect(preferAVFoundationCheckBox, &QCheckBox::toggled, this, &MediaWidget::onPreferAVFoundationCheckBox);
    connect(mapToSelectedToolButton, &QToolButton::clicked, this, &MediaWidget::onMapToSelectedToButtonClicked);
    connect(mapToThisMediaToolButton, &QToolButton::clicked, this, &MediaWidget::onMapToThisMediaToButtonClicked);
    MediaModel *model = document->mediaModel();
    connect(model, &MediaModel::mediaChanged, this, &MediaWidget::onMediaChanged);
    mediaListWidget->setMediaModel(model);

    m_uvFlipGroup = new QButtonGroup(this);
    m_uvFlipGroup->setExclusive(true);
    m_uvFlipGroup->addButton(uvNoFlipToolButton, 0);
    m_uvFlipGroup->addButton(uvXFlipToolButton, 1);
    m_uvFlipGroup->addButton(uvYFlipToolButton, 2);
    m_uvFlipGroup->addButton(uvXYFlipToolButton, 3);
    connect(m_uvFlipGroup, &QButtonGroup::idClicked, this, &MediaWidget::liveInputChangeUvFlip);

    // A wheel over a value widget scrolls the panel and leaves the value.
    m_wheelFilter = new WheelFilter(this);
    installWheelFilter(this, m_wheelFilter);

    bindFixedNodes();

    keepLearnRowRoom(previousNextMediaWidget);
    keepLearnRowRoom(controlsDestinationWidget);
    mapToThisMediaToolButton->setChecked(true);

    // The bars stay hidden until the mode next changes.
    MappingEditionModeVariable::instance()->addObserver(
        this, [this](MappingEditionModeVariable &variable) { onMappingEditionModeChanged(variable); });
}

MediaWidget::~MediaWidget()
{
    MappingEditionModeVariable::instance()->removeObserver(this);
    // Nothing reaches the panel while its children go: the list empties
    // itself on the way and would run the selection refresh on a panel
    // that is no more.
    disconnectBoundVisual();
    m_boundVisual = nullptr;
    for (QObject *child : findChildren<QObject *>())
        QObject::disconnect(child, nullptr, this, nullptr);
    if (m_document) {
        QObject::disconnect(m_document, nullptr, this, nullptr);
        if (MediaModel *model = m_document->mediaModel())
            QObject::disconnect(model, nullptr, this, nullptr);
    }
    delete m_mediaController;
    m_mediaController = nullptr;
    m_parameterWidgets.clear();
}

std::string MediaWidget::name() const
{
    return objectName().toUtf8().toStdString();
}

KVVisual *MediaWidget::currentVisual() const
{
    if (mediaListWidget->visibleCount() == 0)
        return nullptr;
    const QModelIndex row = mediaListWidget->currentIndex();
    if (!row.isValid())
        return nullptr;
    MediaModel *model = m_document->mediaModel();
    return model ? model->visualById(row.data(MediaListWidget::MediaIdRole).toInt(), true) : nullptr;
}

MediaList *MediaWidget::mediaList()
{
    return mediaListWidget;
}

// --- The list's requests -------------------------------------------------------------------

void MediaWidget::chooseVisual(const QModelIndex &row)
{
    if (!row.isValid())
        return;
    m_chosenVisualId = row.data(MediaListWidget::MediaIdRole).toInt();
    Q_EMIT visualChosen(m_chosenVisualId);
}

void MediaWidget::assignVisual(int visualId)
{
    Q_EMIT visualAssigned(visualId);
}

void MediaWidget::assignVisualToAllSurfaces(int visualId)
{
    Q_EMIT visualAssignedToAllSurfaces(visualId);
}

void MediaWidget::activateVisual(int visualId)
{
    mediaListWidget->activate(visualId);
}

void MediaWidget::revealInFinder()
{
    for (const QModelIndex &row : mediaListWidget->selectionModel()->selectedIndexes()) {
        const int category = mediaListWidget->categoryOfRow(row);
        if (category == KVVisual::TestCard || category == KVVisual::Syphon || category == KVVisual::LiveInput)
            continue;
        MediaModel *model = m_document->mediaModel();
        KVVisual *visual = model ? model->visualById(row.data(MediaListWidget::MediaIdRole).toInt(), false) : nullptr;
        if (!visual)
            return;
        qLogMsg().noquote() << QStringLiteral("Reveal in finder: \"%1\"").arg(visual->url());
        ::revealInFinder(visual->url());
        return;
    }
}

// --- Selection refresh ----------------------------------------------------------------------

void MediaWidget::disconnectBoundVisual()
{
    for (const QMetaObject::Connection &connection : qAsConst(m_boundConnections))
        QObject::disconnect(connection);
    m_boundConnections.clear();
}

void MediaWidget::connectBoundVisual()
{
    KVVisual *visual = m_boundVisual;
    m_boundConnections << connect(visual, &KVVisual::currentTimeChanged, this, &MediaWidget::updateMovieCurrentTime)
                       << connect(visual, &KVVisual::currentFrameChanged, this,
                              &MediaWidget::updateMovieCurrentFrame)
                       << connect(visual, &KVVisual::mediaSourceChanged, this, &MediaWidget::onSelectionChanged)
                       << connect(gotoBeginToolButton, &QToolButton::clicked, visual, &KVVisual::gotoBeginning)
                       << connect(prevFrameToolButton, &QToolButton::clicked, visual, &KVVisual::gotoPreviousFrame)
                       << connect(nextFrameToolButton, &QToolButton::clicked, visual, &KVVisual::gotoNextFrame)
                       << connect(seekSlider, &SeekSlider::valueChanged, visual,
                              QOverload<double>::of(&KVVisual::seek));
}

void MediaWidget::onSelectionChanged()
{
    disconnectBoundVisual();
    m_boundVisual = currentVisual();
    KVVisual *visual = m_boundVisual;
    if (visual) {
        // A composition takes a moment to show: the window waits for it.
        if (visual->category() == KVVisual::Quartz && m_mainWindow)
            m_mainWindow->disableUpdatesTemporarly();

        const double duration = visual->duration();
        {
            const QSignalBlocker blocker(seekSlider);
            seekSlider->setValueType(timelineRange(duration), visual->fps());
        }
        seekSlider->setRange(0, int(duration * 1000.0));
        seekSlider->setPageStep(1000);
        seekSlider->setSingleStep(40);

        // Both sliders carry a quarter of the value: 100 % is a speed or a
        // level of 1.
        for (Slider *slider : {speedSlider, audioLevelSlider}) {
            slider->percentMin = 0.0;
            slider->percentMax = 400.0;
            slider->wholeUnits = false;
            slider->update();
        }

        if (visual->type() == 0) {
            showTransport(visual, visual->isPlaying());
            {
                const QSignalBlocker blocker(speedSlider);
                speedSlider->setValue(std::abs(visual->speed()) * 0.25);
            }
            showLoopRange(visual);
            showAudio(visual);
            bindMovieNodes(visual);
        }
        connectBoundVisual();
    }

    clearQuartzParameters();
    mediaNameGroupBox->setVisible(visual && visual->isFileBased() && visual->type() != 0);
    quartzInteractiveButton->hide();
    quartzInteractiveButton->setMaximumWidth(0);
    qcInputsGroupBox->setVisible(visual && visual->category() == KVVisual::Quartz);
    mediaInfos(currentVisual());
}

void MediaWidget::showTransport(KVVisual *visual, bool playing)
{
    const bool forward = visual->speed() >= 0.0;
    for (QToolButton *button : {static_cast<QToolButton *>(playForwardToolButton),
             static_cast<QToolButton *>(playBackwardToolButton), static_cast<QToolButton *>(pauseToolButton)}) {
        const QSignalBlocker blocker(button);
        if (button == playForwardToolButton)
            button->setChecked(playing && forward);
        else if (button == playBackwardToolButton)
            button->setChecked(playing && !forward);
        else
            button->setChecked(!playing);
    }
}

double MediaWidget::loopFraction(double seconds, double duration)
{
    // A movie whose source is not loaded has no duration: its loop points
    // are no fraction of anything and show at the start.
    if (!(duration > 0.0) || !std::isfinite(seconds))
        return 0.0;
    return seconds / duration;
}

void MediaWidget::showLoopRange(KVVisual *visual)
{
    const int mode = visual->loopingMode();
    {
        const QSignalBlocker blocker(loopToolButton);
        loopToolButton->setChecked(mode == MediaWithTimeline::Loop);
    }
    {
        const QSignalBlocker blocker(playOnceToolButton);
        playOnceToolButton->setChecked(mode == MediaWithTimeline::PlayOnce);
    }
    const double duration = visual->duration();
    const QSignalBlocker blocker(loopRangeWidget);
    loopRangeWidget->setValueType(timelineRange(duration));
    loopRangeWidget->frameRate = visual->fps();
    loopRangeWidget->update();
    loopRangeWidget->setMinValue(loopFraction(visual->loopStart(), duration));
    loopRangeWidget->setMaxValue(loopFraction(visual->loopEnd(), duration));
}

void MediaWidget::showAudio(KVVisual *visual)
{
    // Until the audio track update finds none, a movie counts as having sound.
    const bool hasAudioTrack = visual->storedValues().value(QStringLiteral("HAS_AUDIO_TRACK"), true).toBool();
    QSettings settings;
    if (!hasAudioTrack || readSetting(settings, SettingsKeys::DisableAudioPlayback)) {
        audioEnabledCheckBox->hide();
        audioLevelSlider->hide();
        return;
    }
    audioEnabledCheckBox->show();
    audioLevelSlider->show();
    {
        const QSignalBlocker blocker(audioEnabledCheckBox);
        audioEnabledCheckBox->setChecked(visual->isAudioEnabled());
    }
    const QSignalBlocker blocker(audioLevelSlider);
    audioLevelSlider->setValue(visual->audioLevel() * 0.25);
}

void MediaWidget::updateMovieCurrentTime(quint64 currentTime)
{
    const QSignalBlocker blocker(seekSlider);
    seekSlider->setValue(double(currentTime) / 1000.0);
}

void MediaWidget::updateMovieCurrentFrame(quint64 currentFrame)
{
    const QSignalBlocker blocker(seekSlider);
    seekSlider->setFrameNumber(int64_t(currentFrame));
}

void MediaWidget::onMediaChanged(KVVisual *visual)
{
    if (visual && visual == currentVisual())
        mediaInfos(currentVisual());
}

// --- Info pages ------------------------------------------------------------------------------

void MediaWidget::mediaInfos()
{
    mediaInfos(currentVisual());
}

void MediaWidget::mediaInfos(KVVisual *visual)
{
    if (!visual)
        return;
    const int category = visual->category();
    if (mediaStackedWidget->currentIndex() != category) {
        // Only the shown page counts for the stack's size.
        if (QWidget *leaving = mediaStackedWidget->currentWidget())
            leaving->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        mediaStackedWidget->setCurrentIndex(category);
        if (QWidget *shown = mediaStackedWidget->currentWidget())
            shown->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    mapToThisMediaToolButton->setText(visual->name().left(kDestinationNameLength));
    mediaNameLabel->setText(visual->name());
    movieNameLabel->setText(visual->name());
    playerLabel->setVisible(visual->isFileBased());
    playerNameLabel->setVisible(visual->isFileBased());
    playerNameLabel->setText(visual->playerName());
    // The hardware choice shows for movies, unless the system player was
    // taken without being asked for.
    const bool chosenUnasked = !visual->preferAVFoundationPlayer() && visual->source()
        && visual->playerName() == QLatin1String("AVFoundation Player");
    preferAVFoundationCheckBox->setVisible(category == KVVisual::Movie && !chosenUnasked);

    switch (category) {
    case KVVisual::TestCard:
        testcardInfo(visual);
        break;
    case KVVisual::Image:
        imageInfo(visual);
        break;
    case KVVisual::Movie:
        movieInfo(visual);
        break;
    case KVVisual::Syphon:
        syphonInfo(visual);
        break;
    case KVVisual::Quartz:
        quartzInfo(visual);
        break;
    case KVVisual::LiveInput:
        liveInputInfo(visual);
        break;
    default:
        break;
    }
}

void MediaWidget::testcardInfo(KVVisual *visual)
{
    testcardWidthLabel->setText(visual ? QString::number(visual->width()) : QString());
    testcardHeightLabel->setText(visual ? QString::number(visual->height()) : QString());
}

void MediaWidget::imageInfo(KVVisual *visual)
{
    if (!visual)
        return;
    imageWidthLabel->setText(QString::number(visual->width()));
    imageHeightLabel->setText(QString::number(visual->height()));
}

QString MediaWidget::durationText(double seconds)
{
    // Whole milliseconds; the hours go on past a day.
    const qint64 total = seconds > 0.0 && std::isfinite(seconds) ? qint64(seconds * 1000.0) : 0;
    const qint64 milliseconds = total % 1000;
    const qint64 allSeconds = total / 1000;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(allSeconds / 3600, 2, 10, QLatin1Char('0'))
        .arg((allSeconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(allSeconds % 60, 2, 10, QLatin1Char('0'))
        .arg(milliseconds, 3, 10, QLatin1Char('0'));
}

void MediaWidget::movieInfo(KVVisual *visual)
{
    if (!visual)
        return;
    {
        const QSignalBlocker blocker(preferAVFoundationCheckBox);
        preferAVFoundationCheckBox->setChecked(visual->preferAVFoundationPlayer());
    }
    const std::shared_ptr<MediaSource> &source = visual->source();
    if (!source)
        return;
    movieResolutionLabel->setText(QStringLiteral("%1x%2").arg(visual->width()).arg(visual->height()));
    movieDurationLabel->setText(durationText(visual->duration()));
    const auto *player = dynamic_cast<const MoviePlayer *>(source.get());
    movieCodecLabel->setText(player ? QString::fromStdString(player->codecName()) : QString());
    movieFpsLabel->setText(QString::number(visual->fps(), 'g', 6));
    onVisualPlayingChanged(visual->id(), visual->isPlaying());
}

void MediaWidget::syphonInfo(KVVisual *visual)
{
    if (!visual)
        return;
    // A server that has not sent a frame has no size yet.
    const auto text = [](int value) { return value > 0 ? QString::number(value) : QStringLiteral("-"); };
    syphonWidthLabel->setText(text(visual->width()));
    syphonHeightLabel->setText(text(visual->height()));
}

// --- Mapping destination, Delete key and the learn mode ---------------------------------------

void MediaWidget::onMapToSelectedToButtonClicked()
{
    mapToSelectedToolButton->setChecked(true);
    mapToThisMediaToolButton->setChecked(false);
    onSelectionChanged();
}

void MediaWidget::onMapToThisMediaToButtonClicked()
{
    mapToSelectedToolButton->setChecked(false);
    mapToThisMediaToolButton->setChecked(true);
    onSelectionChanged();
}

bool MediaWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint) {
        auto *label = qobject_cast<QLabel *>(watched);
        if (label && m_elidingLabels.contains(label))
            return paintElided(label);
    }
    if (event->type() == QEvent::Resize) {
        auto *box = qobject_cast<QCheckBox *>(watched);
        const auto found = box ? m_wrappingCheckBoxes.constFind(box) : m_wrappingCheckBoxes.constEnd();
        if (found != m_wrappingCheckBoxes.constEnd())
            wrapCheckBoxText(box, found.value());
    }
    if (watched == mediaListWidget) {
        if (mediaListWidget->handleMappingMouseEvent(event))
            return true;
        if (event->type() == QEvent::KeyPress && MappingEditionModeVariable::instance()->mode == 0) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
                if (KVVisual *visual = currentVisual())
                    return m_document->removeVisual(visual);
            }
        }
    }
    return StyledWidget::eventFilter(watched, event);
}

void MediaWidget::onMappingEditionModeChanged(MappingEditionModeVariable &variable)
{
    const bool learning = variable.mode != 0;
    showLearnRow(previousNextMediaWidget, learning);
    showLearnRow(controlsDestinationWidget, learning);
}

void MediaWidget::quartzInteractiveMode()
{
    if (m_mainWindow)
        m_mainWindow->quartzInteractiveMode(false);
    const QSignalBlocker blocker(quartzInteractiveButton);
    quartzInteractiveButton->setChecked(false);
}

void MediaWidget::quartzInteractiveMode(bool enable)
{
    if (m_mainWindow)
        m_mainWindow->quartzInteractiveMode(enable);
    const QSignalBlocker blocker(quartzInteractiveButton);
    quartzInteractiveButton->setChecked(enable);
}
