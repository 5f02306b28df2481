/*
 * Records each request and answers it from the front of a queue, one for message boxes and one for
 * file dialogs. The constructor installs the object as the responder and the destructor puts the
 * previous one back, so nested objects must be destroyed in reverse order. A request that finds
 * its queue empty, or a queued text that fits no button, is counted in unexpected and printed to
 * stderr.
 */
#include "tests/support/dialogresponder.h"

#include <cstdio>

DialogResponder::DialogResponder()
    : m_previous(Dialogs::responder())
{
    Dialogs::setResponder(this);
}

DialogResponder::~DialogResponder()
{
    Dialogs::setResponder(m_previous);
}

QMessageBox::StandardButton DialogResponder::answer(const Dialogs::MessageRequest &request)
{
    messages.append(request);
    if (m_buttons.isEmpty()) {
        ++unexpected;
        std::fprintf(stderr, "Unexpected dialog \"%s\": %s\n", qUtf8Printable(request.title), qUtf8Printable(request.text));
        return request.defaultButton != QMessageBox::NoButton ? request.defaultButton : QMessageBox::Cancel;
    }
    const Answer next = m_buttons.dequeue();
    // A queued button text can only be matched by answerChoice(); here it is used up all the same
    // and Cancel is returned.
    if (!next.choice.isEmpty()) {
        ++unexpected;
        std::fprintf(stderr, "Dialog \"%s\" has no button \"%s\"\n", qUtf8Printable(request.text), qUtf8Printable(next.choice));
        return QMessageBox::Cancel;
    }
    return next.button;
}

int DialogResponder::answerChoice(const Dialogs::MessageRequest &request, const QStringList &choices,
    QMessageBox::StandardButton *button)
{
    messages.append(request);
    *button = QMessageBox::NoButton;
    if (m_buttons.isEmpty()) {
        ++unexpected;
        std::fprintf(stderr, "Unexpected dialog \"%s\": %s\n", qUtf8Printable(request.title), qUtf8Printable(request.text));
        *button = request.unattendedButton;
        return -1;
    }
    const Answer next = m_buttons.dequeue();
    if (next.choice.isEmpty()) {
        *button = next.button;
        return -1;
    }
    // With choices "Save" and "Discard", a queued "Discard" returns 1 and leaves the button at
    // NoButton; -1 sends the caller to the button instead.
    const int index = choices.indexOf(next.choice);
    if (index < 0) {
        ++unexpected;
        std::fprintf(stderr, "Dialog \"%s\" has no button \"%s\"\n", qUtf8Printable(request.text), qUtf8Printable(next.choice));
        *button = request.unattendedButton;
    }
    return index;
}

QStringList DialogResponder::answer(const Dialogs::FileRequest &request)
{
    fileRequests.append(request);
    if (m_paths.isEmpty()) {
        ++unexpected;
        std::fprintf(stderr, "Unexpected file dialog \"%s\"\n", qUtf8Printable(request.caption));
        return {};
    }
    return m_paths.dequeue();
}
