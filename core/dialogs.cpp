/*
 * Decides who answers each message box and file dialog: a person, an installed responder or a
 * fixed reply. The convenience functions pack their arguments into a request for message() or
 * files(), while choose() gets its request ready-made. Those three check in the same order: a
 * living NobodyToAsk, then the responder, then the test-run variable, and a real Qt dialog opens
 * only when none of them applies. They share two plain file-level variables without a lock, so
 * calls belong on the main thread.
 */
#include "core/dialogs.h"

#include "core/log.h"

#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QFileDialog>

namespace {

// Borrowed: nothing here deletes it, so whoever installs a responder must keep it alive until
// another one, or null, is set in its place.
Dialogs::Responder *g_responder = nullptr;
// How many Dialogs::NobodyToAsk live.
int g_nobodyToAsk = 0;

// A test run without a responder must not block on a modal dialog.
bool unattended()
{
    // Read anew at each call. An unset variable, or text that is no integer, gives 0 and counts as
    // attended; a value such as 1 counts as a test run.
    return qEnvironmentVariableIntValue("KORVALITE_TESTING") != 0;
}

// While the program shows the wait pointer (a project being opened), a
// question put meanwhile is answered with the normal pointer, which comes
// back to the wait pointer afterwards.
class ArrowWhileAsking
{
public:
    // Readers of the lower floors ask their questions where no GUI
    // application exists (command-line tools, fuzz targets): there is no
    // pointer to change.
    ArrowWhileAsking()
        : m_busy(qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr
              && QGuiApplication::overrideCursor() != nullptr)
    {
        // Qt keeps override cursors on a stack. The arrow is pushed on top of the wait pointer
        // rather than replacing it, so a single pop uncovers the wait pointer again.
        if (m_busy)
            QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~ArrowWhileAsking()
    {
        // The flag remembered from the constructor decides, so a pop happens exactly when this
        // object pushed. Asking overrideCursor() again here would see the arrow itself.
        if (m_busy)
            QGuiApplication::restoreOverrideCursor();
    }
    // A copy would pop the cursor stack a second time for one push.
    ArrowWhileAsking(const ArrowWhileAsking &) = delete;
    ArrowWhileAsking &operator=(const ArrowWhileAsking &) = delete;

private:
    bool m_busy = false;
};

// The informative text, detailed text and unattended button keep their defaults; message() reads
// none of the three, only choose() does.
Dialogs::MessageRequest request(Dialogs::MessageKind kind, const QString &title, const QString &text,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    Dialogs::MessageRequest request;
    request.kind = kind;
    request.title = title;
    request.text = text;
    request.buttons = buttons;
    request.defaultButton = defaultButton;
    return request;
}

// What a box nobody can answer gives: the refusal it offers, else the only
// answer of a notice.
QMessageBox::StandardButton refusal(QMessageBox::StandardButtons buttons)
{
    // The order is the preference: Yes | No gives No, Ok | Cancel gives Cancel, and Ok alone gives
    // Ok. A set holding none of the five, such as Yes alone, gives NoButton.
    for (const QMessageBox::StandardButton button : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Abort,
             QMessageBox::Close, QMessageBox::Ok}) {
        if (buttons.testFlag(button))
            return button;
    }
    return QMessageBox::NoButton;
}

void logNotAsked(const QString &title, const QString &text)
{
    qLogMsg() << "Not asked, no one can answer a command from a control:" << title << text;
}

} // namespace

Dialogs::NobodyToAsk::NobodyToAsk()
{
    // A count rather than a flag: when the inner of two nested objects ends, it falls from 2 to 1
    // and questions stay suppressed until the outer one ends too.
    ++g_nobodyToAsk;
}

Dialogs::NobodyToAsk::~NobodyToAsk()
{
    --g_nobodyToAsk;
}

bool Dialogs::nobodyToAsk()
{
    return g_nobodyToAsk > 0;
}

Dialogs::Responder::~Responder() = default;

