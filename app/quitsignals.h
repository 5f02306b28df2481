#pragma once

#include <QtCore/QObject>

class QSocketNotifier;

// SIGTERM, SIGHUP and SIGINT (a kill, a closed terminal or a log-out, Ctrl+C
// in the terminal) become requests to quit, heard on the main thread from
// the event loop: the program then leaves as when its window is closed, and
// nothing of the show is lost without a question. The handler itself only
// writes the signal's number into a pipe; the notifier on the pipe's other
// end reads it. A signal the program was started with ignored (nohup, a
// background job) stays ignored.
//
// One instance, made on the main thread once the application object exists;
// destroying it gives the signals their default action back.
class QuitSignals : public QObject
{
    Q_OBJECT

public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

    // Starts reading the requests, once something listens to quitRequested.
    // A signal that came before waits in the pipe until then.
    void start();

Q_SIGNALS:
    // From the event loop, once per signal received.
    void quitRequested(int signal);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr; // child of this
    int m_readEnd = -1;
    int m_writeEnd = -1;
};
