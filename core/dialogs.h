#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QMessageBox>

class QWidget;

// Every message box and file dialog of the program goes through here, so that a
// responder (the tests install one) can answer in place of the user and nothing
// modal ever waits for a person who is not there.
class Dialogs
{
public:
    enum class MessageKind { Information, Warning, Critical, Question };
    enum class FileKind { OpenFile, OpenFiles, SaveFile, ExistingDirectory };

    struct MessageRequest {
        MessageKind kind = MessageKind::Information;
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons = QMessageBox::Ok;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        // Shown under the text, and behind the box's details button.
        QString informativeText;
        QString detailedText;
        // What a run without a person (KORVALITE_TESTING) answers in place of
        // a box that has no responder.
        QMessageBox::StandardButton unattendedButton = QMessageBox::NoButton;
    };

    struct FileRequest {
        FileKind kind = FileKind::OpenFile;
        QString caption;
        QString directory;
        QString filter;
    };

    class Responder
    {
    public:
        virtual ~Responder();
        virtual QMessageBox::StandardButton answer(const MessageRequest &request) = 0;
        // The chosen paths; empty when the dialog was cancelled.
        virtual QStringList answer(const FileRequest &request) = 0;
        // A box with buttons of its own: the index of the chosen one, or -1
        // with *button the standard button. By default the standard answer.
        virtual int answerChoice(const MessageRequest &request, const QStringList &choices,
            QMessageBox::StandardButton *button);
    };

    // While one lives (they nest), nothing asks a person: no box and no file
    // dialog is shown and no responder is consulted. Each request is logged
    // and answered as refused: Cancel, else No, else the only answer a notice
    // offers; choose() gives the request's unattended answer; a file dialog
    // gives no file. What a control starts (an OSC message, a MIDI note, a
    // key, DMX input, a script) runs inside one: nobody at the screen asked
    // for it, and a modal box opened inside the render or control tick would
    // stop both until someone clicked it. Main thread only.
    class NobodyToAsk
    {
    public:
        NobodyToAsk();
        ~NobodyToAsk();
        NobodyToAsk(const NobodyToAsk &) = delete;
        NobodyToAsk &operator=(const NobodyToAsk &) = delete;
    };
    // Whether a NobodyToAsk lives.
    static bool nobodyToAsk();

    // Installs a responder (not owned); null brings the real dialogs back.
    static void setResponder(Responder *responder);
    static Responder *responder();

    static QMessageBox::StandardButton information(QWidget *parent, const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton warning(QWidget *parent, const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton critical(QWidget *parent, const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

    // A box with buttons of its own, in the accept role and in this order,
    // before the request's standard buttons; window-modal over a parent.
    // Returns the index of the chosen own button, or -1 with *button (may be
    // null) the standard button clicked, NoButton when the box was closed
    // without one.
    static int choose(QWidget *parent, const MessageRequest &request, const QStringList &choices,
        QMessageBox::StandardButton *button = nullptr);

    static QString getOpenFileName(QWidget *parent, const QString &caption = QString(),
        const QString &directory = QString(), const QString &filter = QString());
    static QStringList getOpenFileNames(QWidget *parent, const QString &caption = QString(),
        const QString &directory = QString(), const QString &filter = QString());
    static QString getSaveFileName(QWidget *parent, const QString &caption = QString(),
        const QString &directory = QString(), const QString &filter = QString());
    static QString getExistingDirectory(QWidget *parent, const QString &caption = QString(),
        const QString &directory = QString());

private:
    static QMessageBox::StandardButton message(QWidget *parent, const MessageRequest &request);
    static QStringList files(QWidget *parent, const FileRequest &request);
};