// The fallback for responders that know only standard buttons: the choices are ignored, and -1
// tells choose() to use *button. The pointer must not be null here.
int Dialogs::Responder::answerChoice(const MessageRequest &request, const QStringList &, QMessageBox::StandardButton *button)
{
    *button = answer(request);
    return -1;
}

void Dialogs::setResponder(Responder *responder)
{
    g_responder = responder;
}

Dialogs::Responder *Dialogs::responder()
{
    return g_responder;
}

QMessageBox::StandardButton Dialogs::message(QWidget *parent, const MessageRequest &request)
{
    // Comes before the arrow guard and the responder, so neither the pointer nor the responder is
    // touched when nobody is to be asked.
    if (nobodyToAsk()) {
        logNotAsked(request.title, request.text);
        return refusal(request.buttons);
    }
    // Lives until the function returns, so the dialogs opened in the return statements below run
    // under the arrow, and the wait pointer comes back only once the answer is known.
    const ArrowWhileAsking arrow;
    if (g_responder)
        return g_responder->answer(request);
    if (unattended()) {
        qWarning("Unanswered dialog \"%s\": %s", qUtf8Printable(request.title), qUtf8Printable(request.text));
        // Given whatever buttons the request offers: a Yes | No question gets Cancel here, but No
        // under a NobodyToAsk. Callers should therefore compare with the button that accepts, not
        // with No.
        return QMessageBox::Cancel;
    }
    switch (request.kind) {
    case MessageKind::Information:
        return QMessageBox::information(parent, request.title, request.text, request.buttons, request.defaultButton);
    case MessageKind::Warning:
        return QMessageBox::warning(parent, request.title, request.text, request.buttons, request.defaultButton);
    case MessageKind::Critical:
        return QMessageBox::critical(parent, request.title, request.text, request.buttons, request.defaultButton);
    case MessageKind::Question:
        return QMessageBox::question(parent, request.title, request.text, request.buttons, request.defaultButton);
    }
    // Reached only by a kind outside the four enumerators, since each case returns.
    return QMessageBox::NoButton;
}

// An own button is reported by its index and a standard one through *button, never both. With two
// choices and a Cancel button, clicking the second choice returns 1 and sets NoButton; clicking
// Cancel returns -1 and sets Cancel.
int Dialogs::choose(QWidget *parent, const MessageRequest &request, const QStringList &choices,
    QMessageBox::StandardButton *button)
{
    if (nobodyToAsk()) {
        logNotAsked(request.title, request.text);
        // The same answer as in the test-run branch below, so both ways of having no person agree.
        // It is NoButton unless the request sets it.
        if (button)
            *button = request.unattendedButton;
        return -1;
    }
    const ArrowWhileAsking arrow;
    QMessageBox::StandardButton standard = QMessageBox::NoButton;
    int chosen = -1;
    if (g_responder) {
        // The responder gets the address of the local variable, because the caller's pointer may
        // be null.
        chosen = g_responder->answerChoice(request, choices, &standard);
    } else if (unattended()) {
        qWarning("Unanswered dialog \"%s\": %s", qUtf8Printable(request.title), qUtf8Printable(request.text));
        standard = request.unattendedButton;
    } else {
        QMessageBox box(parent);
        // Must be set before exec(), which otherwise shows the box application-modal. Without a
        // parent there is no window to block, so that default stays.
        if (parent)
            box.setWindowModality(Qt::WindowModal);
        switch (request.kind) {
        case MessageKind::Information: box.setIcon(QMessageBox::Information); break;
        case MessageKind::Warning: box.setIcon(QMessageBox::Warning); break;
        case MessageKind::Critical: box.setIcon(QMessageBox::Critical); break;
        case MessageKind::Question: box.setIcon(QMessageBox::Question); break;
        }
        box.setWindowTitle(request.title);
        box.setText(request.text);
        box.setInformativeText(request.informativeText);
        box.setDetailedText(request.detailedText);
        box.setStandardButtons(request.buttons);
        // Filled in the order of choices, so a position in this list is also the index to return.
        // The box owns the buttons; the pointers are good only while it lives.
        QList<QAbstractButton *> own;
        for (const QString &choice : choices)
            own.append(box.addButton(choice, QMessageBox::AcceptRole));
        if (request.defaultButton != QMessageBox::NoButton)
            box.setDefaultButton(request.defaultButton);
        box.exec();
        QAbstractButton *clicked = box.clickedButton();
        // indexOf() gives -1 for a standard button and for a null pointer alike, so the pointer is
        // tested before it is translated into a standard button.
        chosen = own.indexOf(clicked);
        if (chosen < 0 && clicked)
            standard = box.standardButton(clicked);
    }
    // A responder may return an index and set a button as well; the index wins and the button is
    // dropped.
    if (button)
        *button = chosen < 0 ? standard : QMessageBox::NoButton;
    return chosen;
}

