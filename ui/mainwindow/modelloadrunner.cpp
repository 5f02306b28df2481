#include "ui/mainwindow/modelloadrunner.h"

#include "core/installable.h"
#include "core/log.h"

#include <QtCore/QEventLoop>
#include <QtCore/QScopeGuard>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <memory>
#include <thread>

// What the worker and the main thread share while a load runs.
struct ModelLoadRunner::LoadState
{
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    std::atomic<int> permille{0};
};

namespace {

constexpr int ProgressSteps = 1000;

} // namespace

ModelLoadRunner::ModelLoadRunner(QWidget *window) : QObject(window), m_window(window)
{
}

ModelLoadRunner::~ModelLoadRunner()
{
    if (CFInstallable<Mesh3DLoadRunner>::installed() == this)
        CFInstallable<Mesh3DLoadRunner>::install(nullptr);
}

void ModelLoadRunner::cancelAll()
{
    for (const std::shared_ptr<LoadState> &state : m_running)
        state->cancel = true;
}

Mesh3DLoad ModelLoadRunner::run(const QString &fileName,
                                const std::function<Mesh3DLoad(const Mesh3DLoadProgress &)> &load)
{
    auto state = std::make_shared<LoadState>();
    m_running.push_back(state);
    const auto ended = qScopeGuard([this, state] {
        m_running.erase(std::find(m_running.begin(), m_running.end(), state));
        if (m_running.empty())
            Q_EMIT allLoadsEnded();
    });
    Mesh3DLoad result;
    QEventLoop loop;
    const Mesh3DLoadProgress progress = [state](float done) {
        state->permille = qBound(0, int(done * ProgressSteps), ProgressSteps);
        return !state->cancel;
    };
    std::thread worker([&result, &load, &loop, progress, state] {
        try {
            result = load(progress);
        } catch (const std::exception &e) {
            qWarning() << "Model load failed:" << e.what();
            result = Mesh3DLoad();
        } catch (...) {
            qWarning() << "Model load failed";
            result = Mesh3DLoad();
        }
        state->done = true;
        // Posted to the loop's thread; the loop outlives the worker.
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });

    QProgressDialog dialog(tr("Loading %1...").arg(QFileInfo(fileName).fileName()), tr("Cancel"), 0, ProgressSteps,
                           m_window);
    dialog.setWindowTitle(tr("Import 3D Object"));
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    // Shown by the timer below, never by the dialog's own estimate.
    dialog.setMinimumDuration(std::numeric_limits<int>::max());
    // The dialog hides itself; the worker stops at its next progress report.
    QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [state] { state->cancel = true; });
    QTimer showTimer;
    showTimer.setSingleShot(true);
    QObject::connect(&showTimer, &QTimer::timeout, &dialog, [&dialog] { dialog.show(); });
    QTimer pollTimer;
    QObject::connect(&pollTimer, &QTimer::timeout, &dialog, [&dialog, state] {
        if (dialog.isVisible() && !state->cancel)
            dialog.setValue(state->permille);
    });

    if (!state->done) {
        showTimer.start(m_dialogDelay);
        pollTimer.start(50);
        loop.exec();
    }
    // The loop also ends when the program quits: the load is then stopped.
    if (!state->done)
        state->cancel = true;
    worker.join();
    pollTimer.stop();
    showTimer.stop();
    dialog.hide();
    if (state->cancel) {
        // Whatever the worker finished after the user cancelled is dropped.
        result = Mesh3DLoad();
        result.cancelled = true;
        qLogMsg() << "Model load cancelled:" << fileName;
    }
    return result;
}
