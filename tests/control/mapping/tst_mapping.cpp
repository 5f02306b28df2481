/*
 * Checks the data behind control mappings: the settings struct and its filter part, their stored
 * form, and the table that ties settings to the nodes of a control tree. Settings go out as nested
 * variant maps, or as lists that alternate path and settings, and come back through the matching
 * read functions. Where a tree is used, the table is declared before the registry that points to
 * it, so the registry is destroyed first. Table changes are compared as strings gathered by an
 * observer, and dropped or repaired input is checked through captured log lines.
 */
#include "control/devices/controldeviceregistry.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingsettings.h"
#include "control/mapping/mappingtable.h"
#include "tests/support/logcapture.h"
#include "tests/support/testdevice.h"
#include "tests/support/testmain.h"

#include <cmath>
#include <limits>

namespace {

// The kind is what separates two mappings of one node in the table, so cases vary it and may keep
// the default URL. Nothing here makes the URL agree with the kind.
MappingSettings settingsOfKind(int kind, const std::string &url = "/midi/dev/1/cc7")
{
    MappingSettings settings;
    settings.channelInfos.url = url;
    settings.channelInfos.device.kind = kind;
    return settings;
}

// Records what a table tells its observers.
class TableWatcher : public CFContainerObserver<MappingTable, ControlNodeMapping>
{
public:
    // The callbacks are passed in the order added, changed, removed. They capture this, so a
    // watcher must stay at its address as long as the table can notify it.
    explicit TableWatcher(MappingTable &table)
    {
        table.addObserver(this, [this](const MappingTable &, ControlNodeMapping &m) { events << "added " + path(m); },
            [this](const MappingTable &, ControlNodeMapping &m) { events << "changed " + path(m); },
            [this](const MappingTable &, ControlNodeMapping &m) { events << "removed " + path(m); });
    }
    // Goes through the mapping's node, so the table has to announce a removal while that node
    // still exists.
    static QString path(ControlNodeMapping &m) { return QString::fromStdString(m.node()->path()); }
    // Oldest first, one entry per notification, such as "added /n".
    QStringList events;
};

} // namespace

