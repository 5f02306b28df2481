/*
 * Drives the search box with key and mouse events and checks two things: the clear button that
 * comes and goes with the text, and the picture at the right end of an empty box. Each test builds
 * and shows its own box, so neither relies on state left by the other.
 */
#include "ui/control/qsearchbox.h"

#include "tests/support/testmain.h"

#include <QtWidgets/QToolButton>

class TestSearchBox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void clearButtonFollowsText()
    {
        QSearchBox box;
        box.resize(200, 22);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QCOMPARE(box.placeholderText(), QStringLiteral("Type text to search here"));
        QVERIFY(!box.clearButton());

        QTest::keyClick(&box, Qt::Key_A);
        // The button is null until text is first typed. After that the same object is hidden and
        // shown again, so this pointer serves for the rest of the test.
        QToolButton *button = box.clearButton();
        QVERIFY(button);
        QVERIFY(button->isVisible());
        // The left edge is the width less 20: 200 gives 180, and 260 below gives 240.
        QCOMPARE(button->geometry(), QRect(180, 2, 16, 15));

        box.resize(260, 22);
        QCOMPARE(button->geometry(), QRect(240, 2, 16, 15));

        QTest::keyClick(&box, Qt::Key_Backspace);
        QVERIFY(!button->isVisible());
        QCOMPARE(box.clearButton(), button);

        box.setText(QStringLiteral("quad"));
        QVERIFY(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(box.text().isEmpty());
        QVERIFY(!button->isVisible());
    }

    void magnifierWhileEmpty()
    {
        // The magnifier is a picture drawn for the program: a dark disc, so
        // the empty box's right end is darker than its middle.
        QVERIFY(QFile::exists(QStringLiteral(":reveal.png")));
        QCOMPARE(QImage(QStringLiteral(":reveal.png")).size(), QSize(16, 15));
        QSearchBox box;
        box.resize(200, 22);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        const QImage empty = box.grab().toImage();
        // Pixel (187, 9) is the middle of the 16 by 15 area that the clear button takes once there
        // is text.
        QVERIFY(qGray(empty.pixel(200 - 13, 9)) < qGray(empty.pixel(100, 20)) - 40);
        QString folder = qEnvironmentVariable("KORVALITE_TEST_ARTIFACTS");
        if (folder.isEmpty())
            folder = QDir::tempPath() + QStringLiteral("/korvalite-test-images");
        QDir().mkpath(folder);
        empty.save(folder + QStringLiteral("/searchbox-empty.png"));
    }
};

KORVALITE_TEST_MAIN(TestSearchBox)
#include "tst_searchbox.moc"
