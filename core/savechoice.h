#pragma once

#include "core/dialogs.h"

// The save dialog of an export, which names the kind of file by its filter:
// besides the file it gives the filter chosen and the folder the dialog
// showed last, also when it was cancelled. A responder (the tests install
// one) answers in place of the user, as for the other dialogs.
namespace SaveChoice {

struct Answer {
    // Empty when the dialog was cancelled.
    QString path;
    QString selectedFilter;
    QString directory;
};

class Responder
{
public:
    virtual ~Responder();
    virtual Answer answerSaveChoice(const Dialogs::FileRequest &request) = 0;
};

// Installs a responder (not owned); null brings the real dialog back.
void setResponder(Responder *responder);
Responder *responder();

// A save dialog in the detailed view that accepts any file name. Without a
// responder of its own it asks the dialogs' responder for the file (then the
// first filter counts, and the folder is the file's or the starting one).
Answer getSaveFile(QWidget *parent, const QString &caption, const QString &directory, const QString &filter);

} // namespace SaveChoice
