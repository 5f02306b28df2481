#pragma once

// Shared by the control dialog tests: devices with no hardware behind them,
// screenshots into the artifacts folder, and answering a modal window that a
// slot under test opens.
#include "control/devices/channel.h"
#include "control/devices/controldevice.h"
#include "control/devices/controldevicekind.h"
#include "core/cfvalue.h"
#include "tests/support/testmidiports.h"
#include "tests/support/screenshots.h"

#include <QtCore/QDir>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTableView>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <string>

namespace ControlTest {

inline void saveScreenshot(QWidget *widget, const QString &name)
{
    QString folder = QString::fromLocal8Bit(qgetenv("KORVALITE_TEST_ARTIFACTS"));
    if (folder.isEmpty())
        folder = QDir::tempPath() + QStringLiteral("/korvalite-test-images");
    QDir().mkpath(folder);
    QVERIFY(widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
}

using TestArtifacts::saveScreen;

// The shown columns of a table whose title or cells the column cuts, by
// the room the header and the view ask for the texts.
inline QStringList cutColumns(QTableView *table)
{
    QStringList cut;
    const QAbstractItemView *view = table;
    QHeaderView *header = table->horizontalHeader();
    for (int column = 0; column < header->count(); ++column) {
        if (table->isColumnHidden(column))
            continue;
        const QString title = table->model()->headerData(column, Qt::Horizontal).toString();
        const int width = table->columnWidth(column);
        if (header->sectionSizeHint(column) > width)
            cut << QStringLiteral("title \"%1\" needs %2 px, has %3").arg(title).arg(header->sectionSizeHint(column)).arg(width);
        if (view->sizeHintForColumn(column) > width)
            cut << QStringLiteral("cells of \"%1\" need %2 px, have %3").arg(title).arg(view->sizeHintForColumn(column)).arg(width);
    }
    return cut;
}

// A device of any kind whose channels are real numbers 0..1 named by any path.
class AnyDevice : public ControlDevice
{
public:
    AnyDevice(const std::string &name, int kind)
        : ControlDevice("/" + controlDeviceKindKeyword(kind) + "/" + name, name, kind)
    {
    }
    ~AnyDevice() override { close(); }
    int direction() const override { return 0; }
    Channel *createChannel(const std::string &path) override
    {
        return new Channel(path, this, CFValue(0.0, 0.0, 1.0));
    }
    bool doOpen() override { return true; }
    void doClose() override {}
    bool doStart() override { return startResult; }
    void doStop() override {}
    void processPendingInput() override {}
    void refreshConnection() override {}
    bool startResult = true;
};

// Runs `answer` on the first modal window that comes up within the next turns
// of the event loop (the window the code under test opens with exec()). The
// returned flag is set once the watch has ended, answered or not; a test that
// expects no window waits for it before it ends.
inline std::shared_ptr<bool> whenModal(std::function<void(QWidget *)> answer, int *seen = nullptr)
{
    auto done = std::make_shared<bool>(false);
    auto *timer = new QTimer;
    timer->setInterval(0);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, answer, seen, tries, done] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal && ++*tries < 200)
            return;
        timer->stop();
        timer->deleteLater();
        if (modal) {
            if (seen)
                ++*seen;
            answer(modal);
        }
        *done = true;
    });
    timer->start();
    return done;
}

} // namespace ControlTest
