#pragma once

#include "core/dialogs.h"

#include <QtCore/QList>
#include <QtCore/QQueue>

// Answers dialogs in place of the user. Queue the answers a test expects; a
// dialog with no queued answer is recorded as unexpected and fails the run.
class DialogResponder : public Dialogs::Responder
{
public:
    DialogResponder();
    ~DialogResponder() override;

    void queue(QMessageBox::StandardButton button) { m_buttons.enqueue({button, QString()}); }
    // Clicks the box's own button of that text (see Dialogs::choose).
    void queueChoice(const QString &buttonText) { m_buttons.enqueue({QMessageBox::NoButton, buttonText}); }
    void queue(const QStringList &paths) { m_paths.enqueue(paths); }

    QList<Dialogs::MessageRequest> messages;
    QList<Dialogs::FileRequest> fileRequests;
    int unexpected = 0;

    QMessageBox::StandardButton answer(const Dialogs::MessageRequest &request) override;
    QStringList answer(const Dialogs::FileRequest &request) override;
    int answerChoice(const Dialogs::MessageRequest &request, const QStringList &choices,
        QMessageBox::StandardButton *button) override;

private:
    Dialogs::Responder *m_previous = nullptr;
    struct Answer {
        QMessageBox::StandardButton button;
        QString choice;
    };
    QQueue<Answer> m_buttons;
    QQueue<QStringList> m_paths;
};
