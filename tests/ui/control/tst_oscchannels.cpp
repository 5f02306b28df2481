// The OSC address list of the Help menu.
#include "tests/support/testmain.h"
#include "tests/ui/control/controltesthelpers.h"
#include "ui/control/oscchannelsdialog.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QAction>
#include <QtWidgets/QTextEdit>

namespace {

// Splits the edit's text into lines. Blank lines stay as empty strings, and the index arithmetic
// below counts them.
QStringList lines(const QTextEdit *edit)
{
    return edit->toPlainText().split(QLatin1Char('\n'));
}

// Finds one of the dialog's two text edits by object name; null when there is none by that name.
QTextEdit *edit(const OscChannelsDialog &dialog, const char *name)
{
    return dialog.findChild<QTextEdit *>(QLatin1String(name));
}

} // namespace

// Covers the content of both lists, what Copy takes from them, and the way in from the main
// window's menu.
class TestOscChannels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lists()
    {
        OscChannelsDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("OSC Predefined Channel List"));
        QTextEdit *left = edit(dialog, "textEditOscLeft");
        QTextEdit *right = edit(dialog, "textEditOscRight");
        QVERIFY(left && right);
        QVERIFY(left->isReadOnly() && right->isReadOnly());
        const QStringList leftLines = lines(left);
        QCOMPARE(leftLines.first(), QStringLiteral("MEDIAS"));
        QCOMPARE(leftLines.at(2), QStringLiteral("medias/select (INT 0 to 255)"));
        QVERIFY(leftLines.contains(QStringLiteral("presets/select (INT 1 to 255)")));
        // The media section ends with the select of a named source.
        const int presets = leftLines.indexOf(QStringLiteral("PRESETS"));
        QVERIFY(presets > 0);
        QCOMPARE(leftLines.at(presets - 2), QStringLiteral("medias/[sourceName]/select (BOOL)"));
        // Takes the lines in front of "PRESETS". The blank ones are dropped first, since they
        // would count as duplicates of each other; removeDuplicates then returns how many lines it
        // took out, and 0 means each address appears once.
        QStringList media = leftLines.mid(0, presets);
        media.removeAll(QString());
        QCOMPARE(media.removeDuplicates(), 0);
        QCOMPARE(leftLines.last(), QStringLiteral("master/audioInputLevel (FLOAT 0.0 to 4.0)"));
        const QStringList rightLines = lines(right);
        QCOMPARE(rightLines.first(), QStringLiteral("SURFACES"));
        QCOMPARE(rightLines.count(QStringLiteral("surfaces/[selected OR surfaceName]/lineStyle (STRING - Normal or Round)")), 1);
        QCOMPARE(rightLines.last(), QStringLiteral("surfaces/[selected OR surfaceName]/lights/0/color (RGBA Color)"));
        // The exact size makes an added or lost address fail here even when the first and last
        // lines are unchanged.
        QCOMPARE(rightLines.size(), 2 + 53);
    }

    void copyTakesTheFocusedSelection()
    {
        OscChannelsDialog dialog;
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QClipboard *clipboard = QGuiApplication::clipboard();
        // A known text to recognise later. With the focus on the dialog itself and on neither
        // edit, copying must leave it alone.
        clipboard->setText(QStringLiteral("before"));
        dialog.setFocus();
        dialog.copySelectedText();
        QCOMPARE(clipboard->text(), QStringLiteral("before"));
        QTextEdit *left = edit(dialog, "textEditOscLeft");
        left->setFocus();
        // Focus has to have arrived before the copy, because copySelectedText chooses its source
        // by focus.
        QTRY_VERIFY(left->hasFocus());
        QTextCursor cursor = left->textCursor();
        // Selects the first word: the anchor stays at position 0 while the cursor moves to the end
        // of "MEDIAS".
        cursor.movePosition(QTextCursor::Start);
        cursor.movePosition(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
        left->setTextCursor(cursor);
        dialog.copySelectedText();
        QCOMPARE(clipboard->text(), QStringLiteral("MEDIAS"));
    }

    void helpMenuOpensTheList()
    {
        MainWindow window;
        QAction *entry = nullptr;
        // The entry is identified by its visible text, so renaming it in the menu makes this test
        // fail with a null entry.
        for (QAction *action : window.findChildren<QAction *>())
            if (action->text() == QLatin1String("OSC Channel List"))
                entry = action;
        QVERIFY(entry && entry->isEnabled());
        int seen = 0;
        // Must be set up before the trigger, because the dialog is modal and trigger does not
        // return until it is closed. The callback makes its checks while the dialog is open and
        // then rejects it.
        ControlTest::whenModal([](QWidget *modal) {
            auto *dialog = qobject_cast<OscChannelsDialog *>(modal);
            QVERIFY(dialog);
            QVERIFY(!dialog->parentWidget());
            const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
            // The dialog has no parent to be centred on, so the primary screen's available area is
            // the reference. Two pixels of slack absorb integer rounding of the two centres.
            QVERIFY(qAbs(dialog->frameGeometry().center().x() - available.center().x()) <= 2);
            ControlTest::saveScreenshot(dialog, QStringLiteral("oscchannels"));
            dialog->reject();
        }, &seen);
        entry->trigger();
        // Shows that the callback really ran; without this the test would pass even if no dialog
        // had appeared.
        QCOMPARE(seen, 1);
    }
};

KORVALITE_TEST_MAIN(TestOscChannels)
#include "tst_oscchannels.moc"
