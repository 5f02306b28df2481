#pragma once

#include "document/projectopenprogress.h"

#include <QtWidgets/QWidget>

class QLabel;
class QProgressBar;

// How far the open of a large project has come, in a small window over the
// main window. The open runs on the main thread and processes no events
// until it is done, so that nobody edits a half-built project: this window
// is painted on the spot (repaint) as the reader and the views report, and
// never runs the event loop. Projects of fewer than kShownFrom surfaces open
// without it.
class OpenProgressWindow : public QWidget, public ProjectOpenProgress
{
    Q_OBJECT

public:
    static constexpr int kShownFrom = 500;
    // Bar steps: the document's list of surfaces takes the first
    // kSurfacesShare of them, the views the rest.
    static constexpr int kSteps = 1000;
    static constexpr int kSurfacesShare = 500;

    // views: how many views build items for the opened surfaces, one after
    // the other.
    OpenProgressWindow(QWidget *parent, const QString &fileName, int views);

    void openStarted(int surfaces) override;
    void openAdvanced(Stage stage, int done, int total) override;

    int value() const;

private:
    // Sets the bar; repaints it when it moved far enough.
    void paintStep(int step);

    QLabel *m_label = nullptr;
    QProgressBar *m_bar = nullptr;
    int m_views = 1;
    // The view reporting now, counted from 0, and the last item it reported.
    int m_view = 0;
    int m_lastViewDone = -1;
    // The step painted last; a repaint only for a move of kRepaintStep.
    int m_shownStep = -1;
    static constexpr int kRepaintStep = 5;
};
