// The card watch of the export dialog: software judged and updated, a folder
// in place of a card, a card whose information cannot be read reported once
// and ejected all the same.
#include "tests/export/minikordialogfixture.h"

class TestMiniKorCard : public MiniKorDialogFixture
{
    Q_OBJECT

private Q_SLOTS:

    // Out-dated software: the update is offered; an archive that does not
    // unpack leaves the card's software as it was.
    void failedUpdateKeepsSoftware()
    {
        m_cardInfo = "MiniKor\nmodel MK-1\nversion 0.3.0\nbuild 9000\n";
        writeFile(m_card + QStringLiteral("/app/minikor.info"), m_cardInfo);
        setMiniKorUpdateArchive(m_root->filePath(QStringLiteral("missing.zip")));
        DialogResponder responder;
        responder.queue(QMessageBox::Ok);
        responder.queue(QMessageBox::Ok);
        responder.queue(QMessageBox::Ok);
        ExportToMiniKorDialog dialog(m_window->document(), nullptr);
        showAndActivate(&dialog);
        auto *update = child<QPushButton>(dialog, "updateButton");
        QTRY_VERIFY_WITH_TIMEOUT(update->isEnabled(), 60000);
        QVERIFY(hasMessage(responder,
            QStringLiteral("MiniKor's version is out-dated.\n\nPlease update MiniKor before being able to export.")));
        QTest::qWait(600);
        QVERIFY(!child<QPushButton>(dialog, "exportButton")->isEnabled());
        const int before = responder.messages.size();
        QTest::mouseClick(update, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(responder.messages.size(), before + 1, 10000);
        QCOMPARE(responder.messages.last().kind, Dialogs::MessageKind::Critical);
        QCOMPARE(readFile(m_card + QStringLiteral("/app/minikor.info")), m_cardInfo);
        QVERIFY(!QFile::exists(m_card + QStringLiteral("/update")));
    }

    // A complete archive replaces the software; the card is then read again
    // and accepted.
    void update()
    {
        m_cardInfo = "MiniKor\nmodel MK-1\nversion 0.3.0\nbuild 9000\n";
        writeFile(m_card + QStringLiteral("/app/minikor.info"), m_cardInfo);
        writeFile(m_card + QStringLiteral("/app/old-player"), "old");
        const QString staging = m_root->filePath(QStringLiteral("staging"));
        writeFile(staging + QStringLiteral("/app/minikor.info"), kAcceptedInfo);
        const QString archive = m_root->filePath(QStringLiteral("MiniKor_update.zip"));
        QProcess zip;
        zip.setWorkingDirectory(staging);
        zip.start(QStringLiteral("zip"), {"-q", "-r", archive, "app"});
        QVERIFY(zip.waitForFinished(10000) && zip.exitCode() == 0);
        setMiniKorUpdateArchive(archive);
        DialogResponder responder;
        for (int i = 0; i < 3; ++i)
            responder.queue(QMessageBox::Ok);
        ExportToMiniKorDialog dialog(m_window->document(), nullptr);
        showAndActivate(&dialog);
        auto *update = child<QPushButton>(dialog, "updateButton");
        QTRY_VERIFY_WITH_TIMEOUT(update->isEnabled(), 60000);
        QTest::mouseClick(update, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(
            hasMessage(responder, QStringLiteral("MiniKor was successfully updated to version 0.3.1 build 5277")),
            10000);
        QCOMPARE(readFile(m_card + QStringLiteral("/app/minikor.info")), kAcceptedInfo);
        QVERIFY(!QFile::exists(m_card + QStringLiteral("/app/old-player")));
        QVERIFY(!QFile::exists(m_card + QStringLiteral("/update")));
        QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(dialog, "exportButton")->isEnabled(), 60000);
        QCOMPARE(responder.unexpected, 0);
    }

    // A folder laid out like a card, when the settings allow it: its
    // software is judged as a card's, a cancelled choice changes nothing.
    void exportToFolder_data()
    {
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<bool>("exportable");
        QTest::newRow("accepted software") << kAcceptedInfo << true;
        QTest::newRow("out-dated software") << QByteArray("MiniKor\nversion 0.3.0\nbuild 9000\n") << false;
    }
    void exportToFolder()
    {
        QFETCH(QByteArray, info);
        QFETCH(bool, exportable);
        m_cardInserted = false;
        QSettings().setValue(QLatin1String(SettingsKeys::AllowMiniKorExportToFolder.name), true);
        const QString folder = m_root->filePath(QStringLiteral("folder"));
        writeFile(folder + QStringLiteral("/app/minikor.info"), info);
        QDir().mkpath(folder + QStringLiteral("/mapping"));
        DialogResponder responder;
        responder.queue(QStringList());
        responder.queue(QStringList{folder});
        if (!exportable)
            responder.queue(QMessageBox::Ok);
        ExportToMiniKorDialog dialog(m_window->document(), nullptr);
        showAndActivate(&dialog);
        auto *eject = child<QToolButton>(dialog, "ejectMiniKorButton");
        auto *status = child<QLabel>(dialog, "status");
        QTRY_VERIFY_WITH_TIMEOUT(eject->isVisible() && eject->isEnabled(), 60000);
        QCOMPARE(status->text(), QStringLiteral("Insert a MiniKor SD-card"));
        // The window's pictures are built in: the card, eject and the ratio lock.
        QVERIFY(!child<QLabel>(dialog, "logo")->pixmap(Qt::ReturnByValue).isNull());
        QVERIFY(!eject->icon().pixmap(16, 16, QIcon::Disabled).isNull());
        QVERIFY(!child<QToolButton>(dialog, "aspectRatioButton")->icon().pixmap(16, 16, QIcon::Normal, QIcon::On).isNull());
        QTest::mouseClick(eject, Qt::LeftButton);
        QCOMPARE(responder.fileRequests.size(), 1);
        QCOMPARE(status->text(), QStringLiteral("Insert a MiniKor SD-card"));
        QTest::mouseClick(eject, Qt::LeftButton);
        QCOMPARE(responder.fileRequests.size(), 2);
        QCOMPARE(responder.fileRequests.last().kind, Dialogs::FileKind::ExistingDirectory);
        QVERIFY(status->text().startsWith(QStringLiteral("Path: ") + folder + QLatin1Char('\n')));
        QVERIFY(!eject->isVisible());
        auto *button = child<QPushButton>(dialog, "exportButton");
        if (exportable) {
            QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 60000);
            responder.queue(QMessageBox::Ok);
            QTest::mouseClick(button, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(hasMessage(responder, kSuccess), 10000);
            QVERIFY(QFile::exists(folder + QStringLiteral("/mapping/mapping.minikor")));
            QVERIFY(QFile::exists(folder + QStringLiteral("/mapping/logo.png")));
            // Allowed to export to a folder: the button stays.
            QVERIFY(button->isEnabled());
        } else {
            QTest::qWait(1200);
            QVERIFY(!button->isEnabled());
            QVERIFY(hasMessage(responder,
                QStringLiteral("MiniKor's version is out-dated.\n\nPlease update MiniKor before being able to export.")));
        }
        QVERIFY(udisksCalls().isEmpty());
        QCOMPARE(responder.unexpected, 0);
    }

    // A card whose information cannot be read is reported once, even while
    // the box stays open across several ticks; the eject then reaches that
    // card only.
    void unreadableCardReportedOnce()
    {
        QFile::remove(m_card + QStringLiteral("/app/minikor.info"));
        struct SlowResponder : DialogResponder {
            QMessageBox::StandardButton answer(const Dialogs::MessageRequest &request) override
            {
                // A person reading the box: the event loop goes on meanwhile,
                // two ticks long.
                QTest::qWait(1100);
                return DialogResponder::answer(request);
            }
            using DialogResponder::answer;
        } responder;
        for (int i = 0; i < 4; ++i)
            responder.queue(QMessageBox::Ok);
        ExportToMiniKorDialog dialog(m_window->document(), nullptr);
        showAndActivate(&dialog);
        QTest::qWait(2500);
        int refusals = 0;
        for (const Dialogs::MessageRequest &request : responder.messages)
            refusals += request.text.startsWith(QLatin1String("Your MiniKor version is out-dated")) ? 1 : 0;
        QCOMPARE(refusals, 1);
        auto *eject = child<QToolButton>(dialog, "ejectMiniKorButton");
        QVERIFY(eject->isVisible());
        QTest::mouseClick(eject, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(udisksCalls().size(), 3, 60000);
        QCOMPARE(udisksCalls().last(), QStringLiteral("power-off -b /dev/sdz"));
    }};

KORVALITE_TEST_MAIN(TestMiniKorCard)
#include "tst_card.moc"
