#include "undo/outputcommands.h"

#include "core/log.h"
#include "core/relinking.h"
#include "document/document.h"
#include "document/outputmodel.h"
#include "outputs/output.h"
#include "tests/outputs/fakedisplays.h"
#include "tests/support/logcapture.h"
#include "tests/support/manualclock.h"
#include "tests/support/testmain.h"

#include <QtCore/QItemSelectionModel>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QUndoStack>

#include <algorithm>
#include <memory>

namespace {

void fill(OutputModel *model, const QStringList &names)
{
    for (const QString &name : names)
        model->insertOutput(model->rowCount(), new Output(name));
}

// Every output's persistent and shown state, one line each.
QStringList snapshot(const OutputModel &model)
{
    QStringList lines;
    for (const Output *o : model.outputs()) {
        lines.append(QStringLiteral("%1 pos(%2,%3) rot %4 scale %5 size(%6x%7) flip(%8,%9) bg[%10] mask[%11] "
                                    "opacity %12/%13 lock %14 active %15")
                         .arg(o->name())
                         .arg(o->position().x(), 0, 'g', 12)
                         .arg(o->position().y(), 0, 'g', 12)
                         .arg(o->rotation())
                         .arg(o->scale(), 0, 'g', 12)
                         .arg(o->stageSize().width(), 0, 'g', 12)
                         .arg(o->stageSize().height(), 0, 'g', 12)
                         .arg(o->flip().width())
                         .arg(o->flip().height())
                         .arg(o->backgroundFileName(), o->maskFileName())
                         .arg(o->backgroundOpacity())
                         .arg(o->maskOpacity())
                         .arg(o->preserveRatio())
                         .arg(o->isActive()));
    }
    return lines;
}

QStringList infoLines(const LogCapture &log)
{
    return log.texts(QLog::InfoMsg);
}

QVector<int> selectedRows(const OutputModel &model)
{
    QVector<int> rows;
    for (const QModelIndex &index : model.selectionModel()->selectedRows(0))
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

bool near(const QPointF &a, const QPointF &b)
{
    return qAbs(a.x() - b.x()) < 1e-6 && qAbs(a.y() - b.y()) < 1e-6;
}

} // namespace

class TestOutputCommands : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeDisplays> m_displays;
    std::unique_ptr<Document> m_document;
    QTemporaryDir m_dir;

    OutputModel *model() const { return m_document->outputModel(); }
    QUndoStack *stack() const { return m_document->undoStack(); }

    QString picture(const QString &name)
    {
        const QString path = m_dir.path() + QLatin1Char('/') + name;
        QImage(16, 8, QImage::Format_RGB32).save(path);
        return path;
    }

    // Counts how often the output is destroyed.
    void countDeletion(Output *output, int *count)
    {
        connect(output, &QObject::destroyed, this, [count] { ++*count; });
    }

private Q_SLOTS:
    void init()
    {
        m_displays.reset(new FakeDisplays);
        m_displays->add(QRect(0, 0, 1920, 1080), QStringLiteral("Main"), true);
        m_document.reset(new Document);
        DocumentResourcesRelinkingHandler::instance()->setProjectFolders(QDir(m_dir.path()), QDir(m_dir.path()));
    }

    void cleanup()
    {
        m_document.reset();
        m_displays.reset();
    }

    // --- Merging -------------------------------------------------------------------------

    void scaleDragIsOneStep()
    {
        ManualClock clock;
        fill(model(), {"A"});
        for (int i = 1; i <= 60; ++i) {
            model()->changeOutputScale(0, 1.0 + i * 0.01);
            clock.advanceMs(50);
        }
        QCOMPARE(stack()->count(), 1);
        QCOMPARE(stack()->text(0), QString("Scale Output"));
        QCOMPARE(model()->output(0)->scale(), 1.6);
        stack()->undo();
        QCOMPARE(model()->output(0)->scale(), 1.0);
        stack()->redo();
        QCOMPARE(model()->output(0)->scale(), 1.6);
    }

