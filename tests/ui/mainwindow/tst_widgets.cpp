/*
 * Drives the main window's custom-painted widgets with simulated mouse events and judges them by
 * signals, logged calls and pixels read from grabbed images. The delegate tests build a model,
 * then a list with its delegate; a click travels from the viewport through the delegate to a
 * callback or signal, and the next grab shows the result. Button icons are filled with one flat
 * colour, so a single pixel tells which button and which of its two icons was painted. The mapping
 * mode, the style sheet and the font belong to the whole process, so a test that changes one must
 * not leave it behind for the next.
 */
#include "control/mapping/mappingeditionmode.h"
#include "ui/mainwindow/flipbutton.h"
#include "ui/mainwindow/selectiongroupdelegate.h"
#include "ui/mainwindow/styleditemdelegate.h"
#include "ui/mainwindow/styledwidget.h"

#include "tests/support/testmain.h"

#include <QtGui/QStandardItemModel>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>

namespace {

// QVERIFY returns only from this helper when saving fails: the calling test is marked as failed
// but runs on to its next line.
void saveScreenshot(QWidget *widget, const QString &name)
{
    // qgetenv() gives an empty array for an unset variable, so unset and empty both lead to the
    // temporary folder.
    QString folder = QString::fromLocal8Bit(qgetenv("KORVALITE_TEST_ARTIFACTS"));
    if (folder.isEmpty())
        folder = QDir::tempPath() + QStringLiteral("/korvalite-test-images");
    // Creates missing parent folders too and succeeds when the folder already exists, so every
    // call can run it.
    QDir().mkpath(folder);
    QVERIFY(widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
}

// The pixmap has the same 16 pixel size as the buttons measured in delegateRowGeometry(), so no
// scaling blends the colour at the edges.
QIcon solidIcon(const QColor &color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(color);
    return QIcon(pixmap);
}

// QIcon has no comparison operator, so icons are compared as pictures. Both sides must go through
// the same size and format, or equal icons would differ.
QImage iconImage(const QIcon &icon)
{
    return icon.pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Fixing the format lets two grabs be compared directly and gives opaque values when single pixels
// are read.
QImage grabImage(QWidget *widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The delegate's first button reads its state from this role and ButtonOwner::changeShown() writes
// it, so both must be given the same number.
const int ShownRole = Qt::UserRole + 7;
// Changes of a row that are no model data, for the table of repaints.
const int SelectRow = -1;
// These markers share the "role" column with real item roles. Being negative, they cannot equal
// one of the roles used there.
const int RemoveFirstRow = -2;
// True marks a row that must not be deletable; the selection group test sets it on "None" only.
const int FixedRowRole = Qt::UserRole + 100;
// The delegate's optional text at the right end of a row.
const int RightTextRole = 28;

// In each pair the bright colour is the first icon passed to addButton() and the dark one the
// second. All six differ, so a wrong button or a wrong state cannot pass for the right one.
const QColor ShownOn(200, 20, 20);
const QColor ShownOff(120, 0, 0);
const QColor LockedOn(20, 200, 20);
const QColor LockedOff(0, 120, 0);
const QColor UpdateOn(20, 20, 200);
const QColor UpdateOff(0, 0, 120);
// The item text carries a span of this colour so that where the text starts
// can be read from the pixels.
const QColor TextMark(255, 0, 255);

} // namespace

// Stands for the panel or model that owns the row buttons.
class ButtonOwner : public QObject
{
    Q_OBJECT
public:
    // The model is borrowed, not owned. The tests declare the model first, then the owner, then
    // the list, so destruction runs the other way round and the delegate goes before the objects
    // it calls.
    explicit ButtonOwner(QStandardItemModel *model) : m_model(model) {}

    // Receives the wanted state, not the current one: a click on a row holding true arrives here
    // as false. Writing it back to the model is what makes the next paint show the other icon.
    void changeShown(QModelIndex index, bool value)
    {
        shownCalls.append(value);
        m_model->setData(index, value, ShownRole);
    }
    // Only logs the row. The painted lock does not follow it, because isLocked() answers from the
    // row number alone: row 0 is locked, every other row is not.
    void toggleLock(QModelIndex index) { lockCalls.append(index.row()); }
    bool isLocked(QModelIndex index) { return index.row() == 0; }
    void updateRow(QModelIndex index) { updateCalls.append(index.row()); }

    // One entry per call, in call order, so the tests can check both how often a button fired and
    // with what.
    QList<bool> shownCalls;
    QList<int> lockCalls;
    QList<int> updateCalls;

private:
    QStandardItemModel *m_model;
};

class TestWidgets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after every test function and every data row, also when a check failed
    // and returned early. That is why delegateButtonClicks() can leave the mode at 1 and the style
    // sheet test need not clear its sheet.
    void cleanup()
    {
        MappingEditionModeVariable::instance()->mode = 0;
        qApp->setStyleSheet(QString());
    }

    // Each name becomes a row of its own, so a missing picture is reported by name and the others
    // are still tested.
    void pictures_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"noflip", "xflip", "yflip", "xyflip", "combo_delete"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void pictures()
    {
        QFETCH(QString, name);
        // The leading colon makes this a path into the compiled-in resources. A picture that is
        // missing there, or cannot be decoded, gives a null image instead of an error.
        const QImage normal(QStringLiteral(":%1.png").arg(name));
        const QImage doubled(QStringLiteral(":%1@2x.png").arg(name));
        QVERIFY(!normal.isNull());
        // size() counts pixels, whatever the device pixel ratio: a 16x16 picture needs a 32x32
        // twin.
        QCOMPARE(doubled.size(), normal.size() * 2);
        // Not blank: some opaque pixels.
        int opaque = 0;
        for (int y = 0; y < normal.height(); ++y)
            for (int x = 0; x < normal.width(); ++x)
                opaque += qAlpha(normal.pixel(x, y)) == 255 ? 1 : 0;
        // Only alpha 255 counts, so a picture made of nothing but half-transparent pixels fails as
        // well.
        QVERIFY(opaque > 20);
    }

    // Four clicks walk the button once round its states, 1, 2, 3 and back to 0, checking state,
    // icon, signal and painted result at each stop.
    void flipButtonCycles()
    {
        FlipButton button;
        button.show();
        // Grabs and clicks need a window that is really on screen, so the test waits for that
        // before going on.
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        QCOMPARE(button.sizeHint(), QSize(32, 32));
        QCOMPARE(button.state(), 0);
        // Created after the first state check and before the first click, so it counts exactly the
        // signals caused by the clicks.
        QSignalSpy changed(&button, &FlipButton::stateChanged);
        // Ordered by click, not by state: click 0 leads to state 1 and ":xflip.png", while click 3
        // leads to (3 + 1) % 4 = 0 and so ":noflip.png" comes last.
        const QStringList pictures{QStringLiteral(":xflip.png"), QStringLiteral(":yflip.png"),
            QStringLiteral(":xyflip.png"), QStringLiteral(":noflip.png")};
        QList<QImage> shots;
        for (int click = 0; click < 4; ++click) {
            QTest::mouseClick(&button, Qt::LeftButton);
            QCOMPARE(button.state(), (click + 1) % 4);
            QCOMPARE(iconImage(button.icon()), iconImage(QIcon(pictures.at(click))));
            shots.append(grabImage(&button));
            saveScreenshot(&button, QStringLiteral("flipbutton-state%1").arg((click + 1) % 4));
        }
        QCOMPARE(changed.count(), 4);
        // The signal carries the new state, so the four arguments must read 1, 2, 3, 0 in that
        // order.
        for (int click = 0; click < 4; ++click)
            QCOMPARE(changed.at(click).at(0).toInt(), (click + 1) % 4);
        // Each state paints differently; no frame, so the corners stay the
        // window background in every state.
        for (int i = 0; i < 4; ++i)
            for (int j = i + 1; j < 4; ++j)
                QVERIFY(shots.at(i) != shots.at(j));
    }

    // "emitted" is the number of signals setState() itself may cause; "afterClick" is the state
    // one click later.
    void flipButtonSetState_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("emitted");
        QTest::addColumn<int>("afterClick");
        // A new button is already in state 0, so setting 0 again must stay silent.
        QTest::newRow("unchanged") << 0 << 0 << 1;
        QTest::newRow("vertical") << 2 << 1 << 3;
        // 7 is kept and reported as given, not clamped. The next click lands on 0, which is (7 +
        // 1) % 4.
        QTest::newRow("out of range") << 7 << 1 << 0;
    }

    void flipButtonSetState()
    {
        QFETCH(int, state);
        QFETCH(int, emitted);
        QFETCH(int, afterClick);
        FlipButton button;
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        QSignalSpy changed(&button, &FlipButton::stateChanged);
        button.setState(state);
        QCOMPARE(changed.count(), emitted);
        // With no signal the spy is empty and at(0) would be out of range, hence the guard.
        if (emitted)
            QCOMPARE(changed.at(0).at(0).toInt(), state);
        QCOMPARE(button.state(), state);
        // A state without a picture of its own falls back to the unflipped one.
        if (state == 7)
            QCOMPARE(iconImage(button.icon()), iconImage(QIcon(QStringLiteral(":noflip.png"))));
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(button.state(), afterClick);
        // The click adds exactly one signal to whatever setState() sent, also from the out of
        // range state.
        QCOMPARE(changed.count(), emitted + 1);
        QCOMPARE(changed.last().at(0).toInt(), afterClick);
    }

    // A plain QWidget subclass does not paint a style sheet background by itself, so a
    // StyledWidget that lost its own painting would show the window's colour here.
    void styledWidgetPaintsTheStyleSheetBackground()
    {
        // The selector needs both the class name and the object name, so the rule reaches this one
        // panel and not the window around it.
        qApp->setStyleSheet(QStringLiteral("StyledWidget#panel { background-color: rgb(10, 200, 30); }"));
        QWidget window;
        auto *panel = new StyledWidget(&window);
        panel->setObjectName(QStringLiteral("panel"));
        // The panel covers x 10 to 69 and y 10 to 49. The sample at (40, 30) therefore lies inside
        // it and the one at (5, 5) outside.
        panel->setGeometry(10, 10, 60, 40);
        window.resize(80, 60);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage image = grabImage(&window);
        QCOMPARE(QColor(image.pixel(40, 30)), QColor(10, 200, 30));
        QVERIFY(QColor(image.pixel(5, 5)) != QColor(10, 200, 30));
        saveScreenshot(&window, QStringLiteral("styledwidget"));
    }

    // Pins the row layout pixel by pixel: strips, two left buttons, text, right button and the
    // place where an editor opens. A change to any margin in the delegate shows up here as a
    // colour mismatch.
    void delegateRowGeometry()
    {
        QStandardItemModel model;
        for (int row = 0; row < 3; ++row) {
            auto *item = new QStandardItem(
                QStringLiteral("<span style=\"background-color:#ff00ff\">MM</span> Output %1").arg(row + 1));
            // Only the middle row starts hidden, which gives row 1 the second icon while row 0
            // shows the first.
            item->setData(row != 1, ShownRole);
            model.appendRow(item);
        }
        ButtonOwner owner(&model);
        QListView list;
        // setItemDelegate() does not take ownership, so the list is made the delegate's parent and
        // deletes it.
        auto *delegate = new StyledItemDelegate(&list);
        // The three addButton() calls cover three kinds of button: state read from a role, state
        // asked from a method, and no state at all. The number after the tool tip picks the side,
        // 1 for left and 2 for right; left buttons appear in the order they were added.
        delegate->addButton(solidIcon(ShownOn), solidIcon(ShownOff), QStringLiteral("Show/Hide output"), 1,
            ShownRole, &owner, &ButtonOwner::changeShown);
        delegate->addButton(solidIcon(LockedOn), solidIcon(LockedOff), QStringLiteral("Lock"), 1, &owner,
            &ButtonOwner::toggleLock, &ButtonOwner::isLocked);
        delegate->addButton(solidIcon(UpdateOn), solidIcon(UpdateOff), QStringLiteral("Update preset"), 2, &owner,
            &ButtonOwner::updateRow);
        list.setItemDelegate(delegate);
        list.setModel(&model);
        list.resize(300, 150);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));

