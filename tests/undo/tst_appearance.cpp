#include "core/log.h"
#include "document/document.h"
#include "surfaces/mask.h"
#include "surfaces/quad.h"
#include "tests/support/logcapture.h"
#include "tests/support/manualclock.h"
#include "tests/support/documentfixture.h"
#include "tests/support/testmain.h"
#include "undo/appearancecommands.h"

#include <QtWidgets/QUndoStack>

#include <functional>

namespace {

void insert(Document &document, int row, Surface *surface, const QString &name)
{
    insertSurface(document, surface, name, row);
}

// Quads q0..q2, then the mask m3.
void fill(Document &document)
{
    for (int row = 0; row < 3; ++row)
        insert(document, row, new Quad, QStringLiteral("q%1").arg(row));
    insert(document, 3, new Mask, QStringLiteral("m3"));
}

QStringList infoLines(const LogCapture &log)
{
    return log.texts(QLog::InfoMsg);
}

// Everything these commands change, surface by surface.
QStringList snapshot(const Document &document)
{
    QStringList rows;
    for (const Surface *surface : document.surfaces()) {
        const auto *mask = dynamic_cast<const Mask *>(surface);
        rows.append(QStringLiteral("%1 locked=%2 blend=%3 flip=%4 color=%5 inverted=%6")
                        .arg(surface->name())
                        .arg(surface->isLocked())
                        .arg(surface->blendMode())
                        .arg(surface->uvFlip())
                        .arg(surface->modulationColor().name(QColor::HexArgb))
                        .arg(mask && mask->isInverted()));
    }
    return rows;
}

typedef std::function<QUndoCommand *(Document *, const QVector<int> &, double)> ColorMaker;

ColorMaker colorMaker(const QString &kind)
{
    if (kind == QLatin1String("opacity"))
        return [](Document *d, const QVector<int> &rows, double v) { return new ChangeOpacityCommand(d, rows, v); };
    if (kind == QLatin1String("red"))
        return [](Document *d, const QVector<int> &rows, double v) { return new ChangeRedColorCommand(d, rows, v); };
    if (kind == QLatin1String("green"))
        return [](Document *d, const QVector<int> &rows, double v) { return new ChangeGreenColorCommand(d, rows, v); };
    return [](Document *d, const QVector<int> &rows, double v) { return new ChangeBlueColorCommand(d, rows, v); };
}

} // namespace

class TestAppearance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textsAndIds_data();
    void textsAndIds();
    void logLines_data();
    void logLines();

    void colorMergeWindow_data();
    void colorMergeWindow();
    void colorMergeSlides();
    void colorMergeNeedsSameRowsInSameOrder();
    void colorClassesNeverMerge();
    void mergedUndoRestoresEachRow();
    void otherCommandsNeverMerge();
    void oldValuesPerTarget();

    void undoWalk();
};

// --- Texts, ids, log lines ---------------------------------------------------------------------

void TestAppearance::textsAndIds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("id");
    QTest::newRow("blend") << "blend" << "Change Blending" << -1;
    QTest::newRow("invert mask") << "invert" << "Change Invert Mask" << -1;
    QTest::newRow("lock") << "lock" << "Lock Surface" << -1;
    QTest::newRow("unlock") << "unlock" << "Unlock Surface" << -1;
    QTest::newRow("name") << "name" << "Change Surface Name" << -1;
    QTest::newRow("opacity") << "opacity" << "Change Opacity" << 66630;
    QTest::newRow("red") << "red" << "Change Red" << 66631;
    QTest::newRow("green") << "green" << "Change Green" << 66633;
    QTest::newRow("blue") << "blue" << "Change Blue" << 66632;
    QTest::newRow("uv flip") << "flip" << "Change UV Flip" << -1;
}