    void sizeEditsMergeWithinTheWindow_data()
    {
        QTest::addColumn<int>("edits");
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<int>("steps");
        QTest::newRow("60 edits 50 ms apart") << 60 << 50 << 1;
        QTest::newRow("2 edits 200 ms apart") << 2 << 200 << 1;
        QTest::newRow("2 edits 201 ms apart") << 2 << 201 << 2;
    }

    void sizeEditsMergeWithinTheWindow()
    {
        QFETCH(int, edits);
        QFETCH(int, gapMs);
        QFETCH(int, steps);
        ManualClock clock;
        fill(model(), {"A", "B"});
        Output *output = model()->output(0);
        output->setPosition(QPointF(0.25, 0.5));
        const QPointF corner = output->stageTopLeft();
        const QStringList start = snapshot(*model());

        for (int i = 1; i <= edits; ++i) {
            model()->changeOutputStageWidth(0, 1.0f + float(i) * 0.125f);
            clock.advanceMs(gapMs);
        }
        QCOMPARE(stack()->count(), steps);
        QCOMPARE(stack()->text(0), QString("Change Output Width"));
        QCOMPARE(output->scaledWidth(), 1.0f + float(edits) * 0.125f);
        QVERIFY(near(output->stageTopLeft(), corner));

        // Another output's width is a step of its own however close.
        model()->changeOutputStageWidth(1, 3.0f);
        QCOMPARE(stack()->count(), steps + 1);
        // So is a height edit, which keeps the centre.
        model()->changeOutputStageHeight(0, 2.0f);
        QCOMPARE(stack()->count(), steps + 2);
        QCOMPARE(output->position(), QPointF(0.25 + (output->scaledWidth() - 1.0) / 2, 0.5));

        while (stack()->canUndo())
            stack()->undo();
        QCOMPARE(snapshot(*model()), start);
    }

    void oneChangeOfThreeSelectedOutputsIsOneStep()
    {
        ManualClock clock;
        fill(model(), {"A", "B", "C"});
        model()->output(0)->setBackgroundOpacity(0.2);
        model()->output(1)->setBackgroundOpacity(0.4);
        model()->output(2)->setBackgroundOpacity(0.6);
        for (int row : {0, 1, 2})
            model()->selectionModel()->select(model()->index(row), QItemSelectionModel::Select);
        model()->setSelectedOutputsBackgroundOpacity(0.9);
        clock.advanceMs(100);
        model()->setSelectedOutputsBackgroundOpacity(1.0);
        QCOMPARE(stack()->count(), 1);
        QCOMPARE(stack()->text(0), QString("Change Projector Background Opacity"));
        stack()->undo();
        QCOMPARE(model()->output(0)->backgroundOpacity(), 0.2);
        QCOMPARE(model()->output(1)->backgroundOpacity(), 0.4);
        QCOMPARE(model()->output(2)->backgroundOpacity(), 0.6);
        stack()->redo();
        QCOMPARE(model()->output(1)->backgroundOpacity(), 1.0);
    }

    void differentKindsNeverMerge()
    {
        ManualClock clock;
        fill(model(), {"A"});
        model()->changeOutputRotation(0, 10.0);
        clock.advanceMs(10);
        model()->changeOutputScale(0, 2.0);
        clock.advanceMs(10);
        model()->changeOutputPosition(0, QPointF(0.5, 0.5));
        clock.advanceMs(10);
        model()->changeOutputMaskOpacity(0, 0.5);
        QCOMPARE(stack()->count(), 4);
        QCOMPARE(stack()->text(2), QString("Move Output"));
        QCOMPARE(stack()->text(3), QString("Change Projector Mask Opacity"));
        QCOMPARE(model()->changeCounter(), 0);
    }