QStringList Dialogs::files(QWidget *parent, const FileRequest &request)
{
    // An empty list also stands for a cancelled dialog, so callers need no separate case for
    // having nobody to ask.
    if (nobodyToAsk()) {
        logNotAsked(request.caption, QString());
        return {};
    }
    const ArrowWhileAsking arrow;
    if (g_responder)
        return g_responder->answer(request);
    if (unattended()) {
        qWarning("Unanswered file dialog \"%s\"", qUtf8Printable(request.caption));
        return {};
    }
    switch (request.kind) {
    case FileKind::OpenFile: {
        const QString file = QFileDialog::getOpenFileName(parent, request.caption, request.directory, request.filter);
        // Qt returns an empty string on cancel. Wrapped in a list, it would pass for one chosen
        // file with an empty path.
        return file.isEmpty() ? QStringList() : QStringList{file};
    }
    case FileKind::OpenFiles:
        return QFileDialog::getOpenFileNames(parent, request.caption, request.directory, request.filter);
    case FileKind::SaveFile: {
        const QString file = QFileDialog::getSaveFileName(parent, request.caption, request.directory, request.filter);
        return file.isEmpty() ? QStringList() : QStringList{file};
    }
    case FileKind::ExistingDirectory: {
        const QString dir = QFileDialog::getExistingDirectory(parent, request.caption, request.directory);
        return dir.isEmpty() ? QStringList() : QStringList{dir};
    }
    }
    return {};
}

QMessageBox::StandardButton Dialogs::information(QWidget *parent, const QString &title, const QString &text,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    return message(parent, request(MessageKind::Information, title, text, buttons, defaultButton));
}

QMessageBox::StandardButton Dialogs::warning(QWidget *parent, const QString &title, const QString &text,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    return message(parent, request(MessageKind::Warning, title, text, buttons, defaultButton));
}

QMessageBox::StandardButton Dialogs::critical(QWidget *parent, const QString &title, const QString &text,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    return message(parent, request(MessageKind::Critical, title, text, buttons, defaultButton));
}

QMessageBox::StandardButton Dialogs::question(QWidget *parent, const QString &title, const QString &text,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    return message(parent, request(MessageKind::Question, title, text, buttons, defaultButton));
}

QString Dialogs::getOpenFileName(QWidget *parent, const QString &caption, const QString &directory, const QString &filter)
{
    // value(0) yields an empty string for an empty list, where first() would require an element.
    // If a responder gives several paths, only the first is used.
    return files(parent, {FileKind::OpenFile, caption, directory, filter}).value(0);
}

QStringList Dialogs::getOpenFileNames(QWidget *parent, const QString &caption, const QString &directory, const QString &filter)
{
    return files(parent, {FileKind::OpenFiles, caption, directory, filter});
}

QString Dialogs::getSaveFileName(QWidget *parent, const QString &caption, const QString &directory, const QString &filter)
{
    return files(parent, {FileKind::SaveFile, caption, directory, filter}).value(0);
}

QString Dialogs::getExistingDirectory(QWidget *parent, const QString &caption, const QString &directory)
{
    // The filter slot is filled with an empty string because files() does not use it for a
    // directory.
    return files(parent, {FileKind::ExistingDirectory, caption, directory, QString()}).value(0);
}