void TestAppearance::textsAndIds()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(int, id);
    Document document;
    fill(document);
    std::unique_ptr<QUndoCommand> command;
    const QVector<int> rows{0, 1};
    if (kind == QLatin1String("blend"))
        command.reset(new ChangeBlendModeCommand(&document, rows, Surface::Add));
    else if (kind == QLatin1String("invert"))
        command.reset(new ChangeInvertMaskCommand(&document, {3}, true));
    else if (kind == QLatin1String("lock"))
        command.reset(new ChangeLockedCommand(&document, rows, true));
    else if (kind == QLatin1String("unlock"))
        command.reset(new ChangeLockedCommand(&document, rows, false));
    else if (kind == QLatin1String("name"))
        command.reset(new ChangeNameCommand(&document, 0, QStringLiteral("x")));
    else if (kind == QLatin1String("flip"))
        command.reset(new ChangeUvFlipCommand(&document, rows, Surface::FlipX));
    else
        command.reset(colorMaker(kind)(&document, rows, 0.5));
    QCOMPARE(command->text(), text);
    QCOMPARE(command->id(), id);
}

void TestAppearance::logLines_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("lines");
    const QString prefix = QStringLiteral("INFO: virtual void ");
    QTest::newRow("blend: rows on undo, rows and flags on redo")
        << "blend"
        << QStringList{prefix + "ChangeBlendModeCommand::redo() QVector(0, 2) QFlags(0x4)",
               prefix + "ChangeBlendModeCommand::undo() QVector(0, 2)"};
    QTest::newRow("invert mask") << "invert"
                                 << QStringList{prefix + "ChangeInvertMaskCommand::redo() QVector(3) true",
                                        prefix + "ChangeInvertMaskCommand::undo() QVector(3)"};
    QTest::newRow("lock") << "lock"
                          << QStringList{prefix + "ChangeLockedCommand::redo() QVector(0, 2) true",
                                 prefix + "ChangeLockedCommand::undo() QVector(0, 2)"};
    QTest::newRow("name: old and new names quoted")
        << "name"
        << QStringList{prefix + "ChangeNameCommand::redo() 2 \"renamed\"",
               prefix + "ChangeNameCommand::undo() 2 \"q2\""};
    QTest::newRow("opacity: old values on undo")
        << "opacity"
        << QStringList{prefix + "ChangeOpacityCommand::redo() QVector(0, 2) 0.25",
               prefix + "ChangeOpacityCommand::undo() QVector(0, 2) QVector(1, 0.2)"};
    QTest::newRow("green") << "green"
                           << QStringList{prefix + "ChangeGreenColorCommand::redo() QVector(0, 2) 0.25",
                                  prefix + "ChangeGreenColorCommand::undo() QVector(0, 2) QVector(1, 1)"};
    QTest::newRow("uv flip: old values, then flags")
        << "flip"
        << QStringList{prefix + "ChangeUvFlipCommand::redo() QVector(0, 2) QFlags(0x1|0x2)",
               prefix + "ChangeUvFlipCommand::undo() QVector(0, 2) QVector(0, 2)"};
}

void TestAppearance::logLines()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, lines);
    Document document;
    fill(document);
    document.surfaceAt(2)->setModulationColor(QColor(255, 255, 255, 51));
    document.surfaceAt(2)->setUvFlip(Surface::FlipY);
    const QVector<int> rows{0, 2};
    QUndoCommand *command = nullptr;
    if (kind == QLatin1String("blend"))
        command = new ChangeBlendModeCommand(&document, rows, Surface::Multiply);
    else if (kind == QLatin1String("invert"))
        command = new ChangeInvertMaskCommand(&document, {3}, true);
    else if (kind == QLatin1String("lock"))
        command = new ChangeLockedCommand(&document, rows, true);
    else if (kind == QLatin1String("name"))
        command = new ChangeNameCommand(&document, 2, QStringLiteral("renamed"));
    else if (kind == QLatin1String("flip"))
        command = new ChangeUvFlipCommand(&document, rows, Surface::Flips(Surface::FlipX | Surface::FlipY));
    else
        command = colorMaker(kind)(&document, rows, 0.25);

    LogCapture log;
    // The first redo, run by the push, writes its line too.
    document.pushCommand(command);
    document.undo();
    QCOMPARE(infoLines(log), lines);
}