    void ratioLockThenUnlockIsOneLockedStep()
    {
        ManualClock clock;
        fill(model(), {"A"});
        QSignalSpy changed(model(), &QAbstractItemModel::dataChanged);
        model()->changeOutputPreserveRatio(0, true);
        clock.advanceMs(150);
        model()->changeOutputPreserveRatio(0, false);
        QCOMPARE(stack()->count(), 1);
        QCOMPARE(stack()->text(0), QString("Output Ratio Locked"));
        QCOMPARE(changed.count(), 2);
        stack()->undo();
        QVERIFY(!model()->output(0)->preserveRatio());
        stack()->redo();
        QVERIFY(!model()->output(0)->preserveRatio());
        QCOMPARE(changed.count(), 4);
    }

    void valueCommandsAnnounceTheirRows()
    {
        fill(model(), {"A", "B"});
        QSignalSpy rotation(model(), &OutputModel::rotationChanged);
        QSignalSpy changed(model(), &QAbstractItemModel::dataChanged);
        model()->changeOutputRotation(1, 45.0);
        QCOMPARE(rotation.count(), 1);
        QCOMPARE(rotation.at(0).at(0).toInt(), 1);
        QCOMPARE(changed.count(), 0);
        stack()->undo();
        QCOMPARE(rotation.count(), 2);
        QCOMPARE(model()->output(1)->rotation(), 0.0);
    }

    // --- Ownership ----------------------------------------------------------------------

    void addedOutputIsDeletedOnceWhenItsUndoneStepGoes()
    {
        int deleted = 0;
        Output *output = model()->createOutput();
        countDeletion(output, &deleted);
        auto *add = new AddOutputCommand(m_document.get(), output);
        m_document->pushCommand(add);
        QCOMPARE(model()->rowCount(), 1);
        QVERIFY(output->isActive());
        QVERIFY(!add->ownsOutput());

        stack()->undo();
        QCOMPARE(model()->rowCount(), 0);
        QVERIFY(!output->isActive());
        QVERIFY(add->ownsOutput());
        QCOMPARE(deleted, 0);

        // A new step drops the undone one, and the output with it.
        model()->insertOutput(0, new Output("other"));
        model()->changeOutputName(0, "renamed");
        QCOMPARE(deleted, 1);
        stack()->clear();
        m_document.reset();
        m_displays.reset();
        QCOMPARE(deleted, 1);
    }

    void addedOutputInTheModelBelongsToTheModel()
    {
        int deleted = 0;
        Output *output = model()->createOutput();
        countDeletion(output, &deleted);
        m_document->pushCommand(new AddOutputCommand(m_document.get(), output));
        stack()->undo();
        stack()->redo();
        stack()->clear();
        QCOMPARE(deleted, 0);
        QCOMPARE(model()->output(0), output);
        model()->clear();
        QCOMPARE(deleted, 1);
    }

    void removedOutputsAreDeletedOnce_data()
    {
        QTest::addColumn<bool>("undone");
        QTest::newRow("removed when the history goes") << false;
        QTest::newRow("back in the model when the history goes") << true;
    }

    void removedOutputsAreDeletedOnce()
    {
        QFETCH(bool, undone);
        fill(model(), {"A", "B", "C"});
        int deleted = 0;
        for (Output *output : model()->outputs())
            countDeletion(output, &deleted);
        model()->removeOutputs({2, 0});
        model()->removeOutputAt(0);
        QCOMPARE(model()->rowCount(), 0);
        if (undone) {
            stack()->undo();
            stack()->undo();
            QCOMPARE(model()->rowCount(), 3);
        }
        stack()->clear();
        QCOMPARE(deleted, undone ? 0 : 3);
        m_document.reset();
        QCOMPARE(deleted, 3);
    }

    // --- Structure ---------------------------------------------------------------------

    void removingRowsGivenInAnyOrder()
    {
        fill(model(), {"A", "B", "C", "D"});
        QSignalSpy removals(model(), &QAbstractItemModel::rowsAboutToBeRemoved);
        auto *command = new RemoveOutputsCommand(model(), {2, 0, 1, 2, 7});
        QCOMPARE(command->rows(), (QVector<int>{0, 1, 2}));
        m_document->pushCommand(command);
        QVector<int> removed;
        for (const QList<QVariant> &removal : removals)
            removed.append(removal.at(1).toInt());
        QCOMPARE(removed, (QVector<int>{2, 1, 0}));
        QCOMPARE(model()->output(0)->name(), QString("D"));
        stack()->undo();
        QCOMPARE(snapshot(*model()).size(), 4);
        QCOMPARE(model()->output(0)->name(), QString("A"));
        QCOMPARE(model()->output(2)->name(), QString("C"));
    }

