#pragma once

#include "core/savechoice.h"

#include <QtCore/QList>
#include <QtCore/QQueue>

#include <cstdio>

// Answers the export save dialogs in place of the user: the file (empty:
// cancelled), the filter chosen and the folder the dialog ended in. A dialog
// with no queued answer is recorded as unexpected and cancelled.
class SaveChoiceResponder : public SaveChoice::Responder
{
public:
    SaveChoiceResponder() : m_previous(SaveChoice::responder()) { SaveChoice::setResponder(this); }
    ~SaveChoiceResponder() override { SaveChoice::setResponder(m_previous); }

    void queue(const SaveChoice::Answer &answer) { m_answers.enqueue(answer); }

    QList<Dialogs::FileRequest> requests;
    int unexpected = 0;

    SaveChoice::Answer answerSaveChoice(const Dialogs::FileRequest &request) override
    {
        requests.append(request);
        if (m_answers.isEmpty()) {
            ++unexpected;
            std::fprintf(stderr, "Unexpected save dialog \"%s\"\n", qUtf8Printable(request.caption));
            return {QString(), QString(), request.directory};
        }
        return m_answers.dequeue();
    }

private:
    SaveChoice::Responder *m_previous = nullptr;
    QQueue<SaveChoice::Answer> m_answers;
};