// --- Merging ---------------------------------------------------------------------------------------

void TestAppearance::colorMergeWindow_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("gap");
    QTest::addColumn<int>("steps");
    for (const char *kind : {"opacity", "red", "green", "blue"}) {
        QTest::addRow("%s 200 ms apart merge", kind) << kind << 200 << 1;
        QTest::addRow("%s 201 ms apart do not", kind) << kind << 201 << 2;
    }
}

void TestAppearance::colorMergeWindow()
{
    QFETCH(QString, kind);
    QFETCH(int, gap);
    QFETCH(int, steps);
    ManualClock clock;
    Document document;
    fill(document);
    const ColorMaker make = colorMaker(kind);
    document.pushCommand(make(&document, {0, 1}, 0.5));
    clock.advanceMs(gap);
    document.pushCommand(make(&document, {0, 1}, 0.25));
    QCOMPARE(document.undoStack()->count(), steps);
    QCOMPARE(document.surfaceAt(1)->modulationColor(), kind == QLatin1String("opacity") ? QColor(255, 255, 255, 63)
            : kind == QLatin1String("red")                                             ? QColor(63, 255, 255)
            : kind == QLatin1String("green")                                           ? QColor(255, 63, 255)
                                                                                       : QColor(255, 255, 63));
    // One undo goes back to before the first change when they merged.
    document.undo();
    QCOMPARE(document.surfaceAt(1)->modulationColor() == QColor(Qt::white), steps == 1);
}

void TestAppearance::colorMergeSlides()
{
    // A slider dragged for three seconds, a value every 50 ms, is one step.
    ManualClock clock;
    Document document;
    fill(document);
    for (int step = 1; step <= 60; ++step) {
        document.pushCommand(new ChangeRedColorCommand(&document, {0}, 1.0 - step / 100.0));
        clock.advanceMs(50);
    }
    QCOMPARE(document.undoStack()->count(), 1);
    const auto *merged = static_cast<const ChangeRedColorCommand *>(document.undoCommand(0));
    QCOMPARE(merged->oldValues(), QVector<double>{1.0});
    QCOMPARE(merged->newValue(), 0.4);
}

void TestAppearance::colorMergeNeedsSameRowsInSameOrder()
{
    ManualClock clock;
    Document document;
    fill(document);
    document.pushCommand(new ChangeGreenColorCommand(&document, {2, 0}, 0.5));
    clock.advanceMs(100);
    document.pushCommand(new ChangeGreenColorCommand(&document, {0, 2}, 0.5));
    clock.advanceMs(100);
    document.pushCommand(new ChangeGreenColorCommand(&document, {0}, 0.5));
    QCOMPARE(document.undoStack()->count(), 3);
}

void TestAppearance::colorClassesNeverMerge()
{
    // Opacity, red, opacity 150 ms apart: the red change breaks the chain.
    ManualClock clock;
    Document document;
    fill(document);
    document.pushCommand(new ChangeOpacityCommand(&document, {0, 1}, 0.5));
    clock.advanceMs(150);
    document.pushCommand(new ChangeRedColorCommand(&document, {0, 1}, 0.5));
    clock.advanceMs(150);
    document.pushCommand(new ChangeOpacityCommand(&document, {0, 1}, 0.25));
    QCOMPARE(document.undoStack()->count(), 3);
}

void TestAppearance::mergedUndoRestoresEachRow()
{
    ManualClock clock;
    Document document;
    fill(document);
    document.surfaceAt(0)->setModulationColor(QColor(10, 20, 30, 40));
    document.surfaceAt(1)->setModulationColor(QColor(50, 60, 70, 80));
    const QStringList before = snapshot(document);
    document.pushCommand(new ChangeBlueColorCommand(&document, {0, 1}, 0.5));
    clock.advanceMs(150);
    document.pushCommand(new ChangeBlueColorCommand(&document, {0, 1}, 1.0));
    QCOMPARE(document.undoStack()->count(), 1);
    QCOMPARE(document.surfaceAt(0)->modulationColor(), QColor(10, 20, 255, 40));
    document.undo();
    QCOMPARE(snapshot(document), before);
}