    void undoingARemovalSelectsInTheOutputsMode_data()
    {
        QTest::addColumn<bool>("outputsMode");
        QTest::addColumn<bool>("several");
        QTest::newRow("several, outputs mode") << true << true;
        QTest::newRow("one, outputs mode") << true << false;
        QTest::newRow("several, surfaces mode") << false << true;
    }

    void undoingARemovalSelectsInTheOutputsMode()
    {
        QFETCH(bool, outputsMode);
        QFETCH(bool, several);
        fill(model(), {"A", "B", "C"});
        if (outputsMode)
            m_document->_setSelectionMode(Document::OutputsSelectionMode);
        model()->selectionModel()->select(model()->index(1), QItemSelectionModel::Select);
        if (several)
            model()->removeOutputs({0, 2});
        else
            model()->removeOutputAt(2);
        model()->selectionModel()->clearSelection();
        stack()->undo();
        if (!outputsMode)
            QCOMPARE(selectedRows(*model()), QVector<int>());
        else if (several)
            QCOMPARE(selectedRows(*model()), (QVector<int>{0, 2}));
        else
            QCOMPARE(model()->selectionModel()->currentIndex().row(), 2);
    }

    void removalTakesTheDisplayAndUndoFindsOne()
    {
        m_displays->add(QRect(1920, 0, 1280, 800), QStringLiteral("Beamer"));
        model()->deviceModel().updateOutputDevices();
        m_document->pushCommand(new AddOutputCommand(m_document.get(), model()->createOutput()));
        Output *output = model()->output(0);
        OutputScreen *beamer = output->screen();
        QVERIFY(beamer);
        QCOMPARE(beamer->type(), int(OutputScreen::OtherDisplay));

        model()->removeOutputAt(0);
        QVERIFY(!output->screen());
        QVERIFY(beamer->isFree());
        QVERIFY(!output->isActive());

        stack()->undo();
        QCOMPARE(output->screen(), beamer);
        QVERIFY(output->isActive());
    }

    void aDisabledOutputComesBackDisabled()
    {
        fill(model(), {"A", "B"});
        model()->output(0)->setActive(true);
        model()->removeOutputs({0, 1});
        stack()->undo();
        QVERIFY(model()->output(0)->isActive());
        QVERIFY(!model()->output(1)->isActive());
    }

    void reorderPermutations()
    {
        fill(model(), {"A", "B", "C", "D"});
        ChangeOutputOrderCommand moveTwo(model(), {2, 0}, 4);
        QCOMPARE(moveTwo.order(), (QVector<int>{1, 3, 0, 2}));
        QCOMPARE(moveTwo.inverseOrder(), (QVector<int>{2, 0, 3, 1}));
        ChangeOutputOrderCommand moveLast(model(), {3}, 0);
        QCOMPARE(moveLast.order(), (QVector<int>{3, 0, 1, 2}));

        // A command made for another number of outputs moves nothing.
        model()->insertOutput(4, new Output("E"));
        moveTwo.redo();
        QCOMPARE(model()->output(0)->name(), QString("A"));
    }

    // --- The history as a whole ------------------------------------------------------------

