#pragma once

#include "surface3d/mesh3dload.h"

#include <QtCore/QObject>

#include <memory>
#include <vector>

class QWidget;

// Runs the model loads of imports and drops on a worker thread while the
// main thread goes on drawing the outputs. A load still running after a
// moment shows a window-modal progress dialog whose Cancel stops it; a
// cancelled load gives nothing, so the document stays as it was. The main
// window makes one as its child and installs it (CFInstallable); it
// withdraws itself when destroyed. Main thread only.
class ModelLoadRunner : public QObject, public Mesh3DLoadRunner
{
    Q_OBJECT

public:
    // The dialog's parent is the window.
    explicit ModelLoadRunner(QWidget *window);
    ~ModelLoadRunner() override;

    Mesh3DLoad run(const QString &fileName,
                   const std::function<Mesh3DLoad(const Mesh3DLoadProgress &)> &load) override;

    // How long a load runs before its dialog shows, in milliseconds.
    int dialogDelay() const { return m_dialogDelay; }
    void setDialogDelay(int milliseconds) { m_dialogDelay = milliseconds; }

    // Whether a load runs (run() has not returned yet).
    bool isRunning() const { return !m_running.empty(); }
    // Stops every load under way as its Cancel would: each run() gives a
    // cancelled load. For the project they were meant for being replaced.
    void cancelAll();

Q_SIGNALS:
    // The last load under way has ended; run() is about to return.
    void allLoadsEnded();

private:
    struct LoadState;

    QWidget *m_window;
    int m_dialogDelay = 800;
    // The loads under way, the innermost last (a load lets events run, and an
    // event may start another).
    std::vector<std::shared_ptr<LoadState>> m_running;
};
