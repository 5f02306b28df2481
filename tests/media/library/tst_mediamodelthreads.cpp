// The media model's entries that change its list or that the control path
// calls (the media controller, the document's direct setters): called from
// another thread, each reports its class and function to the thread check;
// on the application's thread none does. Each row calls an entry with
// arguments that leave the model as it was (an unknown id, the cards it
// already holds), so the call itself is harmless from any thread.
#include "core/threadcheck.h"
#include "media/library/mediamodel.h"
#include "tests/support/testmain.h"
#include "tests/support/threadfailures.h"

#include <QtCore/QDir>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using ThreadFailures::joined;
using ThreadFailures::names;
using ThreadFailures::recordFailure;
using ThreadFailures::takeFailures;

struct Entry {
    // "MediaModel::function", as the report names it.
    const char *function;
    std::function<void(MediaModel &)> call;
};

const std::vector<Entry> &entryTable()
{
    static const std::vector<Entry> list = {
        {"MediaModel::visualById", [](MediaModel &m) { m.visualById(-5, false); }},
        {"MediaModel::visualByName", [](MediaModel &m) { m.visualByName(QStringLiteral("none")); }},
        {"MediaModel::visualByUrl", [](MediaModel &m) { m.visualByUrl(QStringLiteral("none")); }},
        {"MediaModel::importVisual", [](MediaModel &m) { m.importVisual(m.visuals().at(0)->url()); }},
        {"MediaModel::importTestCards", [](MediaModel &m) { m.importTestCards(); }},
        {"MediaModel::loadVisualSource", [](MediaModel &m) { m.loadVisualSource(nullptr); }},
        {"MediaModel::removeVisual", [](MediaModel &m) { m.removeVisual(nullptr); }},
        {"MediaModel::removeVisualById", [](MediaModel &m) { m.removeVisualById(-5); }},
        {"MediaModel::clear", [](MediaModel &m) { m.clear(false); }},
        {"MediaModel::replaceVisualFile", [](MediaModel &m) { m.replaceVisualFile(-5, QStringLiteral("none")); }},
        {"MediaModel::nextVisualId", [](MediaModel &m) { m.nextVisualId(KVVisual::Image); }},
        {"MediaModel::loadMediaLists", [](MediaModel &m) { m.loadMediaLists(QDir(), QDir(), QVariantMap()); }},
    };
    return list;
}

} // namespace

class TestMediaModelThreads : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        ThreadCheck::setFailureHandler(&recordFailure);
        takeFailures();
    }

    void cleanup() { ThreadCheck::setFailureHandler(nullptr); }

    void checkedEntries_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<bool>("fromAnotherThread");
        for (int i = 0; i < int(entryTable().size()); ++i) {
            const char *function = entryTable()[std::size_t(i)].function;
            QTest::addRow("%s, main thread", function) << i << false;
            QTest::addRow("%s, another thread", function) << i << true;
        }
    }

    void checkedEntries()
    {
        QFETCH(int, entry);
        QFETCH(bool, fromAnotherThread);
        if (fromAnotherThread && !ThreadCheck::compiledIn())
            QSKIP("a build without the thread checks");
        const Entry &tested = entryTable()[std::size_t(entry)];
        MediaModel model(nullptr, nullptr);
        const int rows = model.rowCount();
        QVERIFY(rows > 0);
        takeFailures();
        if (fromAnotherThread) {
            std::thread caller([&tested, &model] { tested.call(model); });
            caller.join();
        } else {
            tested.call(model);
        }
        const std::vector<std::string> failures = takeFailures();
        QCOMPARE(model.rowCount(), rows);
        if (!fromAnotherThread) {
            QVERIFY2(failures.empty(), joined(failures).constData());
            return;
        }
        QVERIFY2(names(failures, tested.function), joined(failures).constData());
    }
};

KORVALITE_TEST_MAIN(TestMediaModelThreads)
#include "tst_mediamodelthreads.moc"
