// The export run as the user meets it: an export clicked through to the end
// with the real ffmpeg and ffprobe onto a card that is then ejected and comes
// again, runs that fail (the encoder ending in error or missing, the mapping
// not written), a run cancelled in its second movie and a dialog closed while
// a still is read.
#include "media/picturereaderprocess.h"
#include "tests/export/minikordialogfixture.h"
#include "tests/support/logcapture.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QScopeGuard>

#include <cerrno>

#include <signal.h>

class TestMiniKorRun : public MiniKorDialogFixture
{
    Q_OBJECT

private Q_SLOTS:

    // A card with accepted software: its description, an export of the
    // mapping, the still and the movie, the folder cleaned, the card ejected.
    // The card then comes again: the movie on it is up to date, nothing is
    // encoded a second time.
    void exportToCard()
    {
        DialogResponder responder;
        responder.queue(QMessageBox::Ok);
        ExportToMiniKorDialog dialog(m_window->document(), nullptr);
        dialog.setWindowTitle(QStringLiteral("Export to MiniKor"));
        showAndActivate(&dialog);
        auto *status = child<QLabel>(dialog, "status");
        QTRY_COMPARE_WITH_TIMEOUT(status->text(),
            QStringLiteral("Model: MK-1\nVersion: 0.3.1\nBuild: 5277\nCapacity: 1 MB"), 5000);
        QCOMPARE(child<QLineEdit>(dialog, "surfacesLabel")->text(), QStringLiteral("1 quad"));
        auto *list = child<QListWidget>(dialog, "sourceFilesList");
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->item(0)->text(), QStringLiteral("clip.mov"));
        QCOMPARE(list->item(1)->text(), QStringLiteral("second.mov"));
        QCOMPARE(list->item(2)->text(), QStringLiteral("logo.bmp"));
        QVERIFY(list->item(0)->isSelected());
        QVERIFY(child<QToolButton>(dialog, "ejectMiniKorButton")->isVisible());

