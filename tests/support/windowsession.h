#pragma once

// A main window driven as a user drives it, for tests that follow a session
// through the history and the project file: buttons clicked, Edit menu
// entries chosen, the project saved and opened again. Header only; for tests
// that link the user interface.
#include "document/document.h"
#include "editor/graphicsview.h"
#include "tests/support/variantcompare.h"
#include "tests/support/windowhelpers.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAction>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QUndoStack>

#include <functional>

// Mouse input on a view's viewport at scene points, as the window system
// sends it (a move carries the held button).
struct ViewMouse {
    GraphicsView *view;
    QPoint at(const QPointF &scenePoint) const { return view->mapFromScene(scenePoint); }
    void click(const QPointF &p) const
    {
        QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, at(p));
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, at(p));
    }
    void press(const QPointF &p) const { QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, at(p)); }
    // A move with the left button held.
    void move(const QPointF &scenePoint) const
    {
        const QPoint p = at(scenePoint);
        QMouseEvent event(QEvent::MouseMove, p, view->viewport()->mapToGlobal(p), Qt::NoButton, Qt::LeftButton,
            Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
    }
    void release(const QPointF &p) const
    {
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, at(p));
    }
    void drag(const QPointF &from, const QPointF &to) const
    {
        press(from);
        for (int i = 1; i <= 4; ++i)
            move(from + (to - from) * (i / 4.0));
        release(to);
    }
};

// The entries in which two saved projects differ, one line each ("surfaces/0/
// uvs: ... | ..."), for a failure message; empty when both read alike.
inline QString projectDifferences(const QByteArray &a, const QByteArray &b)
{
    QStringList lines;
    std::function<void(const QString &, const QVariant &, const QVariant &)> walk =
        [&](const QString &path, const QVariant &x, const QVariant &y) {
            if (x.userType() == QMetaType::QVariantMap && y.userType() == QMetaType::QVariantMap) {
                const QVariantMap mx = x.toMap();
                const QVariantMap my = y.toMap();
                QStringList keys = mx.keys() + my.keys();
                keys.removeDuplicates();
                for (const QString &key : keys)
                    walk(path + QLatin1Char('/') + key, mx.value(key), my.value(key));
            } else if (x.userType() == QMetaType::QVariantList && y.userType() == QMetaType::QVariantList) {
                const QVariantList lx = x.toList();
                const QVariantList ly = y.toList();
                for (int i = 0; i < qMax(lx.size(), ly.size()); ++i)
                    walk(path + QLatin1Char('/') + QString::number(i), lx.value(i), ly.value(i));
            } else if (x != y) {
                auto shown = [](const QVariant &v) {
                    if (v.userType() == QMetaType::QByteArray)
                        return QString::fromLatin1(v.toByteArray().toHex());
                    if (v.userType() == QMetaType::QPointF)
                        return QStringLiteral("(%1, %2)").arg(v.toPointF().x(), 0, 'g', 17).arg(v.toPointF().y(), 0, 'g', 17);
                    if (v.userType() == QMetaType::Double)
                        return QString::number(v.toDouble(), 'g', 17);
                    return v.toString();
                };
                lines << QStringLiteral("%1: %2 | %3").arg(path, shown(x), shown(y));
            }
        };
    walk(QString(), savedProjectMap(a), savedProjectMap(b));
    return lines.join(QLatin1Char('\n'));
}

// Fails the running test with the differing entries when two saved projects
// are not the same bytes.
#define KORVALITE_COMPARE_PROJECTS(actual, expected)                                                 \
    do {                                                                                              \
        const QByteArray korvaliteActual = (actual);                                                 \
        const QByteArray korvaliteExpected = (expected);                                             \
        QVERIFY2(korvaliteActual == korvaliteExpected,                                               \
            qPrintable(QStringLiteral("the saved projects differ:\n")                                \
                + projectDifferences(korvaliteActual, korvaliteExpected)));                          \
    } while (false)

class WindowSession
{
public:
    explicit WindowSession(MainWindow &window) : m_window(window) {}

    bool isValid() const { return m_dir.isValid(); }
    Document &document() const { return *m_window.document(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

    // The window at the size the pictures are taken at, shown and active.
    void show()
    {
        m_window.setGeometry(0, 0, 1280, 800);
        showAndActivate(&m_window);
    }

    // A button of the window found by its object name, clicked.
    void click(const char *objectName)
    {
        auto *button = m_window.findChild<QAbstractButton *>(QLatin1String(objectName));
        QVERIFY2(button, objectName);
        QVERIFY2(button->isEnabled(), objectName);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // The entry of the Edit menu whose status tip is `tip` ("Undo",
    // "Redo"), chosen in the menu.
    void edit(const QString &tip)
    {
        QAction *chosen = nullptr;
        for (QAction *action : m_window.findChildren<QAction *>()) {
            if (action->statusTip() == tip)
                chosen = action;
        }
        QVERIFY2(chosen, qPrintable(tip));
        clickMenuEntry(m_window.menuBar(), QStringLiteral("&Edit"), chosen->text());
    }
    // Edit > Undo or Edit > Redo `times` times, each moving the history one step.
    void undo(int times = 1) { step(QStringLiteral("Undo"), times, -1); }
    void redo(int times = 1) { step(QStringLiteral("Redo"), times, 1); }

    // The project saved now into a new file, byte for byte (empty when it
    // could not be saved or read back).
    QByteArray saved()
    {
        m_lastPath = m_dir.filePath(QStringLiteral("save%1.kor").arg(++m_saves));
        QFile file(m_lastPath);
        return document().saveProject(m_lastPath) && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString lastSavedPath() const { return m_lastPath; }

    // The window's picture, saved as <name>.png in the artifacts folder.
    void picture(const QString &name) const
    {
        const QString folder = qEnvironmentVariable("KORVALITE_TEST_ARTIFACTS");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const QRect frame = m_window.frameGeometry();
        QGuiApplication::primaryScreen()
            ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
            .save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }

private:
    void step(const QString &tip, int times, int direction)
    {
        for (int i = 0; i < times; ++i) {
            const int index = document().undoStack()->index();
            edit(tip);
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(document().undoStack()->index(), index + direction);
        }
    }

    MainWindow &m_window;
    QTemporaryDir m_dir;
    int m_saves = 0;
    QString m_lastPath;
};