    void undoWalk()
    {
        ManualClock clock;
        const QString back = picture("back.png");
        const QString mask = picture("mask.png");
        fill(model(), {"A", "B"});
        model()->output(1)->setMask(mask);
        model()->output(1)->setMaskPreserveRatio(false);

        QList<QStringList> states{snapshot(*model())};
        QStringList texts;
        auto step = [&](const std::function<void()> &edit) {
            edit();
            clock.advanceMs(1000);
            states.append(snapshot(*model()));
            texts.append(stack()->text(stack()->count() - 1));
        };
        step([&] { m_document->pushCommand(new AddOutputCommand(m_document.get(), model()->createOutput())); });
        step([&] { model()->changeOutputName(0, "Left"); });
        step([&] { model()->changeOutputStageWidth(0, 2.5f); });
        step([&] { model()->changeOutputStageHeight(1, 0.5f); });
        step([&] { model()->changeOutputStageSize(2, 3.0, 1.5); });
        step([&] { model()->changeOutputFlip(1, false, true); });
        step([&] { model()->changeOutputPosition(0, QPointF(-0.5, 0.25)); });
        step([&] { model()->changeOutputRotation(2, 30.0); });
        step([&] { model()->changeOutputBackground(1, back, true); });
        step([&] { model()->changeOutputMask(1, QString(), true); });
        step([&] { model()->changeOutputEnabled(1, true); });
        step([&] { model()->changeOutputPreserveRatio(0, true); });
        step([&] {
            const std::unique_ptr<QMimeData> data(model()->mimeData({model()->index(0)}));
            QVERIFY(model()->dropMimeData(data.get(), Qt::MoveAction, 3, 0, QModelIndex()));
        });
        step([&] { model()->removeOutputs({1}); });
        QCOMPARE(texts,
            (QStringList{"Add Output", "Change Output Name", "Change Output Width", "Change Output Height",
                "Change Output Size", "Change Output Flip", "Move Output", "Rotate Output",
                "Change Output Background", "Clear Output Projector Mask", "Enable Output", "Output Ratio Locked",
                "Change Output Order", "Remove Outputs"}));
        QCOMPARE(stack()->count(), texts.size());
        for (int i = 1; i < states.size(); ++i)
            QVERIFY2(states.at(i) != states.at(i - 1), qPrintable(texts.at(i - 1)));

        for (int i = states.size() - 2; i >= 0; --i) {
            stack()->undo();
            QCOMPARE(snapshot(*model()), states.at(i));
        }
        // The mask's own flag came back with the mask.
        QVERIFY(!model()->output(1)->maskPreserveRatio());
        for (int i = 1; i < states.size(); ++i) {
            stack()->redo();
            QCOMPARE(snapshot(*model()), states.at(i));
        }
    }

    void sizeSignalCarriesBothSizes()
    {
        fill(model(), {"A"});
        QSignalSpy sizes(model(), &OutputModel::normalizedSizeChanged);
        model()->changeOutputStageSize(0, 2.0, 3.0);
        stack()->undo();
        QCOMPARE(sizes.count(), 2);
        QCOMPARE(sizes.at(0).at(1).toSizeF(), QSizeF(1, 1));
        QCOMPARE(sizes.at(0).at(2).toSizeF(), QSizeF(2, 3));
        QCOMPARE(sizes.at(1).at(1).toSizeF(), QSizeF(2, 3));
        QCOMPARE(sizes.at(1).at(2).toSizeF(), QSizeF(1, 1));
    }