        clickExport(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(hasMessage(responder, kSuccessEjected), 30000);
        QCOMPARE(responder.unexpected, 0);
        TestArtifacts::saveScreen(QStringLiteral("export_minikor_card"));

        const QByteArray written = readFile(mapping(QStringLiteral("mapping.minikor")));
        QVERIFY2(written.contains("<version>0.3.1</version>"), written.constData());
        QVERIFY(written.contains("<media>clip.mov</media>"));
        QVERIFY(written.contains("<quad>"));
        QCOMPARE(QImage(mapping(QStringLiteral("logo.png"))).size(), QSize(40, 30));
        const QSize size = dialog.exportResolution();
        const MovieStreamInfo source{QStringLiteral("mpeg4"), 64, 48, 25.0f, 25};
        const MovieStreamInfo target = ExportToMiniKorDialog::targetStreamInfo(source, size.width(), size.height());
        QCOMPARE(probe(mapping(QStringLiteral("clip.mov"))),
            QStringLiteral("h264,%1,%2").arg(target.width).arg(target.height));
        QVERIFY(!QFile::exists(mapping(QStringLiteral("CLIP.MOV"))));
        QVERIFY(!QFile::exists(mapping(QStringLiteral("old.png"))));
        QVERIFY(QFile::exists(mapping(QStringLiteral("notes.txt"))));
        QVERIFY(QFile::exists(mapping(QStringLiteral("clip.avi"))));
        QVERIFY(QFile::exists(mapping(QStringLiteral("second.mov"))));
        // The card's record of which file each movie was made from.
        QVERIFY(QFile::exists(mapping(QStringLiteral(".korvalite-sources"))));
        QCOMPARE(QDir(mapping()).entryList(QDir::Files | QDir::Hidden).size(), 7);
        QCOMPARE(encoderCalls().size(), 2);
        // The eject runs on: each command once the one before has ended.
        QTRY_COMPARE_WITH_TIMEOUT(udisksCalls(),
            (QStringList{"unmount -b /dev/sdz1", "unmount -b /dev/sdz2", "power-off -b /dev/sdz"}), 5000);

        // Ejected, then inserted again.
        m_cardInserted = false;
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("Insert a MiniKor SD-card"), 60000);
        m_cardInserted = true;
        QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith(QLatin1String("Model: MK-1")), 60000);
        responder.queue(QMessageBox::Ok);
        const int messages = responder.messages.size();
        clickExport(dialog);
        QTRY_COMPARE_WITH_TIMEOUT(responder.messages.size(), messages + 1, 30000);
        QCOMPARE(responder.messages.last().text, kSuccessEjected);
        QCOMPARE(encoderCalls().size(), 2);
        QCOMPARE(responder.unexpected, 0);
    }

    // Whatever fails ends the run with a box naming the file, and no success.
    void failures_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("named");
        QTest::newRow("encoder exits with 1") << "exit" << "clip.mov";
        QTest::newRow("encoder missing") << "missing" << "ffmpeg";
        QTest::newRow("mapping not written") << "mapping" << "mapping.minikor";
    }
    void failures()
    {
        QFETCH(QString, failure);
        QFETCH(QString, named);
        if (failure == QLatin1String("exit"))
            writeScript(m_tools + QStringLiteral("/ffmpeg"), "echo \"$*\" >> \"$(dirname \"$0\")/ffmpeg.calls\"\nexit 1\n");
        if (failure == QLatin1String("missing")) {
            QFile::remove(m_tools + QStringLiteral("/ffmpeg"));
            QFile::link(QStringLiteral("/usr/bin/ffprobe"), m_tools + QStringLiteral("/ffprobe"));
        }
        if (failure == QLatin1String("missing"))
            qputenv("PATH", m_tools.toLocal8Bit());
        m_host->failMapping = failure == QLatin1String("mapping");
        DialogResponder responder;
        responder.queue(QMessageBox::Ok);
        ExportToMiniKorDialog dialog(m_window->document(), nullptr);
        showAndActivate(&dialog);
        clickExport(dialog);
        QTRY_COMPARE_WITH_TIMEOUT(responder.messages.size(), 1, 30000);
        const Dialogs::MessageRequest box = responder.messages.first();
        QCOMPARE(box.kind, Dialogs::MessageKind::Critical);
        QVERIFY2(box.text.contains(named), qPrintable(box.text));
        auto *button = child<QPushButton>(dialog, "exportButton");
        QCOMPARE(button->text(), QStringLiteral("Export"));
        QVERIFY(!dialog.isExporting());
        QVERIFY(!QFile::exists(mapping(QStringLiteral("clip.mov"))));
        QCOMPARE(QDir(mapping()).entryList({QStringLiteral("*.partial.mov")}, QDir::Files | QDir::Hidden).size(), 0);
        QVERIFY(udisksCalls().isEmpty());
        QTest::qWait(600);
        QCOMPARE(responder.unexpected, 0);
    }

    // Cancel while the second movie is encoded: the first stays, the second's
    // unfinished file goes.
    void cancelSecondMovie()
    {
        writeScript(m_tools + QStringLiteral("/ffmpeg"),
            "echo \"$*\" >> \"$(dirname \"$0\")/ffmpeg.calls\"\n"
            "case \"$*\" in *second*) for a in \"$@\"; do last=\"$a\"; done; echo partial > \"${last#file:}\";"
            " exec sleep 30;; esac\n"
            "exec /usr/bin/ffmpeg \"$@\"\n");
        DialogResponder responder;
        ExportToMiniKorDialog dialog(m_window->document(), nullptr);
        showAndActivate(&dialog);
        clickExport(dialog);
        auto *label = child<QLabel>(dialog, "loadingInformationLabel");
        QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("exporting second.mov"), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(
            QDir(mapping()).entryList({QStringLiteral("*.partial.mov")}, QDir::Files | QDir::Hidden).size(), 1, 5000);
        auto *button = child<QPushButton>(dialog, "exportButton");
        QCOMPARE(button->text(), QStringLiteral("Cancel"));
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isExporting(), 10000);
        QCOMPARE(button->text(), QStringLiteral("Export"));
        QVERIFY(QFile::exists(mapping(QStringLiteral("clip.mov"))));
        QVERIFY(QFile::exists(mapping(QStringLiteral("logo.png"))));
        QVERIFY(!QFile::exists(mapping(QStringLiteral("second.mov"))));
        QCOMPARE(QDir(mapping()).entryList({QStringLiteral("*.partial.mov")}, QDir::Files | QDir::Hidden).size(), 0);
        QVERIFY(!QFile::exists(mapping(QStringLiteral("CLIP.MOV"))));
        QCOMPARE(label->text(), QStringLiteral("loading media information"));
        // Cancelled by the user: no box.
        QCOMPARE(responder.messages.size(), 0);
        QVERIFY(udisksCalls().isEmpty());
    }

    void closedWhileAStillIsRead_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Escape") << true;
        QTest::newRow("the window closed") << false;
    }

    // The dialog, opened as the File menu opens it, is closed while the
    // picture reader still reads the still: the stills' thread gives the
    // still up at once, its reader killed, instead of holding the main
    // thread, which draws the show, until the reader's time limit has passed
    // and the picture is taken for a damaged one. Nothing more of the run
    // reaches the card.
    void closedWhileAStillIsRead()
    {
        QFETCH(bool, escape);
        const QString pidFile = m_tools + QStringLiteral("/reader.pid");
        const QString stalling = m_tools + QStringLiteral("/stalling-reader");
        writeScript(stalling, "echo $$ > \"$(dirname \"$0\")/reader.pid.part\"\n"
                              "mv \"$(dirname \"$0\")/reader.pid.part\" \"$(dirname \"$0\")/reader.pid\"\n"
                              "exec sleep 60\n");
        qputenv("KORVALITE_PICTURE_READER", stalling.toLocal8Bit());
        const auto unset = qScopeGuard([] { qunsetenv("KORVALITE_PICTURE_READER"); });
        const QString logo = m_mediaRoot->filePath(QStringLiteral("media/logo.bmp"));

        DialogResponder responder;
        LogCapture log;
        QElapsedTimer closing;
        qint64 readerId = 0;
        {
            ExportToMiniKorDialog dialog(m_window->document(), nullptr);
            dialog.setWindowTitle(QStringLiteral("Export to MiniKor"));
            ModalWatch watch([&](QWidget *modal) {
                if (modal != &dialog)
                    return;
                // Whatever fails here, the dialog closes and the test goes on.
                const auto closeAnyway = qScopeGuard([&dialog] {
                    if (dialog.isVisible())
                        dialog.reject();
                });
                auto *status = child<QLabel>(dialog, "status");
                QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith(QLatin1String("Model: MK-1")), 60000);
                clickExport(dialog);
                QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pidFile), 60000);
                QCOMPARE(child<QLabel>(dialog, "loadingInformationLabel")->text(), QStringLiteral("exporting logo.bmp"));
                QVERIFY(dialog.isExporting());
                TestArtifacts::saveScreen(QStringLiteral("export_minikor_still_being_read"));
                readerId = readFile(pidFile).trimmed().toLongLong();
                closing.start();
                if (escape)
                    QTest::keyClick(&dialog, Qt::Key_Escape);
                else
                    dialog.close();
            });
            dialog.exec();
            QVERIFY(!QTest::currentTestFailed());
            QVERIFY(closing.isValid());
        }
        // The dialog is gone, its thread with it, and the reader too: given
        // up, not timed out.
        const qint64 closedMs = closing.elapsed();
        QVERIFY2(closedMs < PictureReaderProcess::WallLimitMs, qPrintable(QString::number(closedMs)));
        QVERIFY(readerId > 0);
        QVERIFY(::kill(pid_t(readerId), 0) != 0 && errno == ESRCH);
        QVERIFY2(log.contains(QStringLiteral("no longer wanted: its reading stopped")), qPrintable(log.texts().join('\n')));
        QVERIFY2(!log.contains(QStringLiteral("no answer within")), qPrintable(log.texts().join('\n')));
        QVERIFY(!PictureReaderProcess::refusedAsDamaged(logo));
        QVERIFY(!QFile::exists(mapping(QStringLiteral("logo.png"))));
        QVERIFY(encoderCalls().isEmpty());
        QCOMPARE(responder.messages.size(), 0);
        QCOMPARE(responder.unexpected, 0);
    }};

KORVALITE_TEST_MAIN(TestMiniKorRun)
#include "tst_run.moc"
