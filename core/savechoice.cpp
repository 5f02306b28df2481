/*
 * Gets the answer to a save question from the first source available: the responder installed
 * here, then the dialogs' own route for unattended runs, then a real file dialog. An installed
 * responder takes precedence over the environment variable too.
 */
#include "core/savechoice.h"

#include <QtCore/QFileInfo>
#include <QtWidgets/QFileDialog>

namespace {

SaveChoice::Responder *g_responder = nullptr;

} // namespace

namespace SaveChoice {

Responder::~Responder() = default;

void setResponder(Responder *responder)
{
    // The pointer is kept as given, so whoever installed it must pass null before destroying it.
    g_responder = responder;
}

Responder *responder()
{
    return g_responder;
}

Answer getSaveFile(QWidget *parent, const QString &caption, const QString &directory, const QString &filter)
{
    const Dialogs::FileRequest request{Dialogs::FileKind::SaveFile, caption, directory, filter};
    if (g_responder)
        return g_responder->answerSaveChoice(request);
    // A run without a person answers through the dialogs' own responder, or
    // not at all (KORVALITE_TESTING), without blocking on a dialog.
    if (Dialogs::responder() || qEnvironmentVariableIntValue("KORVALITE_TESTING") != 0) {
        Answer answer;
        answer.path = Dialogs::getSaveFileName(parent, caption, directory, filter);
        // "PNG (*.png);;JPEG (*.jpg)" gives "PNG (*.png)".
        answer.selectedFilter = filter.section(QStringLiteral(";;"), 0, 0);
        answer.directory = answer.path.isEmpty() ? directory : QFileInfo(answer.path).absolutePath();
        return answer;
    }
    QFileDialog dialog(parent, caption, directory, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setViewMode(QFileDialog::Detail);
    Answer answer;
    // value(0) gives an empty string rather than failing on an empty list.
    if (dialog.exec() == QDialog::Accepted)
        answer.path = dialog.selectedFiles().value(0);
    // Read after a cancel as well, so only an empty path tells callers that nothing was chosen.
    answer.selectedFilter = dialog.selectedNameFilter();
    answer.directory = dialog.directory().absolutePath();
    return answer;
}

} // namespace SaveChoice
