#include "app/application.h"
#include "core/cfvalue.h"
#include "control/controllers/presetcontroller.h"
#include "control/controllers/presetmodel.h"
#include "control/controllers/surfacecontroller.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingeditionmode.h"
#include "control/mapping/mappingmanager.h"
#include "control/mapping/mappingsettings.h"
#include "control/mapping/mappingtable.h"
#include "document/document.h"
#include "fixtures/fixture.h"
#include "surfaces/quad.h"
#include "surfaces/triangle.h"
#include "tests/support/documentfixture.h"
#include "tests/support/programstyle.h"
#include "tests/support/testmain.h"
#include "ui/control/qmappabletoolbutton.h"
#include "ui/presets/presetlistview.h"
#include "ui/presets/presetwidget.h"

#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QUndoStack>

#include <memory>

namespace {

void saveScreenshot(QWidget *widget, const QString &name)
{
    QString folder = QString::fromLocal8Bit(qgetenv("KORVALITE_TEST_ARTIFACTS"));
    if (folder.isEmpty())
        folder = QDir::tempPath() + QStringLiteral("/korvalite-test-images");
    QDir().mkpath(folder);
    QVERIFY(widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
}

void setLearnMode(int mode)
{
    MappingEditionModeVariable::instance()->mode = mode;
    MappingEditionModeVariable::instance()->notify();
}

// Saves the project into a new file of the folder and gives its bytes
// (empty when it could not be saved or read back).
class ProjectBytes
{
public:
    explicit ProjectBytes(Document &document) : m_document(document) {}
    bool isValid() const { return m_dir.isValid(); }
    QByteArray operator()()
    {
        const QString path = m_dir.filePath(QStringLiteral("%1.kor").arg(++m_saves));
        QFile file(path);
        return m_document.saveProject(path) && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    Document &m_document;
    QTemporaryDir m_dir;
    int m_saves = 0;
};

MappableControlNode *nodeOf(Document &document, const QString &surface, const std::string &path)
{
    ControlNode *node = document.surfaceController()->surfaceNode(surface);
    return node ? node->findMappableNode(path) : nullptr;
}

// What a node shows, in its own type: equal texts for equal values.
QString shownBy(const MappableControlNode *node)
{
    const CFValue &value = node->currentValue();
    switch (value.type) {
    case CFValue::Double:
        return QStringLiteral("real %1").arg(value.doubleValue, 0, 'g', 17);
    case CFValue::Int:
    case CFValue::Choice:
        return QStringLiteral("whole %1").arg(value.intValue);
    case CFValue::Bool:
        return QStringLiteral("flag %1").arg(value.boolValue);
    case CFValue::Color:
        return QStringLiteral("colour %1 %2 %3 %4")
            .arg(value.red, 0, 'g', 17)
            .arg(value.green, 0, 'g', 17)
            .arg(value.blue, 0, 'g', 17)
            .arg(value.alpha, 0, 'g', 17);
    default:
        return QStringLiteral("type %1").arg(int(value.type));
    }
}

// Reports into the node, as another reporter would, a value of its type
// other than the one it shows.
void reportOtherValue(MappableControlNode *node)
{
    const CFValue &range = node->value();
    const CFValue &current = node->currentValue();
    switch (range.type) {
    case CFValue::Double:
        node->setDouble(current.doubleValue != range.doubleMin ? range.doubleMin : range.doubleMax);
        break;
    case CFValue::Int:
    case CFValue::Choice:
        node->setInt(current.intValue != range.intMin ? range.intMin : range.intMax);
        break;
    case CFValue::Bool:
        node->setBool(!current.boolValue);
        break;
    case CFValue::Color:
        node->setValue(current.red != 0.0 ? CFValue(0.0, 0.0, 0.0, 1.0) : CFValue(1.0, 1.0, 1.0, 1.0));
        break;
    default:
        QFAIL("a node of an unexpected type");
    }
}

// The names of a list's rows, top to bottom.
QStringList rowNames(const QAbstractItemModel *model)
{
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->index(row, 0).data(Document::NameRole).toString();
    return names;
}

// The bounding rectangle of the pixels inside the area where the two
// pictures differ.
QRect differingPixels(const QImage &first, const QImage &second, const QRect &area)
{
    QRect found;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (first.pixel(x, y) != second.pixel(x, y))
                found |= QRect(x, y, 1, 1);
    return found;
}

// The bounding rectangle of the pixels inside the area that are not of the
// colour.
QRect pixelsOtherThan(const QImage &picture, QRgb colour, const QRect &area)
{
    QRect found;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (picture.pixel(x, y) != colour)
                found |= QRect(x, y, 1, 1);
    return found;
}

// Shows the panel on the document and waits until it is on screen.
void showPanel(PresetWidget &widget)
{
    widget.resize(270, 300);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
}

void clickPreset(PresetWidget &widget, int row)
{
    PresetListView *list = widget.presetListView();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
        list->visualRect(list->model()->index(row, 0)).center());
}

// A document with presets "Preset 1".. each holding one surface s1.., the
// document showing the last, no selection and an empty history; the panel
// shown on it.
struct Panel {
    explicit Panel(int count)
    {
        for (int i = 1; i <= count; ++i) {
            document.applyPreset(Preset());
            insertSurface(document, new Triangle, QStringLiteral("s%1").arg(i));
            model()->addPreset();
        }
        model()->selectionModel()->clear();
        document.undoStack()->clear();
        widget = std::make_unique<PresetWidget>(&document);
        widget->resize(270, 300);
        widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
    }
    ~Panel() { setLearnMode(0); }
    PresetModel *model() const { return document.presetModel(); }
    PresetListView *list() const { return widget->presetListView(); }
    QUndoStack *stack() const { return document.undoStack(); }
    QString shown() const { return document.rowCount() ? document.surfaceAt(0)->name() : QString(); }
    QPoint rowCentre(int row) const { return list()->visualRect(model()->index(row, 0)).center(); }
    void clickRow(int row) const { QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rowCentre(row)); }
    QList<int> selectedRows() const
    {
        QList<int> rows;
        for (const QModelIndex &index : model()->selectionModel()->selectedRows())
            rows << index.row();
        return rows;
    }
    QToolButton *mappingButton(const QString &text) const
    {
        for (QToolButton *button : widget->mappingButtons()->findChildren<QToolButton *>()) {
            if (button->text() == text)
                return button;
        }
        return nullptr;
    }

    Document document;
    std::unique_ptr<PresetWidget> widget;
};

} // namespace

class TestPresetWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        useProgramStyle();
    }

    void clickRecallsAPreset()
    {
        Panel panel(3);
        QCOMPARE(panel.shown(), QString("s3"));
        panel.clickRow(0);
        QCOMPARE(panel.shown(), QString("s1"));
        QCOMPARE(panel.stack()->count(), 1);
        QCOMPARE(panel.stack()->text(0), QString("Use Preset"));
        panel.clickRow(1);
        QCOMPARE(panel.shown(), QString("s2"));
        QCOMPARE(panel.stack()->count(), 2);
        saveScreenshot(panel.widget.get(), "preset-panel");
    }

    // Presets holding the same quads under other names, as the cues of a
    // show often do: a click renames the project's quads where they stand
    // (the same surfaces, no row removed or inserted), and undo and redo give
    // the saved project back exactly.
    void clickKeepsQuadsHoldingTheStoredState()
    {
        Document document;
        for (int preset = 1; preset <= 2; ++preset) {
            document.applyPreset(Preset());
            for (int i = 1; i <= 3; ++i)
                insertSurface(document, bezierQuad(2, 2), QStringLiteral("p%1 q%2").arg(preset).arg(i));
            document.presetModel()->addPreset();
        }
        document.presetModel()->selectionModel()->clear();
        document.undoStack()->clear();
        PresetWidget widget(&document);
        widget.resize(270, 300);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        ProjectBytes saved(document);
        QVERIFY(saved.isValid());
        const QByteArray before = saved();
        QVERIFY(!before.isEmpty());
        QVector<const Surface *> surfaces;
        for (int row = 0; row < document.rowCount(); ++row)
            surfaces.append(document.surfaceAt(row));
        QSignalSpy removed(&document, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&document, &QAbstractItemModel::rowsInserted);

        PresetListView *list = widget.presetListView();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
            list->visualRect(document.presetModel()->index(0, 0)).center());
        QCOMPARE(document.undoStack()->count(), 1);
        QCOMPARE(document.rowCount(), 3);
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(document.surfaceAt(row), surfaces.at(row));
            QCOMPARE(document.surfaceAt(row)->name(), QStringLiteral("p1 q%1").arg(row + 1));
        }
        const QByteArray recalled = saved();
        QVERIFY(recalled != before);
        saveScreenshot(&widget, "preset-panel-quads-kept");

        document.undo();
        QCOMPARE(document.surfaceAt(0)->name(), QStringLiteral("p2 q1"));
        QCOMPARE(saved(), before);
        document.redo();
        QCOMPARE(saved(), recalled);
        document.undo();
        QCOMPARE(saved(), before);
        for (int row = 0; row < 3; ++row)
            QCOMPARE(document.surfaceAt(row), surfaces.at(row));
        QCOMPARE(removed.count(), 0);
        QCOMPARE(inserted.count(), 0);
    }

    // A click renaming a quad where it stands (the same state under another
    // name) tells every node of the quad's new name what the quad holds,
    // though another reporter wrote something else into it meanwhile: the
    // node then shows what the node of its old name shows, after the click
    // and after undoing and redoing it.
    void clickRenamingAQuadTellsEachNodeOfItsNewName_data()
    {
        QTest::addColumn<QString>("path");
        for (const char *path : {"visible", "opacity", "x", "y", "scale", "rot", "invertMask", "blendMode", "red",
                 "green", "blue", "color", "uvX", "uvY", "uvRot", "uvScale", "uvFlip"})
            QTest::newRow(path) << QString::fromLatin1(path);
    }

    void clickRenamingAQuadTellsEachNodeOfItsNewName()
    {
        QFETCH(QString, path);
        const std::string child = path.toStdString();
        Document document;
        insertSurface(document, bezierQuad(2, 2), QStringLiteral("A"));
        // Values away from those of a new quad, each in its node's range.
        document._setVisible(0, false);
        document._setOpacity(0, 0.4);
        document._setPosition(0, QPointF(0.3, -0.2));
        document._setScale(0, 1.5);
        document._setRotation(0, 30.0);
        document._setQuadMaskInverted(0, true);
        document._setBlendMode(0, Surface::BlendModes(2));
        document._setRed(0, 0.3);
        document._setGreen(0, 0.6);
        document._setBlue(0, 0.9);
        document._setPositionUv(0, QPointF(0.25, 0.75));
        document._setRotationUv(0, 45.0);
        document._setScaleUv(0, 2.0);
        document._setUvFlip(0, Surface::Flips(3));
        document.presetModel()->addPreset();
        document._setSurfaceNames(0, QStringLiteral("B"));
        document.presetModel()->addPreset();
        document.presetModel()->selectionModel()->clear();
        document.undoStack()->clear();
        const Surface *quad = document.surfaceAt(0);
        PresetWidget widget(&document);
        showPanel(widget);

        clickPreset(widget, 0);
        QCOMPARE(document.surfaceAt(0), quad);
        QCOMPARE(quad->name(), QStringLiteral("A"));
        MappableControlNode *truth = nodeOf(document, QStringLiteral("A"), child);
        MappableControlNode *node = nodeOf(document, QStringLiteral("B"), child);
        QVERIFY(truth);
        QVERIFY(node);
        const QString held = shownBy(truth);
        reportOtherValue(node);
        QVERIFY(shownBy(node) != held);

        clickPreset(widget, 1);
        QCOMPARE(document.undoStack()->count(), 2);
        QCOMPARE(document.surfaceAt(0), quad);
        QCOMPARE(quad->name(), QStringLiteral("B"));
        QCOMPARE(nodeOf(document, QStringLiteral("B"), child), node);
        QCOMPARE(shownBy(node), held);
        QCOMPARE(shownBy(truth), held);
        saveScreenshot(&widget, QStringLiteral("preset-panel-renamed-nodes"));

        document.undo();
        QCOMPARE(quad->name(), QStringLiteral("A"));
        reportOtherValue(node);
        document.redo();
        QCOMPARE(document.surfaceAt(0), quad);
        QCOMPARE(quad->name(), QStringLiteral("B"));
        QCOMPARE(shownBy(node), held);
    }

    // Clicks going from preset to preset rename the same quads where they
    // stand, each time under the name of the preset clicked: the nodes of
    // that name then show what the quad holds, though another reporter wrote
    // into them while no quad carried the name. Undo and redo go through the
    // same names back and forth.
    void clickTellsTheNodesOfEachNameAQuadComesBackTo_data()
    {
        QTest::addColumn<QList<int>>("clicks");
        QTest::newRow("back and forth") << QList<int>{0, 1, 0, 1};
        QTest::newRow("through three names") << QList<int>{0, 1, 2, 0, 2, 1, 0};
    }

    void clickTellsTheNodesOfEachNameAQuadComesBackTo()
    {
        QFETCH(QList<int>, clicks);
        Document document;
        for (const char *prefix : {"A", "B", "C"}) {
            document.applyPreset(Preset());
            for (int i = 1; i <= 2; ++i)
                insertSurface(document, bezierQuad(2, 2), QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(i));
            document.presetModel()->addPreset();
        }
        document.presetModel()->selectionModel()->clear();
        document.undoStack()->clear();
        const QVector<const Surface *> quads{document.surfaceAt(0), document.surfaceAt(1)};
        PresetWidget widget(&document);
        showPanel(widget);
        // Every node of the names the quads carry shows what they hold.
        const auto told = [&document, &quads] {
            for (int row = 0; row < 2; ++row) {
                const Surface *quad = document.surfaceAt(row);
                if (quad != quads.at(row))
                    return false;
                const MappableControlNode *opacity = nodeOf(document, quad->name(), "opacity");
                const MappableControlNode *x = nodeOf(document, quad->name(), "x");
                double stageX = 0.0;
                if (!opacity || !x || !document.surfaceController()->stageToNodeX(quad->position().x(), &stageX)
                    || opacity->currentValue().doubleValue != quad->modulationColor().alphaF()
                    || x->currentValue().doubleValue != stageX)
                    return false;
            }
            return true;
        };

        for (int step = 0; step < clicks.size(); ++step) {
            // Another reporter writes into the nodes of the names the quads
            // go to, as a control mapped to them would.
            const QString prefix(QChar('A' + clicks.at(step)));
            for (int row = 0; row < 2; ++row) {
                MappableControlNode *opacity = nodeOf(document, prefix + QString::number(row + 1), "opacity");
                MappableControlNode *x = nodeOf(document, prefix + QString::number(row + 1), "x");
                QVERIFY(opacity);
                QVERIFY(x);
                const double value = 0.05 * (2 * step + row + 1);
                opacity->setDouble(value);
                x->setDouble(-value);
                QCOMPARE(opacity->currentValue().doubleValue, value);
            }
            QVERIFY(told());
            clickPreset(widget, clicks.at(step));
            QCOMPARE(document.undoStack()->count(), step + 1);
            QCOMPARE(document.surfaceAt(0)->name(), prefix + "1");
            QVERIFY(told());
        }
        saveScreenshot(&widget, QStringLiteral("preset-panel-names-again-%1").arg(QTest::currentDataTag()));

        for (int step = clicks.size() - 1; step >= 0; --step) {
            document.undo();
            QVERIFY(told());
        }
        for (int step = 0; step < clicks.size(); ++step) {
            document.redo();
            QCOMPARE(document.surfaceAt(0)->name(), QStringLiteral("%1").arg(QChar('A' + clicks.at(step))) + "1");
            QVERIFY(told());
        }
    }

    // A click renaming the project's quads where they stand drops the nodes
    // of the names they leave only when no preset stores those names; a name
    // a preset stores keeps its node whether the quad got it from that preset
    // or took the same text otherwise, at its row or at another. Undo gives
    // the names back with their nodes, redo takes them again.
    void clickKeepsTheNodesOfStoredNamesOnly_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("stored");
        QTest::newRow("recalled from a preset") << QStringList() << true;
        QTest::newRow("stored at their rows") << QStringList{"B1", "B2"} << true;
        QTest::newRow("stored at other rows") << QStringList{"B2", "B1"} << true;
        QTest::newRow("stored nowhere") << QStringList{"C1", "C2"} << false;
    }

    void clickKeepsTheNodesOfStoredNamesOnly()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, stored);
        Document document;
        for (int i = 1; i <= 2; ++i)
            insertSurface(document, bezierQuad(2, 2), QStringLiteral("A%1").arg(i));
        document.presetModel()->addPreset();
        for (int row = 0; row < 2; ++row)
            document._setSurfaceNames(row, QStringLiteral("B%1").arg(row + 1));
        document.presetModel()->addPreset();
        PresetWidget widget(&document);
        showPanel(widget);
        if (names.isEmpty()) {
            // The project shows the second preset as a click gives it.
            clickPreset(widget, 0);
            clickPreset(widget, 1);
            names = QStringList{"B1", "B2"};
        } else {
            // Texts of their own, equal or not to stored ones.
            for (int row = 0; row < 2; ++row)
                document._setSurfaceNames(row, QString(names.at(row).constData(), names.at(row).size()));
        }
        document.presetModel()->selectionModel()->clear();
        document.undoStack()->clear();
        QVector<const Surface *> quads{document.surfaceAt(0), document.surfaceAt(1)};
        for (const QString &name : qAsConst(names))
            QVERIFY(document.surfaceController()->surfaceNode(name));

        clickPreset(widget, 0);
        QCOMPARE(document.undoStack()->count(), 1);
        for (int row = 0; row < 2; ++row) {
            QCOMPARE(document.surfaceAt(row), quads.at(row));
            QCOMPARE(document.surfaceAt(row)->name(), QStringLiteral("A%1").arg(row + 1));
        }
        for (const QString &name : qAsConst(names))
            QCOMPARE(bool(document.surfaceController()->surfaceNode(name)), stored);
        saveScreenshot(&widget, QStringLiteral("preset-panel-stored-names-%1").arg(QTest::currentDataTag()));

        document.undo();
        for (int row = 0; row < 2; ++row)
            QCOMPARE(document.surfaceAt(row)->name(), names.at(row));
        for (const QString &name : qAsConst(names))
            QVERIFY(document.surfaceController()->surfaceNode(name));
        document.redo();
        for (int row = 0; row < 2; ++row)
            QCOMPARE(document.surfaceAt(row)->name(), QStringLiteral("A%1").arg(row + 1));
        for (const QString &name : qAsConst(names))
            QCOMPARE(bool(document.surfaceController()->surfaceNode(name)), stored);
    }

    // Quads holding a preset's stored state are renamed where they stand
    // only when the preset's names are distinct: a preset holding a name
    // twice has its quads put in as new ones, which gives the second one
    // another name, as without quads to keep. Undo and redo follow.
    void clickRenamesInPlaceOnlyToDistinctNames_data()
    {
        QTest::addColumn<QStringList>("storedNames");
        QTest::addColumn<QStringList>("shownNames");
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("distinct") << QStringList{"D1", "D2", "D3"} << QStringList{"D1", "D2", "D3"} << true;
        QTest::newRow("one name twice, apart")
            << QStringList{"D", "E", "D"} << QStringList{"D", "E", "D 1"} << false;
        QTest::newRow("one name twice, together")
            << QStringList{"D", "D", "E"} << QStringList{"D", "D 1", "E"} << false;
    }

    void clickRenamesInPlaceOnlyToDistinctNames()
    {
        QFETCH(QStringList, storedNames);
        QFETCH(QStringList, shownNames);
        QFETCH(bool, inPlace);
        Document document;
        for (int i = 1; i <= 3; ++i)
            insertSurface(document, bezierQuad(2, 2), QStringLiteral("A%1").arg(i));
        document.presetModel()->addPreset();
        // The stored names as a project of an older version may hold them.
        Preset &preset = document.presetModel()->presets()[0];
        for (int i = 0; i < 3; ++i)
            preset.surfaces.at(i)->setName(storedNames.at(i));
        document.presetModel()->selectionModel()->clear();
        document.undoStack()->clear();
        QVector<const Surface *> quads;
        for (int row = 0; row < 3; ++row)
            quads.append(document.surfaceAt(row));
        PresetWidget widget(&document);
        showPanel(widget);

        clickPreset(widget, 0);
        QCOMPARE(document.undoStack()->count(), 1);
        QCOMPARE(document.rowCount(), 3);
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(document.surfaceAt(row)->name(), shownNames.at(row));
            QCOMPARE(document.surfaceAt(row) == quads.at(row), inPlace);
        }
        saveScreenshot(&widget, QStringLiteral("preset-panel-distinct-names-%1").arg(QTest::currentDataTag()));

        document.undo();
        for (int row = 0; row < 3; ++row)
            QCOMPARE(document.surfaceAt(row)->name(), QStringLiteral("A%1").arg(row + 1));
        document.redo();
        for (int row = 0; row < 3; ++row)
            QCOMPARE(document.surfaceAt(row)->name(), shownNames.at(row));
    }

    // The names quads leave when a click renames them in place are free
    // again: found on no surface, taken by a new surface as they are, while
    // the names they take are found on them and numbered for a newcomer;
    // the same after many names came and went before the click.
    void clickFreesTheNamesItsQuadsLeave_data()
    {
        QTest::addColumn<int>("renames");
        QTest::newRow("names held since the presets were made") << 0;
        QTest::newRow("many names held and left before") << 200;
    }

    void clickFreesTheNamesItsQuadsLeave()
    {
        QFETCH(int, renames);
        Document document;
        for (int i = 1; i <= 2; ++i)
            insertSurface(document, bezierQuad(2, 2), QStringLiteral("A%1").arg(i));
        document.presetModel()->addPreset();
        for (int round = 0; round < renames; ++round) {
            for (int row = 0; row < 2; ++row)
                document._setSurfaceNames(row, QStringLiteral("T%1-%2").arg(round).arg(row));
        }
        for (int row = 0; row < 2; ++row)
            document._setSurfaceNames(row, QStringLiteral("B%1").arg(row + 1));
        document.presetModel()->addPreset();
        document.presetModel()->selectionModel()->clear();
        document.undoStack()->clear();
        const QVector<Surface *> quads{document.surfaceAt(0), document.surfaceAt(1)};
        PresetWidget widget(&document);
        showPanel(widget);

        clickPreset(widget, 0);
        QCOMPARE(document.undoStack()->count(), 1);
        document.undo();
        QCOMPARE(document.surfaceByName(QStringLiteral("B1")), quads.at(0));
        QVERIFY(!document.surfaceByName(QStringLiteral("A1")));
        document.redo();
        saveScreenshot(&widget, QStringLiteral("preset-panel-freed-names-%1").arg(renames));
        for (int row = 0; row < 2; ++row) {
            QCOMPARE(document.surfaceAt(row), quads.at(row));
            QCOMPARE(document.surfaceByName(QStringLiteral("A%1").arg(row + 1)), quads.at(row));
            QVERIFY(!document.surfaceByName(QStringLiteral("B%1").arg(row + 1)));
        }
        if (renames > 0)
            QVERIFY(!document.surfaceByName(QStringLiteral("T%1-0").arg(renames - 1)));
        insertSurface(document, new Quad, QStringLiteral("B1"));
        QCOMPARE(document.surfaceAt(2)->name(), QStringLiteral("B1"));
        QCOMPARE(document.surfaceByName(QStringLiteral("B1")), document.surfaceAt(2));
        insertSurface(document, new Quad, QStringLiteral("A2"));
        QVERIFY(document.surfaceAt(3)->name() != QStringLiteral("A2"));
        QCOMPARE(document.surfaceByName(QStringLiteral("A2")), quads.at(1));
    }

    void mappingButtonsOnlyInALearnMode()
    {
        Panel panel(3);
        QWidget *buttons = panel.widget->mappingButtons();
        QVERIFY(!buttons->isVisible());
        setLearnMode(1);
        QVERIFY(buttons->isVisible());
        saveScreenshot(panel.widget.get(), "preset-panel-learn-mode");
        for (const QString &text : {"Previous", "Select", "Next"}) {
            QToolButton *button = panel.mappingButton(text);
            QVERIFY(button);
            QTest::mouseClick(button, Qt::LeftButton);
        }
        Q_EMIT Application::instance()->changePresetIfNeeded();
        QCOMPARE(panel.stack()->count(), 0);
        QCOMPARE(panel.shown(), QString("s3"));
        QCOMPARE(panel.model()->controller()->pendingPresetIndex(), -1);
        setLearnMode(0);
        QVERIFY(!buttons->isVisible());
    }

    // A preset learnt from an OSC address shows the address in the OSC learn
    // mode beside its name, not over it: the pixels the address adds to the
    // row lie right of the name's, and hold the whole address where the row
    // has room for it.
    void learntAddressBesideTheName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("whole");
        QTest::newRow("a preset") << QStringLiteral("Preset 1") << QStringLiteral("/presets/1") << true;
        QTest::newRow("a long address") << QStringLiteral("Opening, act two")
                                     << QStringLiteral("/show/cues/opening/recall") << false;
    }

    void learntAddressBesideTheName()
    {
        QFETCH(QString, name);
        QFETCH(QString, address);
        QFETCH(bool, whole);
        Panel panel(2);
        const QModelIndex first = panel.model()->index(0, 0);
        QVERIFY(panel.model()->setData(first, name, Qt::EditRole));
        MappingManager::instance()->selectNode(nullptr);
        setLearnMode(4);
        PresetListView *list = panel.list();
        MappableControlNode *node = list->rowNode(first);
        QVERIFY(node && node->mappingTable());
        const QImage unmapped = list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);

        MappingSettings osc;
        osc.channelInfos.device.kind = 3;
        osc.channelInfos.name = address.toStdString();
        QVERIFY(node->mappingTable()->setMapping(node, osc));
        QCoreApplication::processEvents();
        saveScreenshot(panel.widget.get(), QStringLiteral("preset-learnt-osc-address-")
                + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
        const QImage mapped = list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);

        // The row's own pixels, right of the number column: its name in
        // front of the overlay's colour (taken halfway down the row, at its
        // right end, where no text and no button is).
        const QRect row = list->visualRect(first);
        const QRect rest(QPoint(row.left() + 34, row.top() + 1), QPoint(row.right() - 2, row.bottom() - 2));
        const QRgb ground = unmapped.pixel(row.right() - 24, row.center().y());
        const QRect nameOnly(rest.topLeft(), QPoint(row.right() - 24, rest.bottom()));
        const QRect namePixels = pixelsOtherThan(unmapped, ground, nameOnly);
        const QRect addressPixels = differingPixels(unmapped, mapped, row);
        QVERIFY(!namePixels.isEmpty());
        QVERIFY(!addressPixels.isEmpty());
        QVERIFY2(addressPixels.left() > namePixels.right(),
            qPrintable(QStringLiteral("the address at x %1..%2, the name at x %3..%4")
                           .arg(addressPixels.left()).arg(addressPixels.right())
                           .arg(namePixels.left()).arg(namePixels.right())));
        QVERIFY(row.contains(addressPixels));
        if (whole) {
            const int needed = list->fontMetrics().horizontalAdvance(address);
            QVERIFY2(qAbs(addressPixels.width() - needed) <= 3,
                qPrintable(QStringLiteral("%1 px of the address shown, it needs %2")
                               .arg(addressPixels.width())
                               .arg(needed)));
        }
    }

    void removalKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("left");
        QTest::newRow("Delete") << int(Qt::Key_Delete) << 0 << 2;
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << 0 << 2;
        QTest::newRow("Delete in a learn mode") << int(Qt::Key_Delete) << 1 << 3;
        QTest::newRow("Backspace in a learn mode") << int(Qt::Key_Backspace) << 4 << 3;
    }
    void removalKeys()
    {
        QFETCH(int, key);
        QFETCH(int, mode);
        QFETCH(int, left);
        Panel panel(3);
        panel.clickRow(2);
        const int steps = panel.stack()->count();
        setLearnMode(mode);
        panel.list()->setFocus();
        QTest::keyClick(panel.list(), Qt::Key(key));
        QCOMPARE(panel.model()->rowCount(), left);
        if (left == 3) {
            QCOMPARE(panel.stack()->count(), steps);
            return;
        }
        QCOMPARE(panel.stack()->count(), steps + 1);
        QCOMPARE(panel.model()->presets().last().name, QString("Preset 2"));
        panel.stack()->undo();
        QCOMPARE(panel.model()->rowCount(), 3);
        QCOMPARE(panel.model()->presets().last().name, QString("Preset 3"));
    }

    void addButtonNamesThePresets()
    {
        Panel panel(0);
        QTest::mouseClick(panel.widget->addButton(), Qt::LeftButton);
        QTest::mouseClick(panel.widget->addButton(), Qt::LeftButton);
        QCOMPARE(panel.model()->rowCount(), 2);
        QCOMPARE(panel.model()->presets().at(0).name, QString("Preset 1"));
        QCOMPARE(panel.model()->presets().at(1).name, QString("Preset 2"));
        QCOMPARE(panel.stack()->text(1), QString("Add Preset"));
        // The new preset is the selected one.
        QCOMPARE(panel.selectedRows(), QList<int>{1});
    }

    void anotherEditClearsTheSelection()
    {
        Panel panel(2);
        panel.clickRow(0);
        QCOMPARE(panel.selectedRows(), QList<int>{0});
        panel.document.setStageSize(800, 600);
        QVERIFY(panel.selectedRows().isEmpty());
        // The current row again: applied again.
        const int steps = panel.stack()->count();
        panel.clickRow(0);
        QCOMPARE(panel.stack()->count(), steps + 1);
        QCOMPARE(panel.stack()->text(steps), QString("Use Preset"));
        QCOMPARE(panel.selectedRows(), QList<int>{0});
    }

    // After an edit dropped the selection, a click on a row replaces the
    // surfaces once: one step, one insertion of the preset's surfaces.
    void clickAfterAnEditRecallsOnce_data()
    {
        QTest::addColumn<int>("row");
        QTest::newRow("another row") << 1;
        QTest::newRow("the current row") << 0;
    }

    void clickAfterAnEditRecallsOnce()
    {
        QFETCH(int, row);
        Panel panel(2);
        panel.clickRow(0);
        panel.document.setStageSize(800, 600);
        QVERIFY(panel.selectedRows().isEmpty());
        const int steps = panel.stack()->count();
        QSignalSpy inserted(&panel.document, &QAbstractItemModel::rowsInserted);
        panel.clickRow(row);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(panel.stack()->count(), steps + 1);
        QCOMPARE(panel.shown(), QStringLiteral("s%1").arg(row + 1));
        QCOMPARE(panel.selectedRows(), QList<int>{row});
    }

    // An edit after a preset was added or recalled drops the selection;
    // undoing the edit comes back to the preset's own state, which shows its
    // row selected again (with no recall), as the redone history does.
    void undoingTheEditAfterAPresetShowsItAgain_data()
    {
        QTest::addColumn<bool>("added");
        QTest::newRow("added with the button") << true;
        QTest::newRow("recalled with a click") << false;
    }
    void undoingTheEditAfterAPresetShowsItAgain()
    {
        QFETCH(bool, added);
        Panel panel(added ? 0 : 2);
        ProjectBytes saved(panel.document);
        QVERIFY(saved.isValid());
        const QByteArray start = saved();
        int row = 1;
        if (added) {
            panel.document.addTriangle();
            QTest::mouseClick(panel.widget->addButton(), Qt::LeftButton);
            row = 0;
        } else {
            panel.clickRow(row);
        }
        QCOMPARE(panel.selectedRows(), QList<int>{row});
        const int presetStep = panel.stack()->index();
        const QByteArray shown = saved();
        panel.document.addTriangle();
        QVERIFY(panel.selectedRows().isEmpty());
        const int end = panel.stack()->index();
        const QByteArray edited = saved();

        QSignalSpy recalls(&panel.document, &QAbstractItemModel::rowsInserted);
        panel.document.undo();
        QCOMPARE(panel.stack()->index(), presetStep);
        QCOMPARE(panel.selectedRows(), QList<int>{row});
        QCOMPARE(panel.list()->currentIndex().row(), row);
        QCOMPARE(recalls.count(), 0);
        QCOMPARE(saved(), shown);

        while (panel.stack()->canUndo())
            panel.document.undo();
        QVERIFY(panel.selectedRows().isEmpty());
        if (added)
            QCOMPARE(saved(), start);
        while (panel.stack()->index() < presetStep)
            panel.document.redo();
        QCOMPARE(saved(), shown);
        while (panel.stack()->index() < end)
            panel.document.redo();
        QCOMPARE(saved(), edited);
        saveScreenshot(
            panel.widget.get(), QStringLiteral("presetwidget_edit_undone_%1").arg(added ? "added" : "recalled"));
    }

    void undoToTheStartClearsTheSelection()
    {
        Panel panel(2);
        panel.document.setStageSize(800, 600);
        {
            const QSignalBlocker blocker(panel.model()->selectionModel());
            panel.model()->selectionModel()->select(panel.model()->index(1, 0), QItemSelectionModel::ClearAndSelect);
        }
        panel.stack()->undo();
        QCOMPARE(panel.stack()->index(), 0);
        QVERIFY(panel.selectedRows().isEmpty());
    }

    void rowButtonUpdatesThePreset()
    {
        Panel panel(2);
        insertSurface(panel.document, new Triangle, QStringLiteral("extra"));
        const QRect row = panel.list()->visualRect(panel.model()->index(0, 0));
        // The button sits at the right end of the row.
        QTest::mouseClick(panel.list()->viewport(), Qt::LeftButton, {}, QPoint(row.right() - 11, row.center().y()));
        const Preset &updated = panel.model()->presets().at(0);
        QCOMPARE(updated.name, QString("Preset 1"));
        QCOMPARE(updated.surfaces.size(), 2);
        QCOMPARE(updated.surfaces.at(1)->name(), QString("extra"));
        QCOMPARE(panel.model()->presets().at(1).surfaces.size(), 1);
        // The row is the current one, showing what it now holds.
        QCOMPARE(panel.selectedRows(), QList<int>{0});
        QCOMPARE(panel.document.rowCount(), 2);
        QCOMPARE(panel.document.surfaceAt(1)->name(), QString("extra"));
    }

    // What the list hands its model when a dragged row is released below the
    // last row (the drag gesture itself runs in QDrag's own event loop).
    void droppingARowMovesIt()
    {
        Panel panel(3);
        panel.clickRow(0);
        QAbstractItemModel *model = panel.list()->model();
        std::unique_ptr<QMimeData> data(model->mimeData(panel.list()->selectionModel()->selectedIndexes()));
        QVERIFY(model->mimeTypes().contains("application/x-presetindexes"));
        QCOMPARE(model->supportedDropActions(), Qt::DropActions(Qt::MoveAction));
        QVERIFY(model->dropMimeData(data.get(), Qt::MoveAction, 3, 0, QModelIndex()));
        QStringList names;
        for (const Preset &preset : panel.model()->presets())
            names << preset.name;
        QCOMPARE(names, (QStringList{"Preset 2", "Preset 3", "Preset 1"}));
        QCOMPARE(panel.stack()->text(panel.stack()->count() - 1), QString("Change Preset Order"));
        QCOMPARE(panel.list()->dragDropMode(), QAbstractItemView::InternalMove);
    }

    void focusAppliesNothing()
    {
        Panel panel(2);
        panel.list()->setFocus(Qt::TabFocusReason);
        QVERIFY(!panel.list()->currentIndex().isValid());
        QCOMPARE(panel.stack()->count(), 0);
    }

    // A click recalls its row once; undo brings back the state the click
    // left, even when that was no preset's, and redo the recalled one, each
    // once and without a step of their own.
    void undoAndRedoOfAClick_data()
    {
        QTest::addColumn<int>("clicked");
        QTest::newRow("another row after an edit") << 1;
        QTest::newRow("the same row after an edit") << 0;
    }
    void undoAndRedoOfAClick()
    {
        QFETCH(int, clicked);
        Panel panel(3);
        ProjectBytes saved(panel.document);
        QVERIFY(saved.isValid());
        panel.clickRow(0);
        QCOMPARE(panel.shown(), QString("s1"));
        // An edit of the recalled state: the panel's selection goes.
        panel.document.addTriangle();
        QCOMPARE(panel.document.rowCount(), 2);
        QVERIFY(panel.selectedRows().isEmpty());
        const int steps = panel.stack()->count();
        const QByteArray edited = saved();
        QVERIFY(!edited.isEmpty());

        // Each recall of a preset inserts its rows once.
        QSignalSpy recalls(&panel.document, &QAbstractItemModel::rowsInserted);
        panel.clickRow(clicked);
        QCOMPARE(recalls.count(), 1);
        QCOMPARE(panel.shown(), QStringLiteral("s%1").arg(clicked + 1));
        QCOMPARE(panel.document.rowCount(), 1);
        QCOMPARE(panel.stack()->count(), steps + 1);
        QCOMPARE(panel.stack()->text(steps), QString("Use Preset"));
        QCOMPARE(panel.selectedRows(), QList<int>{clicked});
        const QByteArray recalled = saved();

        for (int round = 0; round < 2; ++round) {
            recalls.clear();
            panel.document.undo();
            QCOMPARE(recalls.count(), 1);
            QCOMPARE(panel.document.rowCount(), 2);
            QCOMPARE(panel.stack()->index(), steps);
            QCOMPARE(saved(), edited);
            recalls.clear();
            panel.document.redo();
            QCOMPARE(recalls.count(), 1);
            QCOMPARE(panel.stack()->index(), steps + 1);
            QCOMPARE(panel.stack()->count(), steps + 1);
            QCOMPARE(panel.selectedRows(), QList<int>{clicked});
            QCOMPARE(saved(), recalled);
        }
    }

    // After a click, recalls from controls follow the panel and add no steps.
    // A click renaming quads where they stand (a fixture beside them goes
    // and another comes) leaves the surface list with the quads under their
    // new names and the fixture list with the preset's fixture, after the
    // click and after undoing and redoing it.
    void clickRenamingQuadsKeepsTheSurfaceAndFixtureLists()
    {
        Document document;
        for (const char *prefix : {"A", "B"}) {
            document.applyPreset(Preset());
            for (int i = 1; i <= 2; ++i)
                insertSurface(document, bezierQuad(2, 2), QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(i));
            insertSurface(document, new Fixture(nullptr, 0, 0, 2, 40), QStringLiteral("F%1").arg(QLatin1String(prefix)));
            document.presetModel()->addPreset();
        }
        document.presetModel()->selectionModel()->clear();
        document.undoStack()->clear();
        const QVector<const Surface *> quads{document.surfaceAt(0), document.surfaceAt(1)};
        const QAbstractItemModel *surfaces = document.surfacesProxy();
        const QAbstractItemModel *fixtures = document.fixturesProxy();
        QCOMPARE(rowNames(surfaces), QStringList({"B1", "B2"}));
        QCOMPARE(rowNames(fixtures), QStringList({"FB"}));
        PresetWidget widget(&document);
        showPanel(widget);

        clickPreset(widget, 0);
        QCOMPARE(document.undoStack()->count(), 1);
        QCOMPARE(document.surfaceAt(0), quads.at(0));
        QCOMPARE(document.surfaceAt(1), quads.at(1));
        QCOMPARE(rowNames(surfaces), QStringList({"A1", "A2"}));
        QCOMPARE(rowNames(fixtures), QStringList({"FA"}));
        document.undo();
        QCOMPARE(rowNames(surfaces), QStringList({"B1", "B2"}));
        QCOMPARE(rowNames(fixtures), QStringList({"FB"}));
        document.redo();
        QCOMPARE(document.surfaceAt(0), quads.at(0));
        QCOMPARE(rowNames(surfaces), QStringList({"A1", "A2"}));
        QCOMPARE(rowNames(fixtures), QStringList({"FA"}));
    }

    // A quad a click keeps where it stands (renamed, its input unchanged)
    // lies in or out of its medium as before, after the click and after
    // undoing and redoing it; a quad the click brings in is told anew.
    void clickKeepsWhetherAQuadLiesOutOfItsMedium_data()
    {
        QTest::addColumn<bool>("outside");
        QTest::newRow("input outside the medium") << true;
        QTest::newRow("input over the medium") << false;
    }

    void clickKeepsWhetherAQuadLiesOutOfItsMedium()
    {
        QFETCH(bool, outside);
        const QPolygonF away({QPointF(1.6, 0), QPointF(1.8, 0), QPointF(1.8, 1), QPointF(1.6, 1)});
        Document document;
        for (const char *name : {"A", "B"}) {
            document.applyPreset(Preset());
            Quad *quad = bezierQuad(2, 2);
            quad->setVisualId(document.getDefaultVisualId());
            insertSurface(document, quad, QString::fromLatin1(name));
            document._setUvs(0, outside ? away : Surface::defaultUvs());
            document.presetModel()->addPreset();
        }
        document.presetModel()->selectionModel()->clear();
        document.undoStack()->clear();
        const Surface *quad = document.surfaceAt(0);
        QCOMPARE(quad->isOutOfMedia(), outside);
        PresetWidget widget(&document);
        showPanel(widget);

        clickPreset(widget, 0);
        QCOMPARE(document.surfaceAt(0), quad);
        QCOMPARE(quad->name(), QStringLiteral("A"));
        QCOMPARE(quad->isOutOfMedia(), outside);
        document.undo();
        QCOMPARE(quad->name(), QStringLiteral("B"));
        QCOMPARE(quad->isOutOfMedia(), outside);
        document.redo();
        QCOMPARE(document.surfaceAt(0), quad);
        QCOMPARE(quad->isOutOfMedia(), outside);

        // A preset whose quad differs brings in a copy, which is told.
        document._setRotation(0, 10.0);
        document.presetModel()->addPreset();
        document.presetModel()->selectionModel()->clear();
        clickPreset(widget, 1);
        QCOMPARE(document.surfaceAt(0)->name(), QStringLiteral("B"));
        QVERIFY(document.surfaceAt(0) != quad);
        QCOMPARE(document.surfaceAt(0)->isOutOfMedia(), outside);
        document.undo();
        QCOMPARE(document.surfaceAt(0)->isOutOfMedia(), outside);
        document.redo();
        QCOMPARE(document.surfaceAt(0)->isOutOfMedia(), outside);
    }

    void recallsFromControlsAfterAClick()
    {
        Panel panel(3);
        panel.clickRow(0);
        QCOMPARE(panel.stack()->count(), 1);
        MappableControlNode *select = panel.document.controlNodeRegistry()->findMappableNode("/presets/select");
        for (int number : {2, 3, 1}) {
            select->processValueChange(CFValue(number, 0, 255));
            Q_EMIT Application::instance()->changePresetIfNeeded();
            QCOMPARE(panel.shown(), QStringLiteral("s%1").arg(number));
            QCOMPARE(panel.list()->currentIndex().row(), number - 1);
        }
        QCOMPARE(panel.stack()->count(), 1);
        panel.stack()->undo();
        QCOMPARE(panel.shown(), QString("s3"));
    }
};

int main(int argc, char **argv)
{
    TestSupport::prepareEnvironment(argc, argv);
    Application app(argc, argv);
    TestPresetWidget tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return TestSupport::run(&tc, argc, argv);
}

#include "tst_presetwidget.moc"