        // visualRect() is in viewport coordinates, so the grab below must be of the viewport and
        // not of the list, whose frame would shift the samples. Coordinates are used directly as
        // pixel positions, which holds at a device pixel ratio of 1.
        const QRect row0 = list.visualRect(model.index(0, 0));
        const QRect row1 = list.visualRect(model.index(1, 0));
        const int x1 = row0.left();
        const int x2 = row0.right();
        const int y = row0.center().y();
        const QImage image = grabImage(list.viewport());
        saveScreenshot(&list, QStringLiteral("styleditemdelegate"));
        const auto at = [&image](int x, int y) { return QColor(image.pixel(x, y)); };

        // The dark strip at the left must end between x1 + 30 and x1 + 33, where the light row
        // background has taken over.
        QCOMPARE(at(x1 + 30, row0.top() + 1), QColor(52, 52, 52));
        QCOMPARE(at(x1 + 33, row0.top() + 1), QColor(193, 193, 193));
        // bottom() is the last pixel line inside the row, so the darker separating line belongs to
        // the row itself.
        QCOMPARE(at(x1 + 40, row0.bottom()), QColor(84, 84, 84));
        // Two left buttons, each 16 pixels, then the text.
        QCOMPARE(at(x1 + 35, y), QColor(193, 193, 193));
        // Each left button takes 20 pixels, 16 of icon and 4 of gap: the first covers 36 to 51,
        // the second 56 to 71, and the text starts at 36 + 2 * 20 = 76.
        QCOMPARE(at(x1 + 36, y), ShownOn);
        QCOMPARE(at(x1 + 51, y), ShownOn);
        QCOMPARE(at(x1 + 52, y), QColor(193, 193, 193));
        QCOMPARE(at(x1 + 55, y), QColor(193, 193, 193));
        QCOMPARE(at(x1 + 56, y), LockedOn);
        QCOMPARE(at(x1 + 71, y), LockedOn);
        QCOMPARE(at(x1 + 75, y), QColor(193, 193, 193));
        QCOMPARE(at(x1 + 76, y), TextMark);
        // The right button, and the second icons on the second row.
        QCOMPARE(at(x2 - 20, y), QColor(193, 193, 193));
        // right() is the last column inside the row, so an icon from x2 - 19 to x2 - 4 is 16
        // pixels wide and leaves 4 pixels to the edge. A button without a state shows its second
        // icon while it is not held.
        QCOMPARE(at(x2 - 19, y), UpdateOff);
        QCOMPARE(at(x2 - 4, y), UpdateOff);
        QCOMPARE(at(x2 - 3, y), QColor(193, 193, 193));
        // Row 1 has false in ShownRole, and isLocked() is true for row 0 only, so both buttons
        // show their dark icons.
        QCOMPARE(at(x1 + 40, row1.center().y()), ShownOff);
        QCOMPARE(at(x1 + 60, row1.center().y()), LockedOff);

