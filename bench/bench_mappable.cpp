// The mappable controls' learn-mode costs, each against the same work without
// them, in one run:
//  - painting 500 bound push buttons in learn mode 1 (overlay, colour and
//    label lookups) against painting them with the learn mode off;
//  - a list view writing the learn mode into 2,000 rows (refreshMappingRole)
//    against a plain setData loop over the same model.
// Prints the times and the ratios. Needs a display (xvfb-run) for the widgets.
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingmanager.h"
#include "control/mapping/mappingsettings.h"
#include "control/mapping/mappingtable.h"
#include "ui/control/qmappablelistview.h"
#include "ui/control/qmappablepushbutton.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QImage>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>

#include <cstdio>
#include <string>
#include <vector>

namespace {

double msPerRun(const QElapsedTimer &timer, int runs)
{
    return timer.nsecsElapsed() / 1e6 / runs;
}

double timePaint(QWidget &panel, QImage &target, int runs)
{
    panel.render(&target);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < runs; ++i)
        panel.render(&target);
    return msPerRun(timer, runs);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int runs = 20;

    MappingTable table;
    ControlNodeRegistry registry(&table);
    ControlNode *group = registry.root()->addChildNode("buttons", "Buttons");
    std::vector<MappableControlNode *> nodes;
    for (int i = 0; i < 2000; ++i) {
        const std::string name = "n" + std::to_string(i);
        nodes.push_back(group->addMappableChildNode(name, name, CFValue(0.0, 0.0, 1.0), false));
        if (i % 2 == 0) {
            MappingSettings settings;
            settings.channelInfos.device.kind = 1;
            settings.channelInfos.name = "1/cc" + std::to_string(i % 128);
            table.setMapping(nodes.back(), settings);
        }
    }

    // --- 500 bound buttons ---------------------------------------------------------
    QWidget panel;
    auto *layout = new QGridLayout(&panel);
    for (int i = 0; i < 500; ++i) {
        auto *button = new QMappablePushButton;
        button->setText(QStringLiteral("Button %1").arg(i));
        button->setControlNode(nodes[std::size_t(i)]);
        layout->addWidget(button, i / 20, i % 20);
    }
    panel.resize(2000, 1000);
    panel.ensurePolished();
    QImage target(panel.size(), QImage::Format_ARGB32_Premultiplied);
    MappingManager::instance()->setEditionMode(0);
    const double plainPaint = timePaint(panel, target, runs);
    MappingManager::instance()->setEditionMode(1);
    const double learnPaint = timePaint(panel, target, runs);
    MappingManager::instance()->setEditionMode(0);

    // --- 2,000 list rows -------------------------------------------------------------
    QStandardItemModel model;
    for (int i = 0; i < 2000; ++i)
        model.appendRow(new QStandardItem(QString::fromStdString("n" + std::to_string(i))));
    QMappableListView view;
    view.setModel(&model);
    view.setControlNode(group);
    MappingManager::instance()->setEditionMode(4);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < runs; ++i)
        view.refreshMappingRole();
    const double refresh = msPerRun(timer, runs);
    timer.restart();
    for (int i = 0; i < runs; ++i) {
        for (int row = 0; row < model.rowCount(); ++row)
            model.setData(model.index(row, 0), QVariant(4), MappingEditionModeRole);
    }
    const double plainSetData = msPerRun(timer, runs);
    MappingManager::instance()->setEditionMode(0);

    std::printf("paint 500 bound buttons: learn mode %.3f ms, mode 0 %.3f ms, ratio %.2f\n", learnPaint, plainPaint,
        learnPaint / plainPaint);
    std::printf("learn mode into 2000 rows: refreshMappingRole %.3f ms, setData loop %.3f ms, ratio %.2f\n", refresh,
        plainSetData, refresh / plainSetData);
    return 0;
}
