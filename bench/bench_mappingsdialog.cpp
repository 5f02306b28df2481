// The control list with 5000 mappings: loading the list and filtering it by
// one keystroke in the search box, against a plain QListWidget given the same
// texts and hiding the rows that miss the same letter. Prints both times and
// their ratio. Run by hand: QT_QPA_PLATFORM=offscreen bench_mappingsdialog
#include "bench/benchstats.h"
#include "control/devices/controldevicekind.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingtable.h"
#include "tests/support/testdevice.h"
#include "ui/control/mappingsdialog.h"

#include <QtCore/QElapsedTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// The mappings are named fader0 to fader4999. Of those numbers 1355 contain a 7, so the one key
// typed below splits the names into some that match and many that miss.
constexpr int Mappings = 5000;
// An odd count leaves a single middle time for the median.
constexpr int Rounds = 5;

using benchstats::median;

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Declared ahead of the table and the registry, so it is destroyed after both. Its name,
    // Bench, is the one used in the mapping addresses below.
    TestDevice device("Bench", ControlDeviceMidiIn);
    device.open();
    MappingTable table;
    ControlNodeRegistry nodes(&table);
    ControlNode *group = nodes.root()->addChildNode("bank", "Bank");
    QStringList texts;
    for (int i = 0; i < Mappings; ++i) {
        const std::string name = "fader" + std::to_string(i);
        MappableControlNode *node = group->addMappableChildNode(name, name, CFValue(0.0, 0.0, 1.0), false);
        table.setMappingForUrl(node, "/midiin/Bench/real/" + std::to_string(i));
        // Both lists work from the node paths in creation order, so the plain list gets the same
        // number of rows as there are mappings.
        texts << QString::fromStdString(node->path());
    }

    std::vector<double> dialogTimes;
    std::vector<double> plainTimes;
    std::vector<double> dialogKeyTimes;
    std::vector<double> plainKeyTimes;
    for (int round = 0; round < Rounds; ++round) {
        QElapsedTimer timer;
        // Started before the dialog exists, so the load figure includes its construction.
        timer.start();
        {
            // The inner scope destroys the dialog after its times are stored and before the timer
            // restarts, so its teardown counts for neither side.
            MappingsDialog dialog(nullptr, &nodes);
            // Looked up by object name, which must stay equal to the one the dialog gives its
            // search box.
            auto *search = dialog.findChild<QLineEdit *>(QStringLiteral("searchEdit"));
            const qint64 loaded = timer.nsecsElapsed();
            // keyClick delivers the press and release before it returns, so directly connected
            // filtering is inside the next reading.
            QTest::keyClick(search, Qt::Key_7);
            dialogTimes.push_back(timer.nsecsElapsed() / 1e6);
            dialogKeyTimes.push_back((timer.nsecsElapsed() - loaded) / 1e6);
        }

        timer.restart();
        {
            QListWidget list;
            list.addItems(texts);
            const qint64 loaded = timer.nsecsElapsed();
            const QString text = QStringLiteral("7");
            // indexOf gives -1 for a text without a 7 and the row is hidden. A text holding
            // fader17 gives 0 or more and stays.
            for (int row = 0; row < list.count(); ++row)
                list.item(row)->setHidden(list.item(row)->text().indexOf(text, 0, Qt::CaseInsensitive) < 0);
            plainTimes.push_back(timer.nsecsElapsed() / 1e6);
            plainKeyTimes.push_back((timer.nsecsElapsed() - loaded) / 1e6);
        }
    }
    const double dialogMs = median(dialogTimes);
    const double plainMs = median(plainTimes);
    std::printf("%d mappings, load + one keystroke (median of %d)\n", Mappings, Rounds);
    std::printf("  control list:        %8.2f ms\n", dialogMs);
    std::printf("  plain QListWidget:   %8.2f ms\n", plainMs);
    std::printf("  ratio:               %8.2f\n", dialogMs / plainMs);
    const double dialogKeyMs = median(dialogKeyTimes);
    const double plainKeyMs = median(plainKeyTimes);
    std::printf("the keystroke alone: control list %.2f ms, plain %.2f ms, ratio %.2f\n", dialogKeyMs, plainKeyMs,
        dialogKeyMs / plainKeyMs);
    // Empties the table while the nodes its mappings were set for still exist. On return the
    // registry goes before the table it points to.
    table.clear();
    return 0;
}