    void everyRunWritesOneInfoLine()
    {
        fill(model(), {"A", "B"});
        LogCapture log;
        model()->changeOutputName(1, "Right");
        stack()->undo();
        model()->changeOutputScale(0, 2.0);
        stack()->undo();
        const QStringList lines = infoLines(log);
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.at(0), QString("INFO: virtual void ChangeOutputNameCommand::redo() 1 \"Right\""));
        QCOMPARE(lines.at(1), QString("INFO: virtual void ChangeOutputNameCommand::undo() 1 \"B\""));
        QVERIFY2(lines.at(2).startsWith("INFO: virtual void ChangeValueCommand<OutputModel, double, Output>::redo()"),
            qPrintable(lines.at(2)));
    }

    void stepsOnRowsThatAreGoneAreSkipped()
    {
        fill(model(), {"A", "B"});
        model()->changeOutputName(1, "Right");
        model()->changeOutputScale(1, 2.0);
        // Taken out behind the history's back.
        std::unique_ptr<Output> gone(model()->takeOutput(1));
        LogCapture log;
        stack()->undo();
        stack()->undo();
        QCOMPARE(model()->rowCount(), 1);
        QCOMPARE(model()->output(0)->name(), QString("A"));
        QCOMPARE(gone->name(), QString("Right"));
    }

    // --- The document's output ratio and new outputs ---------------------------------------

    void outputRatioChangeIsOneStep()
    {
        QSignalSpy changed(m_document.get(), &Document::outputRatioChanged);
        LogCapture log;
        m_document->setOutputRatio(16, 9);
        QCOMPARE(stack()->count(), 1);
        QCOMPARE(stack()->text(0), QString("Change Output Ratio"));
        QCOMPARE(m_document->outputRatioNumerator(), 16);
        QCOMPARE(m_document->outputRatioDenominator(), 9);
        QCOMPARE(changed.count(), 1);

        stack()->undo();
        QCOMPARE(m_document->outputRatioNumerator(), 1024);
        QCOMPARE(m_document->outputRatioDenominator(), 768);
        QCOMPARE(changed.count(), 2);
        stack()->redo();
        QCOMPARE(m_document->outputRatio(), 16.0 / 9.0);
        QCOMPARE(changed.count(), 3);

        QCOMPARE(infoLines(log),
            (QStringList{"INFO: virtual void ChangeOutputRatioCommand::redo() 16 9",
                "INFO: virtual void ChangeOutputRatioCommand::undo() 1024 768",
                "INFO: virtual void ChangeOutputRatioCommand::redo() 16 9"}));
    }

    void outputRatioPushesNothingForTheHeldRatio_data()
    {
        QTest::addColumn<int>("numerator");
        QTest::addColumn<int>("denominator");
        QTest::addColumn<int>("steps");
        QTest::newRow("both held") << 1024 << 768 << 0;
        QTest::newRow("same ratio, other numbers") << 4 << 3 << 1;
        QTest::newRow("only the denominator differs") << 1024 << 576 << 1;
    }

    void outputRatioPushesNothingForTheHeldRatio()
    {
        QFETCH(int, numerator);
        QFETCH(int, denominator);
        QFETCH(int, steps);
        QSignalSpy changed(m_document.get(), &Document::outputRatioChanged);
        m_document->setOutputRatio(numerator, denominator);
        QCOMPARE(stack()->count(), steps);
        QCOMPARE(changed.count(), steps);
    }

    void outputRatioOfAZeroDenominatorIsOne()
    {
        m_document->setOutputRatio(5, 0);
        QCOMPARE(m_document->outputRatio(), 1.0);
        stack()->undo();
        QCOMPARE(m_document->outputRatio(), 1024.0 / 768.0);
    }

    // The ratio command shares its id with the stage size command; neither
    // two ratio changes nor a ratio change after a stage size change merge,
    // however close.
    void outputRatioChangesNeverMerge()
    {
        ManualClock clock;
        m_document->setOutputRatio(16, 9);
        m_document->setOutputRatio(4, 3);
        clock.advanceMs(200);
        m_document->setStageSize(1920, 1080);
        m_document->setOutputRatio(16, 10);
        QCOMPARE(stack()->count(), 4);
        QCOMPARE(stack()->command(2)->id(), stack()->command(3)->id());
        QCOMPARE(stack()->text(3), QString("Change Output Ratio"));
        stack()->undo();
        QCOMPARE(m_document->outputRatioNumerator(), 4);
        QCOMPARE(m_document->outputRatioDenominator(), 3);
        QCOMPARE(m_document->stageSize(), QSize(1920, 1080));
        stack()->undo();
        stack()->undo();
        QCOMPARE(m_document->outputRatioNumerator(), 16);
        QCOMPARE(m_document->outputRatioDenominator(), 9);
    }

    void newOutputCoversTheStage_data()
    {
        QTest::addColumn<QSize>("stage");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QPointF>("position");
        QTest::newRow("default stage") << QSize(1024, 768) << QSizeF(1024.0 / 300, 2.56)
                                       << QPointF(224.0 / 600, -0.28);
        // The centre is taken on whole pixels: (400, 300), the reference centre.
        QTest::newRow("odd width") << QSize(801, 600) << QSizeF(2.67, 2.0) << QPointF(0.0, 0.0);
        QTest::newRow("reference scene") << QSize(800, 600) << QSizeF(800.0 / 300, 2.0) << QPointF(0.0, 0.0);
    }

    void newOutputCoversTheStage()
    {
        QFETCH(QSize, stage);
        QFETCH(QSizeF, size);
        QFETCH(QPointF, position);
        m_document->_setStageSize(stage.width(), stage.height());
        for (int i = 0; i < 2; ++i) {
            m_document->addOutput();
            const Output *output = model()->output(i);
            QVERIFY(output);
            QVERIFY2(qAbs(output->stageSize().width() - size.width()) < 1e-6, qPrintable(output->name()));
            QVERIFY2(qAbs(output->stageSize().height() - size.height()) < 1e-6, qPrintable(output->name()));
            QCOMPARE(output->scale(), 1.0);
            QVERIFY2(near(output->position(), position), qPrintable(output->name()));
            QVERIFY(output->isActive());
        }
        QCOMPARE(model()->output(0)->name(), QString("Main Projector"));
        QCOMPARE(model()->output(1)->name(), QString("Projector %1").arg(model()->projectorCounter()));
    }

    void addingAnOutputIsOneUndoableStep()
    {
        m_document->addOutput();
        QCOMPARE(stack()->count(), 1);
        QCOMPARE(stack()->text(0), QString("Add Output"));
        Output *output = model()->output(0);
        int deleted = 0;
        countDeletion(output, &deleted);
        const QStringList added = snapshot(*model());

        stack()->undo();
        QCOMPARE(model()->rowCount(), 0);
        QVERIFY(!output->isActive());
        stack()->redo();
        QCOMPARE(model()->output(0), output);
        QCOMPARE(snapshot(*model()), added);

        // Undone and then dropped by a new step: the output goes with it.
        stack()->undo();
        m_document->setOutputRatio(16, 9);
        QCOMPARE(deleted, 1);
    }

    void addedOutputBecomesCurrentInTheOutputsMode()
    {
        m_document->_setSelectionMode(Document::OutputsSelectionMode);
        m_document->addOutput();
        m_document->addOutput();
        QCOMPARE(selectedRows(*model()), QVector<int>{1});
    }

    void removingOutputsWithoutCalibratedSurfacesIsOnlyTheRemoval()
    {
        fill(model(), {"A", "B", "C"});
        model()->selectionModel()->select(model()->index(0), QItemSelectionModel::Select);
        model()->selectionModel()->select(model()->index(2), QItemSelectionModel::Select);
        m_document->removeSelectedOutputs();
        QCOMPARE(stack()->count(), 1);
        QCOMPARE(stack()->text(0), QString("Remove Outputs"));
        QCOMPARE(stack()->command(0)->childCount(), 1);
        QCOMPARE(model()->rowCount(), 1);
        QCOMPARE(model()->output(0)->name(), QString("B"));

        // Without a selection nothing is pushed.
        model()->selectionModel()->clearSelection();
        m_document->removeSelectedOutputs();
        QCOMPARE(stack()->count(), 1);
    }

    void resettingTheSurfacesOfAMissingOutputPushesNothing()
    {
        fill(model(), {"A"});
        LogCapture log;
        m_document->resetSurfaces3DUsingOutput(3);
        m_document->updateSurface3DOutputRelations(3);
        m_document->updateSurface3DOutputRelations(0, QSizeF(2, 1.5), QSizeF(4, 3));
        QCOMPARE(stack()->count(), 0);
        QCOMPARE(m_document->openMacroCount(), 0);
    }
};

KORVALITE_TEST_MAIN(TestOutputCommands)
#include "tst_outputs.moc"
