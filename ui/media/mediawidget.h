#pragma once

#include "control/controllers/mediapanel.h"
#include "control/mapping/mappingeditionmode.h"
#include "core/namedobject.h"
#include "core/observers.h"
#include "ui/mainwindow/styledwidget.h"
#include "ui_mediatab.h"

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QMetaObject>
#include <QtCore/QString>
#include <QtCore/QVariant>

class Attribute;
class Document;
class KVVisual;
class MainWindow;
class MappableControlNode;
class MediaController;
class QAttributeWidget;
class QButtonGroup;
class QModelIndex;
class QMappableWidget;
class WheelFilter;

// The media tab: the media list and, below it, the settings of the media of
// the list's current row on one page per kind of media. Movie controls and
// per-media settings become undoable edits of the document; the document's
// change signals come back into the widgets with the widgets' signals
// blocked, so an edit, its undo and a change from a mapped control all end
// in the same widget state. The mappable widgets are bound to the nodes the
// media controller publishes under /medias. Main thread only.
class MediaWidget : public StyledWidget,
                    public Ui::MediaTab,
                    public CFObjectObserver<MappingEditionModeVariable>,
                    public CFNamedObject,
                    public MediaPanel
{
    Q_OBJECT

public:
    // The main window may be null (a panel on its own: no Quartz interactive
    // mode, no update suspension).
    MediaWidget(Document *document, MainWindow *mainWindow, QWidget *parent = nullptr);
    ~MediaWidget() override;

    std::string name() const override;

    // MediaPanel: the visual of the list's current media row, or null.
    KVVisual *currentVisual() const override;
    MediaList *mediaList() override;

    MediaController *mediaController() const { return m_mediaController; }
    QButtonGroup *uvFlipGroup() const { return m_uvFlipGroup; }
    // The Quartz parameter editors of the shown composition, by input key.
    const QMap<QString, QAttributeWidget *> &parameterWidgets() const { return m_parameterWidgets; }

    // The text of a movie duration: hours (going on past 24), minutes,
    // seconds and milliseconds, "HH:mm:ss.zzz".
    static QString durationText(double seconds);

Q_SIGNALS:
    void visualChosen(int visualId);
    void visualAssigned(int visualId);
    void visualAssignedToAllSurfaces(int visualId);

public Q_SLOTS:
    void revealInFinder();
    void quartzInteractiveMode();
    // Makes the visual's row the list's current one.
    void activateVisual(int visualId);
    // Commands of a DMX input: the transport button's own edit, as a press
    // of the button would issue it.
    void playSelected();
    void pauseSelected();

private Q_SLOTS:
    void chooseVisual(const QModelIndex &row);
    void assignVisual(int visualId);
    void assignVisualToAllSurfaces(int visualId);
    void mediaInfos();
    void onSelectionChanged();
    void mediaInfos(KVVisual *visual);
    void testcardInfo(KVVisual *visual);
    void imageInfo(KVVisual *visual);
    void movieInfo(KVVisual *visual);
    void syphonInfo(KVVisual *visual);
    void quartzInfo(KVVisual *visual);
    void liveInputInfo(KVVisual *visual);
    // Milliseconds, shown in seconds.
    void updateMovieCurrentTime(quint64 currentTime);
    void updateMovieCurrentFrame(quint64 currentFrame);
    void onAttributeWidgetChanged(Attribute *attribute, QVariant value);
    void onMediaInputValueChanged(int visualId, QString input, QVariant value);

    // --- Edits (ui/media/mediawidget_edits.cpp) ------------------------------
    void onVisualSpeedSlider(double value);
    void onVisualPlayForwardToolButton();
    void onVisualPlayBackwardToolButton();
    void onVisualPauseToolButton();
    void onVisualLoopToolButton();
    void onVisualPlayOnceToolButton();
    void onVisualLoopStartSlider(double fraction);
    void onVisualLoopEndSlider(double fraction);
    void onVisualAudioEnabledCheckBox(bool enabled);
    void onVisualAudioLevelSlider(double value);
    void onPreferAVFoundationCheckBox(bool prefer);

    // --- Echo of the document ------------------------------------------------
    void onVisualSpeedChanged(int visualId, double value);
    void onVisualPlayingChanged(int visualId, bool value);
    void onVisualLoopingModeChanged(int visualId, int value);
    void onVisualLoopStartChanged(int visualId, double value);
    void onVisualLoopEndChanged(int visualId, double value);
    void onVisualAudioEnabledChanged(int visualId, bool value);
    void onVisualAudioLevelChanged(int visualId, double value);

    // --- Quartz compositions (ui/media/mediawidget_quartz.cpp) ---------------
    void quartzWidthChanged();
    void quartzHeightChanged();
    void quartzFpsChanged();
    void quartzInteractiveMode(bool enable);

    // --- Live inputs (ui/media/mediawidget_liveinput.cpp) --------------------
    void liveInputChangeUvFlip(int id);
    void liveInputInfoUpdate();
    void liveInputVideoFormatChanged(const QString &text);
    void liveInputConnectionChanged(const QString &text);
    void liveInputKeepRunningChanged(bool keepRunning);

    void onMediaChanged(KVVisual *visual);
    void onMapToSelectedToButtonClicked();
    void onMapToThisMediaToButtonClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onMappingEditionModeChanged(MappingEditionModeVariable &variable);
    // Gives the captions left of the pages' values one width that holds
    // the longest of them.
    void fitCaptions();
    // Makes the pages as narrow as the panel: the value labels take the
    // width they are given and show their text elided to it, the long check
    // boxes break their text into lines, and the transport buttons are the
    // size of the step buttons beside them.
    void fitPagesToPanel();

    // --- Bindings (ui/media/mediawidget_bindings.cpp) ------------------------
    // The node at the path, or null when the path names no mappable node.
    MappableControlNode *findNode(const QString &path) const;
    // Binds the widget to the node at the path; a path that names no node
    // leaves the widget unbound rather than bound to nothing.
    void bindNode(QMappableWidget *widget, const QString &path);
    void bindFixedNodes();
    void bindMovieNodes(KVVisual *visual);
    // "/medias/selected/" or "/medias/<name>/", by the mapping destination.
    QString movieNodePrefix(const KVVisual *visual) const;
    QString quartzParameterPath(const KVVisual *visual, const QString &key, int position) const;

    // Shows the visual's looping mode and the loop range as fractions of its
    // duration.
    void showLoopRange(KVVisual *visual);
    // A loop point's fraction of the duration; 0 without a duration.
    static double loopFraction(double seconds, double duration);
    void showTransport(KVVisual *visual, bool playing);
    void showAudio(KVVisual *visual);
    // The bound visual's connections, made and dropped by the selection refresh.
    void connectBoundVisual();
    void disconnectBoundVisual();
    void clearQuartzParameters();

    Document *m_document = nullptr;
    MainWindow *m_mainWindow = nullptr;
    MediaController *m_mediaController = nullptr;
    KVVisual *m_boundVisual = nullptr;
    int m_chosenVisualId = -1;
    QButtonGroup *m_uvFlipGroup = nullptr;
    QMap<QString, QAttributeWidget *> m_parameterWidgets;
    WheelFilter *m_wheelFilter = nullptr;
    // The bound visual's connections.
    QList<QMetaObject::Connection> m_boundConnections;
    // The labels drawn elided where their text is wider than they are.
    QList<QLabel *> m_elidingLabels;
    // The check boxes whose text breaks into lines at their width, with
    // their text in one line.
    QMap<QCheckBox *, QString> m_wrappingCheckBoxes;
};
