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
    return m_buttons.dequeue();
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