void TestAppearance::otherCommandsNeverMerge()
{
    ManualClock clock;
    Document document;
    fill(document);
    document.pushCommand(new ChangeBlendModeCommand(&document, {0}, Surface::Add));
    document.pushCommand(new ChangeBlendModeCommand(&document, {0}, Surface::Multiply));
    document.pushCommand(new ChangeLockedCommand(&document, {0}, true));
    document.pushCommand(new ChangeLockedCommand(&document, {0}, false));
    document.pushCommand(new ChangeUvFlipCommand(&document, {0}, Surface::FlipX));
    document.pushCommand(new ChangeUvFlipCommand(&document, {0}, Surface::FlipY));
    document.pushCommand(new ChangeNameCommand(&document, 0, QStringLiteral("a")));
    document.pushCommand(new ChangeNameCommand(&document, 0, QStringLiteral("b")));
    document.pushCommand(new ChangeInvertMaskCommand(&document, {3}, true));
    document.pushCommand(new ChangeInvertMaskCommand(&document, {3}, false));
    QCOMPARE(document.undoStack()->count(), 10);
}

void TestAppearance::oldValuesPerTarget()
{
    // A row given twice is recorded twice; undo runs in list order, so the
    // later entry wins, as it does on redo.
    Document document;
    fill(document);
    document.surfaceAt(1)->setLocked(true);
    auto *command = new ChangeLockedCommand(&document, {1, 0, 1}, false);
    QCOMPARE(command->oldValues(), (QVector<bool>{true, false, true}));
    document.pushCommand(command);
    QVERIFY(!document.surfaceAt(1)->isLocked());
    document.undo();
    QVERIFY(document.surfaceAt(1)->isLocked());
    QVERIFY(!document.surfaceAt(0)->isLocked());
}

// --- A walk through the history -----------------------------------------------------------------

void TestAppearance::undoWalk()
{
    ManualClock clock;
    Document document;
    fill(document);
    document.surfaceAt(1)->setLocked(true);

    const QVector<std::function<QUndoCommand *()>> edits{
        [&] { return new ChangeLockedCommand(&document, {0, 1, 2}, true); },
        [&] { return new ChangeNameCommand(&document, 1, QStringLiteral("renamed")); },
        [&] { return new ChangeBlendModeCommand(&document, {2, 0}, Surface::Subtract); },
        [&] { return new ChangeUvFlipCommand(&document, {1}, Surface::FlipY); },
        [&] { return new ChangeOpacityCommand(&document, {0, 1}, 0.5); },
        [&] { return new ChangeRedColorCommand(&document, {1, 2}, 0.2); },
        [&] { return new ChangeGreenColorCommand(&document, {2}, 0.0); },
        [&] { return new ChangeBlueColorCommand(&document, {0}, 0.75); },
        [&] { return new ChangeInvertMaskCommand(&document, {3}, true); },
        [&] { return new ChangeLockedCommand(&document, {1, 2}, false); },
    };

    QVector<QStringList> states{snapshot(document)};
    for (const auto &edit : edits) {
        // Far enough apart that nothing merges.
        clock.advanceMs(1000);
        document.pushCommand(edit());
        QVERIFY(snapshot(document) != states.last());
        states.append(snapshot(document));
    }
    QCOMPARE(document.undoStack()->count(), edits.size());

    for (int step = edits.size() - 1; step >= 0; --step) {
        document.undo();
        QCOMPARE(snapshot(document), states.at(step));
    }
    for (int step = 1; step <= edits.size(); ++step) {
        document.undoStack()->redo();
        QCOMPARE(snapshot(document), states.at(step));
    }
}

KORVALITE_TEST_MAIN(TestAppearance)
#include "tst_appearance.moc"