// Qt Test runs each private slot as a case; a slot ending in _data supplies the rows for its
// namesake. The class has no members, so cases share nothing through it.
class TestMapping : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultSettings()
    {
        const MappingSettings settings;
        // The struct starts at kind 13, while a stored form without a kind reads as 0 (see
        // absentKeysReadAsZero). The two starting points are not interchangeable.
        QCOMPARE(settings.channelInfos.device.kind, 13);
        QVERIFY(settings.channelInfos.url.empty() && settings.channelInfos.device.url.empty());
        QCOMPARE(settings.sourceMin, 0.0);
        QCOMPARE(settings.sourceMax, 1.0);
        QCOMPARE(settings.targetMax, 1.0);
        QCOMPARE(settings.sensitivity, 1.0);
        QVERIFY(!settings.toggle && !settings.circular && !settings.filterSettings.active);
        // Even an inactive filter has a complete type, with one value and one label for its
        // parameter.
        QCOMPARE(settings.filterSettings.filterType, 0);
        QCOMPARE(settings.filterSettings.parameters, std::vector<double>{0.2});
        QCOMPARE(settings.filterSettings.parameterNames, std::vector<std::string>{"Duration (sec)"});
    }

    void choosingAFilterType()
    {
        FilterSettings filter;
        filter.setFilterType(2);
        QCOMPARE(filter.parameters, (std::vector<double>{0.0, 0.0, 0.6}));
        // Choosing the type that is already set must not reload its defaults, or the user's 0.9
        // would fall back to 0.6.
        filter.parameters[2] = 0.9;
        filter.setFilterType(2);
        QCOMPARE(filter.parameters[2], 0.9);
        // No parameters are known for 7, so both lists end up empty instead of keeping the three
        // entries of type 2.
        filter.setFilterType(7);
        QVERIFY(filter.parameters.empty() && filter.parameterNames.empty());
    }

    void equality()
    {
        MappingSettings a;
        MappingSettings b;
        // Labels do not count in the comparison; only the parameter values of a filter could make
        // these two differ.
        b.filterSettings.parameterNames = {"other"};
        QVERIFY(a == b);
        // NaN is unequal to itself, so settings that hold one differ even from an identical copy.
        // A reader that let NaN through would make such settings look changed at each comparison.
        a.sensitivity = b.sensitivity = std::numeric_limits<double>::quiet_NaN();
        QVERIFY(a != b);
        MappingSettings c;
        // The comparison reaches down to the nested device infos: this one URL is enough.
        c.channelInfos.device.url = "x";
        QVERIFY(c != MappingSettings());
    }

    void storedFormRoundTrip()
    {
        MappingSettings settings = settingsOfKind(1);
        settings.channelInfos.name = "1/cc7";
        settings.channelInfos.path = "Device/1/cc7";
        settings.channelInfos.device.url = "/midi/dev";
        settings.sourceMin = 0.25;
        settings.toggle = true;
        settings.circular = true;
        settings.sensitivity = 3.0;
        settings.filterSettings.active = true;
        // The type goes in before the parameters, because setting it loads 0.0, 0.0, 0.6 over
        // whatever the list held.
        settings.filterSettings.setFilterType(2);
        settings.filterSettings.parameters = {0.1, 0.2, 0.3};
        const QVariantMap map = mappingSettingsToVariant(settings);
        // The stored form names the filter type by its text, not its number, and numbers the
        // parameters from 0, so filterParam2 is the third one. Changing either would make saved
        // projects unreadable.
        QCOMPARE(map.value("filterSettings").toMap().value("filterType"), QVariant("Attack Release"));
        QCOMPARE(map.value("filterSettings").toMap().value("filterParam2"), QVariant(0.3));
        QCOMPARE(map.value("channelInfos").toMap().value("device").toMap().value("ct"), QVariant(1));
        QVERIFY(mappingSettingsFromVariant(map) == settings);
    }

    // Reading starts from zero and not from the struct's defaults: sourceMax and sensitivity are
    // 1.0 in a new MappingSettings but 0.0 here.
    void absentKeysReadAsZero()
    {
        const MappingSettings settings = mappingSettingsFromVariant(QVariantMap());
        QCOMPARE(settings.sourceMax, 0.0);
        QCOMPARE(settings.sensitivity, 0.0);
        QCOMPARE(settings.channelInfos.device.kind, 0);
        QCOMPARE(settings.filterSettings.filterType, 0);
        // Type 0 has one parameter, so the list still gets one entry, read as 0.0 and not as the
        // default 0.2.
        QCOMPARE(settings.filterSettings.parameters, std::vector<double>{0.0});
    }

    void copyAndPasteInPathOrder()
    {
        std::map<std::string, MappingSettings> mappings{{"visible", settingsOfKind(1)}, {"opacity", settingsOfKind(3)}};
        const QVariantList list = copyMappings(mappings);
        // Two mappings give four entries, path then settings for each. std::map sorts its keys,
        // hence "opacity" before "visible" although it was given second.
        QCOMPARE(list.size(), 4);
        QCOMPARE(list.at(0), QVariant("opacity"));
        QCOMPARE(list.at(2), QVariant("visible"));
        const auto pasted = pasteMappings(list);
        QCOMPARE(pasted.size(), std::size_t(2));
        QVERIFY(pasted.at("opacity") == settingsOfKind(3));
    }

    void pathsAndSearches()
    {
        MappingTable table;
        ControlNodeRegistry registry(&table);
        // The names "a", "ab" and "application" share a beginning, so a search that compared
        // prefixes instead of whole path segments would find the wrong node.
        ControlNode *app = registry.root()->addChildNode("application", "Application");
        ControlNode *a = registry.root()->addChildNode("a", "A");
        ControlNode *ab = registry.root()->addChildNode("ab", "AB");
        MappableControlNode *ax = a->addMappableChildNode("x", "X", CFValue(0.5, 0.0, 1.0), false);
        MappableControlNode *abx = ab->addMappableChildNode("x", "X", CFValue(true), false);

        QCOMPARE(registry.root()->path(), std::string());
        QCOMPARE(app->path(), std::string("/application"));
        QCOMPARE(app->labelPath(), std::string("/Application"));
        // The root answers to both the empty path and a lone slash; below, a missing leading slash
        // or an extra trailing one makes no difference.
        QVERIFY(registry.findNode("") == registry.root());
        QVERIFY(registry.findNode("/") == registry.root());
        QVERIFY(registry.findNode("ab/x") == abx);
        QVERIFY(registry.findNode("/a/x/") == ax);
        // The node exists but takes no mapping, so this search gives null where findNode would
        // succeed.
        QVERIFY(registry.findMappableNode("a") == nullptr);
        QVERIFY(registry.findNode("/a/y") == nullptr);
        QCOMPARE(ax->relativePath(ax), std::string());
        QCOMPARE(ax->relativePath(registry.root()), std::string("a/x"));
        QVERIFY(registry.root()->isAncestorOf(ax));
        // A node is not its own ancestor, though its relative path to itself is valid and empty.
        QVERIFY(!ax->isAncestorOf(ax));
    }

    void tableKeepsOneMappingPerNodeAndKind()
    {
        MappingTable table;
        ControlNodeRegistry registry(&table);
        MappableControlNode *node = registry.root()->addMappableChildNode("n", "N", CFValue(0.0, 0.0, 1.0), false);
        TableWatcher watcher(table);

        ControlNodeMapping *midi = table.setMapping(node, settingsOfKind(1));
        MappingSettings changed = settingsOfKind(1);
        changed.toggle = true;
        // Same node and same kind: the existing mapping is altered in place, so pointers to it
        // stay good. The second call brings equal settings and must not notify, which is why the
        // list below has a single "changed".
        QVERIFY(table.setMapping(node, changed) == midi);
        QVERIFY(table.setMapping(node, changed) == midi);
        // Another kind on the same node adds a second mapping beside the first.
        ControlNodeMapping *osc = table.setMapping(node, settingsOfKind(3));
        QVERIFY(osc != midi);
        QCOMPARE(table.mappingsOfNode(node), (std::vector<ControlNodeMapping *>{midi, osc}));
        QCOMPARE(watcher.events, (QStringList{"added /n", "changed /n", "added /n"}));

        // A copy held elsewhere removes the table's own mapping.
        const ControlNodeMapping copy(*midi);
        // The copy lives at another address, so the table has to find its own mapping by what it
        // maps and not by pointer.
        table.removeMapping(copy);
        QCOMPARE(table.mappings(), std::vector<ControlNodeMapping *>{osc});
        QCOMPARE(watcher.events.last(), QString("removed /n"));
        // With its counterpart gone the copy matches nothing. The call must leave the other
        // mapping of the same node alone.
        table.removeMapping(copy);
        QCOMPARE(table.mappings().size(), std::size_t(1));
    }

    void removingASubtreeRemovesItsMappingsDeepestFirst()
    {
        MappingTable table;
        ControlNodeRegistry registry(&table);
        ControlNode *group = registry.root()->addChildNode("group", "Group");
        MappableControlNode *a = group->addMappableChildNode("a", "A", CFValue(true), false);
        ControlNode *b = group->addChildNode("b", "B");
        MappableControlNode *c = b->addMappableChildNode("c", "C", CFValue(true), false);
        ControlNodeMapping *ma = table.setMapping(a, settingsOfKind(1));
        ControlNodeMapping *mc1 = table.setMapping(c, settingsOfKind(1));
        ControlNodeMapping *mc2 = table.setMapping(c, settingsOfKind(2));
        // The group's direct child comes first, then the mappings of the deeper node. The node b
        // between them takes no mapping and adds nothing.
        QCOMPARE(table.mappingsOfSubtree(group), (std::vector<ControlNodeMapping *>{ma, mc1, mc2}));

        // Created after the three mappings, so the events counted below are removals and not
        // additions.
        TableWatcher watcher(table);
        registry.root()->removeChildNode(group);
        QVERIFY(table.mappings().empty());
        QCOMPARE(watcher.events.size(), 3);
        QVERIFY(registry.findNode("/group") == nullptr);
    }

    void saveAndLoadTheProjectForm()
    {
        MappingTable table;
        ControlNodeRegistry registry(&table);
        MappableControlNode *node = registry.root()->addChildNode("surfaces", "Surfaces")
                                        ->addMappableChildNode("opacity", "Opacity", CFValue(1.0, 0.0, 1.0), false);
        MappingSettings settings = settingsOfKind(3);
        settings.targetMax = 0.5;
        table.setMapping(node, settings);
        QVariantList list = saveMappingTable(table);
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0), QVariant("/surfaces/opacity"));
        // A pair whose path has no node in the tree. Loading skips it with a log line, restores
        // the rest and still returns true.
        list << QString("/surfaces/gone") << mappingSettingsToVariant(settings);

        MappingTable other;
        LogCapture capture;
        QVERIFY(loadMappingTable(other, list, &registry, true));
        QVERIFY(capture.contains("LOG: Error restoring mapping table: control node /surfaces/gone is not present"));
        QCOMPARE(other.mappings().size(), std::size_t(1));
        QVERIFY(other.mappings().front()->node() == node);
        QVERIFY(other.mappings().front()->settings() == settings);
        QVERIFY(other.isActive());
    }

    // Older projects name the channel by URL alone; the live channel gives
    // its infos and wins over any "channelInfos" beside it.
    void theLegacyChannelKeyWins()
    {
        TestDevice device("dev", 3);
        // The device has to be open for the URL below to lead to a live channel.
        QVERIFY(device.open());
        // Kind and URL here differ from the live channel's, so falling back to "channelInfos"
        // would fail the checks.
        QVariantMap map = mappingSettingsToVariant(settingsOfKind(1, "/midiin/other/1/cc7"));
        map.insert("channel", QString("/osc/dev/real/fader"));
        const MappingSettings read = mappingSettingsFromVariant(map);
        QCOMPARE(read.channelInfos.url, std::string("/osc/dev/real/fader"));
        QCOMPARE(read.channelInfos.name, std::string("real/fader"));
        QCOMPARE(read.channelInfos.device.kind, 3);
        QCOMPARE(read.channelInfos.device.url, std::string("/osc/dev"));

        // A dead legacy URL gives default infos; the "channelInfos" still in the map is not used
        // in its place.
        map.insert("channel", QString("/osc/nobody/real/x"));
        QVERIFY(mappingSettingsFromVariant(map).channelInfos == ChannelInfos());
        device.close();
    }

    void nonFiniteNumbersReadAsZero_data()
    {
        // The key picks the stored entry to spoil, then the field to check, and is finally looked
        // for in the log line.
        QTest::addColumn<QString>("key");
        QTest::addColumn<double>("stored");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("NaN source minimum") << "sourceMin" << nan;
        QTest::newRow("infinite source maximum") << "sourceMax" << inf;
        QTest::newRow("NaN target minimum") << "targetMin" << nan;
        QTest::newRow("negative infinite target maximum") << "targetMax" << -inf;
        QTest::newRow("NaN sensitivity") << "sensitivity" << nan;
        QTest::newRow("NaN filter parameter") << "filterParam0" << nan;
    }

    void nonFiniteNumbersReadAsZero()
    {
        QFETCH(QString, key);
        QFETCH(double, stored);
        MappingSettings settings = settingsOfKind(1);
        // Nonzero starting numbers, so that a zero afterwards can come only from the repair.
        settings.sourceMin = settings.targetMin = 0.5;
        settings.sourceMax = settings.targetMax = settings.sensitivity = 2.0;
        QVariantMap map = mappingSettingsToVariant(settings);
        // Filter parameters sit one map deeper. QVariantMap::value returns a copy, so the inner
        // map is changed and then put back.
        if (key.startsWith("filter")) {
            QVariantMap filter = map.value("filterSettings").toMap();
            filter.insert(key, stored);
            map.insert("filterSettings", filter);
        } else {
            map.insert(key, stored);
        }
        LogCapture log;
        // The second argument is the node path that the log line must name, so that a user can
        // tell which mapping was repaired.
        const MappingSettings read = mappingSettingsFromVariant(map, "/surfaces/Q/opacity");
        const QHash<QString, double> fields = {{"sourceMin", read.sourceMin}, {"sourceMax", read.sourceMax},
            {"targetMin", read.targetMin}, {"targetMax", read.targetMax}, {"sensitivity", read.sensitivity},
            {"filterParam0", read.filterSettings.parameters.at(0)}};
        QCOMPARE(fields.value(key), 0.0);
        for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
            QVERIFY(std::isfinite(it.value()));
        bool logged = false;
        for (const QString &line : log.texts())
            logged = logged || (line.startsWith("LOG: ") && line.contains("/surfaces/Q/opacity") && line.contains(key));
        QVERIFY(logged);
    }

    void aNonNumberKindReadsAsTheKeyKind()
    {
        QVariantMap device = deviceInfosToVariant(DeviceInfos());
        device.insert("ct", std::numeric_limits<double>::quiet_NaN());
        QCOMPARE(deviceInfosFromVariant(device).kind, 0);
        // Far outside the range of int, where a plain conversion from double is undefined in C++;
        // it reads as 0, as NaN does.
        device.insert("ct", 1e300);
        QCOMPARE(deviceInfosFromVariant(device).kind, 0);
        device.insert("ct", 3.0);
        QCOMPARE(deviceInfosFromVariant(device).kind, 3);
    }

    void anOddListDropsItsLastPath()
    {
        MappingTable table;
        ControlNodeRegistry registry(&table);
        MappableControlNode *node = registry.root()->addMappableChildNode("n", "N", CFValue(1.0, 0.0, 1.0), false);
        table.setMapping(node, settingsOfKind(3));
        QVariantList list = saveMappingTable(table);
        // The spare path equals the one already stored with settings, so dropping it must not
        // disturb the mapping loaded for /n.
        list << QString("/n");

        MappingTable other;
        LogCapture capture;
        QVERIFY(loadMappingTable(other, list, &registry, true));
        QCOMPARE(other.mappings().size(), std::size_t(1));
        QVERIFY(other.isActive());
        QVERIFY(capture.contains("LOG: Error restoring mapping table: control node /n has no settings; dropped"));

        // Pasting words its own message, so the log is emptied to judge it apart from the loading
        // above.
        capture.clear();
        QCOMPARE(pasteMappings(list).size(), std::size_t(1));
        QVERIFY(capture.contains("LOG: Stored mappings: the path /n has no settings; dropped"));
    }

    void loadingWithoutClearingMerges()
    {
        MappingTable table;
        ControlNodeRegistry registry(&table);
        MappableControlNode *a = registry.root()->addMappableChildNode("a", "A", CFValue(1.0, 0.0, 1.0), false);
        MappableControlNode *b = registry.root()->addMappableChildNode("b", "B", CFValue(1.0, 0.0, 1.0), false);
        table.setMapping(a, settingsOfKind(3));
        MappingSettings changed = settingsOfKind(3);
        changed.sensitivity = 4.0;
        const QVariantList list{QString("/a"), mappingSettingsToVariant(changed), QString("/b"),
            mappingSettingsToVariant(settingsOfKind(1))};
        // With false the existing mappings stay: /a has its kind 3 settings replaced, while /b
        // gains a mapping of kind 1.
        QVERIFY(loadMappingTable(table, list, &registry, false));
        QCOMPARE(table.mappings().size(), std::size_t(2));
        QCOMPARE(table.findMapping(a, 3)->settings().sensitivity, 4.0);
        QVERIFY(table.findMapping(b, 1));
    }

    void tableOutlivingItsNodesStillEmpties()
    {
        auto table = std::make_unique<MappingTable>();
        {
            // This scope ends the registry before the table. The other cases do the same through
            // the reverse destruction of locals, so they depend on this working.
            ControlNodeRegistry registry(table.get());
            MappableControlNode *node = registry.root()->addMappableChildNode("n", "N", CFValue(true), false);
            table->setMapping(node, settingsOfKind(1));
        }
        // The registry went first without removing the mapping; clearing
        // must not reach for the deleted node.
        table->clear();
        QVERIFY(table->mappings().empty());
    }
};

// The class with Q_OBJECT is defined in this source file, so moc's output has to be included here,
// after it.
KORVALITE_TEST_MAIN(TestMapping)
#include "tst_mapping.moc"