        // An editor opens after the buttons.
        model.item(0)->setEditable(true);
        list.edit(model.index(0, 0));
        // Item views create their editors as children of the viewport, so the search starts there.
        auto *editor = list.viewport()->findChild<QLineEdit *>();
        QVERIFY(editor);
        // One pixel to the right of the first text pixel, which was found at x1 + 76.
        QCOMPARE(editor->geometry().left(), x1 + 77);
    }

    // Covers the two ways a button can act: one with a state acts on release and toggles, one
    // without a state acts on press and lights up while held.
    void delegateButtonClicks()
    {
        QStandardItemModel model;
        for (int row = 0; row < 3; ++row) {
            auto *item = new QStandardItem(QStringLiteral("Preset %1").arg(row + 1));
            item->setData(true, ShownRole);
            model.appendRow(item);
        }
        ButtonOwner owner(&model);
        QListView list;
        auto *delegate = new StyledItemDelegate(&list);
        delegate->addButton(solidIcon(ShownOn), solidIcon(ShownOff), QStringLiteral("Show/Hide output"), 1,
            ShownRole, &owner, &ButtonOwner::changeShown);
        delegate->addButton(solidIcon(UpdateOn), solidIcon(UpdateOff), QStringLiteral("Update preset"), 2, &owner,
            &ButtonOwner::updateRow);
        list.setItemDelegate(delegate);
        list.setModel(&model);
        list.resize(300, 150);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QWidget *viewport = list.viewport();
        const QRect row1 = list.visualRect(model.index(1, 0));
        // 40 lies within the first left icon (36 to 51), and 12 from the right edge within the
        // right icon (19 to 4), using the offsets measured in delegateRowGeometry().
        const QPoint signalButton(row1.left() + 40, row1.center().y());
        const QPoint triggerButton(row1.right() - 12, row1.center().y());

        // The signal button: a press is consumed and changes nothing.
        QTest::mousePress(viewport, Qt::LeftButton, {}, signalButton);
        // Nothing may be called before the release, and the list must not select the row under a
        // button.
        QVERIFY(owner.shownCalls.isEmpty());
        QVERIFY(!list.selectionModel()->hasSelection());
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, signalButton);
        // The row held true, so the click asks for false. changeShown() stores it, which is why
        // the dark icon is visible right after.
        QCOMPARE(owner.shownCalls, QList<bool>{false});
        QVERIFY(!list.selectionModel()->hasSelection());
        QCOMPARE(QColor(grabImage(viewport).pixel(signalButton)), ShownOff);

        // The trigger button shows its first icon on that row while held.
        QTest::mousePress(viewport, Qt::LeftButton, {}, triggerButton);
        // Already called once, before any release, and with the row that was pressed.
        QCOMPARE(owner.updateCalls, QList<int>{1});
        const QImage held = grabImage(viewport);
        QCOMPARE(QColor(held.pixel(triggerButton)), UpdateOn);
        const QRect row0 = list.visualRect(model.index(0, 0));
        // The held state belongs to one row: the same button in row 0 keeps its second icon.
        QCOMPARE(QColor(held.pixel(row0.right() - 12, row0.center().y())), UpdateOff);
        saveScreenshot(&list, QStringLiteral("styleditemdelegate-held"));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, triggerButton);
        QCOMPARE(QColor(grabImage(viewport).pixel(triggerButton)), UpdateOff);

        // While learning, the trigger button does nothing.
        MappingEditionModeVariable::instance()->mode = 1;
        QTest::mousePress(viewport, Qt::LeftButton, {}, triggerButton);
        QCOMPARE(QColor(grabImage(viewport).pixel(triggerButton)), UpdateOff);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, triggerButton);
        // Still the single call from before: with the mode at 1, neither press nor release reaches
        // updateRow().
        QCOMPARE(owner.updateCalls, QList<int>{1});

        // A click on the text selects the row as usual.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(row1.left() + 120, row1.center().y()));
        QVERIFY(list.selectionModel()->isSelected(model.index(1, 0)));
    }

    // The delegate keeps rows' texts laid out, and rows as painted, between
    // paints: a row whose text, button, selection or number changes, and
    // every row after the application font changes, must paint exactly as a
    // delegate that never painted before does.
    void delegateRepaintsChangedRows_data()
    {
        // For ordinary rows "role" and "value" are what gets stored in row 1. With "newFont" set
        // neither is used, and the two negative roles leave "value" empty.
        QTest::addColumn<int>("role");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("newFont");
        QTest::newRow("plain name") << int(Qt::DisplayRole) << QVariant(QStringLiteral("Preset renamed")) << false;
        QTest::newRow("rich text")
            << int(Qt::DisplayRole)
            << QVariant(QStringLiteral("<span style=\"background-color:#ff00ff\">MM</span> &amp; <i>more</i>"))
            << false;
        QTest::newRow("right text") << RightTextRole << QVariant(QStringLiteral("<i>1920 x 1080</i>")) << false;
        QTest::newRow("application font") << int(Qt::DisplayRole) << QVariant(QStringLiteral("Preset 2")) << true;
        QTest::newRow("button") << ShownRole << QVariant(false) << false;
        QTest::newRow("selection") << int(SelectRow) << QVariant() << false;
        QTest::newRow("number") << int(RemoveFirstRow) << QVariant() << false;
    }

    void delegateRepaintsChangedRows()
    {
        QFETCH(int, role);
        QFETCH(QVariant, value);
        QFETCH(bool, newFont);
        // Kept so that the font can be put back at the end; cleanup() does not do this.
        const QFont font = qApp->font();
        QStandardItemModel model;
        for (int row = 0; row < 3; ++row) {
            auto *item = new QStandardItem(QStringLiteral("Preset %1").arg(row + 1));
            item->setData(QStringLiteral("right %1").arg(row + 1), RightTextRole);
            item->setData(true, ShownRole);
            model.appendRow(item);
        }
        ButtonOwner owner(&model);
        bool selectRow = false;
        // Sets up the old and the fresh list in the same way. Both share model and owner but have
        // their own delegate, so anything kept from earlier paints exists only in the first. The
        // selection flag is captured by reference and is still false on the first call.
        const auto showList = [&model, &owner, &selectRow](QListView &list) {
            auto *delegate = new StyledItemDelegate(&list);
            delegate->addButton(solidIcon(ShownOn), solidIcon(ShownOff), QStringLiteral("Show/Hide output"), 1,
                ShownRole, &owner, &ButtonOwner::changeShown);
            list.setItemDelegate(delegate);
            list.setModel(&model);
            // Must follow setModel(), which gives the view a new selection model.
            if (selectRow)
                list.selectionModel()->select(model.index(1, 0), QItemSelectionModel::Select);
            list.resize(300, 150);
            list.show();
            return QTest::qWaitForWindowExposed(&list);
        };
        QListView list;
        QVERIFY(showList(list));
        // This grab also makes the first delegate paint all rows, so it has something outdated to
        // show if it misses the change.
        const QImage before = grabImage(list.viewport());

        if (newFont) {
            QFont larger = font;
            larger.setPointSizeF(font.pointSizeF() * 1.5);
            qApp->setFont(larger);
        } else if (role == SelectRow) {
            // The first list is selected by a real click, the fresh one through the flag when
            // showList() runs again.
            selectRow = true;
            QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(model.index(1, 0)).center());
            QVERIFY(list.selectionModel()->isSelected(model.index(1, 0)));
        } else if (role == RemoveFirstRow) {
            // The former row 1 becomes row 0 with its data unchanged, so only its position and
            // number differ.
            QVERIFY(model.removeRow(0));
        } else {
            QVERIFY(model.setData(model.index(1, 0), value, role));
        }
        QListView fresh;
        QVERIFY(showList(fresh));
        const QImage expected = grabImage(fresh.viewport());
        // A list lays its rows out again once its events run after a row
        // went.
        QTRY_COMPARE(grabImage(list.viewport()), expected);
        // The row's tag goes into the file name with spaces turned into hyphens, so "plain name"
        // ends in "plain-name".
        saveScreenshot(&list, QStringLiteral("styleditemdelegate-changed-%1").arg(QTest::currentDataTag())
                                  .replace(QLatin1Char(' '), QLatin1Char('-')));
        // Restored before the last check, because a failing QVERIFY leaves the function at once.
        qApp->setFont(font);
        // Guards the test itself: if the change were invisible, an outdated picture would match
        // the fresh one and prove nothing.
        QVERIFY(expected != before);
    }

    // The delegate only signals that a row should go. It must do so for deletable rows, once per
    // click, and leave the model alone.
    void selectionGroupDelegateRemovesDeletableRows()
    {
        QStandardItemModel model;
        const QStringList names{QStringLiteral("None"), QStringLiteral("Group 1"), QStringLiteral("Group 2")};
        for (const QString &name : names) {
            auto *item = new QStandardItem(name);
            item->setData(name == QLatin1String("None"), FixedRowRole);
            model.appendRow(item);
        }
        QListView list;
        auto *delegate = new SelectionGroupDelegate(&list);
        list.setItemDelegate(delegate);
        list.setModel(&model);
        list.resize(200, 120);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QCOMPARE(list.visualRect(model.index(0, 0)).height(), 24);
        QSignalSpy removed(delegate, &SelectionGroupDelegate::removeRow);

        // Worked out anew on each use from the row's current rectangle, 10 pixels in from the
        // right edge.
        const auto deleteButton = [&](int row) {
            const QRect rect = list.visualRect(model.index(row, 0));
            return QPoint(rect.right() - 10, rect.center().y());
        };
        const auto isDeleteIconRed = [&](const QImage &image, int row) {
            // Left of the cross, inside the disc.
            const QRect rect = list.visualRect(model.index(row, 0));
            const QColor color(image.pixel(rect.right() - 15, rect.center().y()));
            // Accepts a range of reds instead of one exact colour. White fails as well, since its
            // green and blue are far above 100.
            return color.red() > 150 && color.green() < 100 && color.blue() < 100;
        };

        // Only the highlighted deletable row shows the icon.
        list.selectionModel()->select(model.index(1, 0), QItemSelectionModel::ClearAndSelect);
        QImage image = grabImage(list.viewport());
        QVERIFY(isDeleteIconRed(image, 1));
        QVERIFY(!isDeleteIconRed(image, 2));
        saveScreenshot(&list, QStringLiteral("selectiongroupdelegate"));
        // Row 0 is now highlighted just as row 1 was, so the missing icon can only come from
        // FixedRowRole.
        list.selectionModel()->select(model.index(0, 0), QItemSelectionModel::ClearAndSelect);
        QVERIFY(!isDeleteIconRed(grabImage(list.viewport()), 0));

        // The fixed "None" row never asks for its removal.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, deleteButton(0));
        QCOMPARE(removed.count(), 0);

        // A click on the icon asks once; the second press of a double click
        // does not ask again.
        QTest::mousePress(list.viewport(), Qt::LeftButton, {}, deleteButton(2));
        QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, deleteButton(2));
        // Qt delivers the second press of a double click as its own event type, with no ordinary
        // press before it. It is built by hand here to get exactly press, release, double click,
        // release.
        QMouseEvent doubleClick(QEvent::MouseButtonDblClick, deleteButton(2), list.viewport()->mapToGlobal(deleteButton(2)),
            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &doubleClick);
        QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, deleteButton(2));
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.at(0).at(0).toInt(), 2);
        // Nothing is connected to the signal except the spy, so the model keeps its three rows.
        QCOMPARE(model.rowCount(), 3);

        // A click on the text only selects.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(20, deleteButton(1).y()));
        QCOMPARE(removed.count(), 1);
        QVERIFY(list.selectionModel()->isSelected(model.index(1, 0)));
    }
};

// The moc output is included below because the classes with Q_OBJECT are declared in this source
// file and not in a header.
KORVALITE_TEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
