/*
 * Checks the shared id counter, the Log class and the functions that allocate float and vector
 * arrays. The id check depends on running first, since the counter belongs to the process; the log
 * slots each build their own Log and read it back through a callback or a temporary file. The
 * array slots check alignment, start values, refused sizes and the reuse of freed blocks, also
 * across threads. One of them reads Linux's /proc and /sys files to see how the memory is backed.
 */
#include "engine3d/core/alignedarrays.h"
#include "engine3d/core/idcounter.h"
#include "engine3d/core/log.h"
#include "engine3d/core/math.h"
#include "engine3d/plugins/plugin.h"
#include "engine3d/scene/node.h"

#include "tests/support/testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <string>
#include <thread>
#include <vector>

using namespace gxl3d;

namespace {

// How many of the `count` elements of `array` differ from `value`.
size_t countOther(const vec4 *array, size_t count, const vec4 &value)
{
    size_t other = 0;
    // Each comparison yields 0 or 1, so an element counts once however many of its components
    // differ.
    for (size_t i = 0; i < count; ++i)
        other += array[i].x != value.x || array[i].y != value.y || array[i].z != value.z || array[i].w != value.w;
    return other;
}

// Log callback: `lines` is the pointer handed to set_callback and must point to a QStringList that
// lives as long as the log may write.
void collect(const char *line, void *lines)
{
    static_cast<QStringList *>(lines)->append(QString::fromUtf8(line));
}

// A file that cannot be opened gives an empty array, the same as an empty file. On a system
// without /proc the two readers below therefore end in -1.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// A counter of /proc/vmstat, -1 where it is not there.
qint64 vmstat(const QByteArray &name)
{
    for (const QByteArray &line : readAll(QStringLiteral("/proc/vmstat")).split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // The whole name has to match, so a counter whose name merely begins the same way is
        // passed over.
        if (fields.size() == 2 && fields[0] == name)
            return fields[1].toLongLong();
    }
    return -1;
}

// The kilobytes of huge pages backing the mapping that holds `address`,
// from /proc/self/smaps; -1 where no mapping holds it.
qint64 hugePageKilobytes(const void *address)
{
    const quintptr a = reinterpret_cast<quintptr>(address);
    bool inside = false;
    for (const QByteArray &line : readAll(QStringLiteral("/proc/self/smaps")).split('\n')) {
        const int dash = line.indexOf('-');
        const int space = line.indexOf(' ');
        // Mapping headers have a dash before their first space. For "00400000-0040b000 r-xp" the
        // dash is at 8 and the space at 17, so the end address is the 8 characters from 9. A line
        // such as "Size: 4 kB" has no such dash.
        if (dash > 0 && space > dash && !line.startsWith("AnonHugePages")) {
            bool ok1 = false, ok2 = false;
            const quintptr begin = line.left(dash).toULongLong(&ok1, 16);
            const quintptr end = line.mid(dash + 1, space - dash - 1).toULongLong(&ok2, 16);
            if (ok1 && ok2) {
                // The end is exclusive. Each header sets the flag anew, so a figure is taken only
                // from the mapping that holds the address.
                inside = begin <= a && a < end;
                continue;
            }
        }
        // The label is 14 characters long; "AnonHugePages:  2048 kB" gives 2048.
        if (inside && line.startsWith("AnonHugePages:"))
            return line.mid(14).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace

class Testlog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs first: nothing in the process has drawn an id yet.
    void firstIdIsTwo();
    void levels_data();
    void levels();
    void prefixAndCounters();
    void disabledLogWritesNoFile();
    void fileOpensAtFirstLineAndAppends();
    void longMessageIsCut();
    void alignedArrays_data();
    void alignedArrays();
    void alignedArrayOverflowFails();
    void filledArrays_data();
    void filledArrays();
    void largeArraysTakeHugePages();
    void arraysGivenBackAreNeverShared_data();
    void arraysGivenBackAreNeverShared();
    void arraysOfManyThreadsKeepTheirValues();

private:
    // Holds the log files of the slots that write some, and is deleted with the test object.
    QTemporaryDir m_dir;
};

// The exact numbers depend on the order of construction: two direct draws take 2 and 3, the node 4
// and the plugin 5. Anything that draws an id earlier in the process shifts them all.
void Testlog::firstIdIsTwo()
{
    QCOMPARE(next_id(), 2u);
    QCOMPARE(next_id(), 3u);
    // Nodes and plugins draw from the same counter.
    Node node;
    Plugin plugin;
    QCOMPARE(node.get_id(), 4u);
    QCOMPARE(plugin.get_id(), 5u);
    // The default name is built from the id.
    QCOMPARE(QString::fromUtf8(node.get_name()), QStringLiteral("node_4"));
}

// A threshold of 0 is no level here; it tells levels() to leave the default of 3. A line is
// written when its level is not above the threshold, so 3 passes the default and 4 is dropped.
void Testlog::levels_data()
{
    QTest::addColumn<int>("threshold");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("written");
    QTest::newRow("default threshold drops level 4") << 0 << 4 << false;
    QTest::newRow("default threshold keeps level 3") << 0 << 3 << true;
    QTest::newRow("default threshold keeps level 1") << 0 << 1 << true;
    QTest::newRow("threshold 4 keeps level 4") << 4 << 4 << true;
    QTest::newRow("threshold 1 drops level 2") << 1 << 2 << false;
}

void Testlog::levels()
{
    QFETCH(int, threshold);
    QFETCH(int, level);
    QFETCH(bool, written);
    Log log;
    QCOMPARE(log.get_level(), 3);
    if (threshold)
        log.set_level(threshold);
    QStringList lines;
    log.set_callback(collect, &lines);
    log.enable();
    log.write(level, "message %d", 7);
    log.write_text(level, "text");
    log.write_raw(level, "raw");
    log.write_raw_format(level, "raw %s", "format");
    // All four ways of writing obey the threshold alike, so either every line arrives or none
    // does.
    QCOMPARE(lines.size(), written ? 4 : 0);
}

void Testlog::prefixAndCounters()
{
    Log log;
    QStringList lines;
    log.set_callback(collect, &lines);
    // A new log is off. This line is neither delivered nor counted, as the counter of 1 on the
    // next prefixed line shows.
    log.write(1, "before enabling");
    QVERIFY(lines.isEmpty());
    log.enable();
    log.write(1, "first %s", "line");
    log.write_raw(1, "raw line");
    log.write_text(1, "second line");
    // Null texts are dropped without a line and without moving the counter.
    log.write(1, nullptr);
    log.write_text(1, nullptr);
    QCOMPARE(lines.size(), 3);

    // Captures the ten-digit line counter, the mark and the text. The mark tells the two prefixed
    // forms apart: ">" for write, ">>" for write_text.
    const QRegularExpression prefixed(
        QStringLiteral("^\\d{4}:\\d{2}:\\d{2}@\\d{2}:\\d{2}:\\d{2}\\((\\d{10})\\) (>>?) (.*)\n$"));
    const QRegularExpressionMatch first = prefixed.match(lines[0]);
    QVERIFY2(first.hasMatch(), qPrintable(lines[0]));
    QCOMPARE(first.captured(1), QStringLiteral("0000000001"));
    QCOMPARE(first.captured(2), QStringLiteral(">"));
    QCOMPARE(first.captured(3), QStringLiteral("first line"));
    // A raw line has no prefix and does not count.
    QCOMPARE(lines[1], QStringLiteral("raw line\n"));
    const QRegularExpressionMatch second = prefixed.match(lines[2]);
    QVERIFY2(second.hasMatch(), qPrintable(lines[2]));
    QCOMPARE(second.captured(1), QStringLiteral("0000000002"));
    QCOMPARE(second.captured(2), QStringLiteral(">>"));
    QCOMPARE(second.captured(3), QStringLiteral("second line"));
    // Three lines were delivered, but the raw one is not counted.
    QCOMPARE(log.get_line_counter(), 2);
}

void Testlog::disabledLogWritesNoFile()
{
    const QString path = m_dir.filePath(QStringLiteral("disabled.txt"));
    Log log;
    log.set_filename(path.toUtf8().constData());
    // Switching the log on and off again must not create the file by itself.
    log.enable();
    log.disable();
    log.write(1, "nothing");
    log.write_text(1, "nothing");
    QVERIFY(!QFile::exists(path));
    // Enabled but below the threshold: still no file.
    log.enable();
    log.write(4, "trace");
    QVERIFY(!QFile::exists(path));
}

void Testlog::fileOpensAtFirstLineAndAppends()
{
    const QString path = m_dir.filePath(QStringLiteral("engine.txt"));
    {
        // The scope ends the writer before the file is read back.
        Log log;
        log.set_filename(path.toUtf8().constData());
        log.enable();
        // Enabling alone opens nothing; the file appears with the first line.
        QVERIFY(!QFile::exists(path));
        log.write(1, "one");
        QVERIFY(QFile::exists(path));
        log.close();
        // open(null, true) keeps the file name and appends from now on.
        QVERIFY(log.open(nullptr, true));
        // The null name passed to open leaves the earlier path in use, so "two" goes after "one"
        // in the same file.
        QCOMPARE(QString::fromUtf8(log.get_filename()), path);
        log.write(1, "two");
    }
    const QByteArray content = readAll(path);
    QVERIFY2(content.contains(" > one\n") && content.contains(" > two\n"), content.constData());
    {
        // A fresh Log does not inherit the append mode, so its first line replaces the earlier
        // content.
        Log log;
        log.set_filename(path.toUtf8().constData());
        log.enable();
        log.write(1, "three");
    }
    // A new writer without append truncates.
    const QByteArray truncated = readAll(path);
    QVERIFY(!truncated.contains("one"));
    QVERIFY(truncated.contains(" > three\n"));
}

void Testlog::longMessageIsCut()
{
    // A message longer than the formatting buffer is cut at its end instead
    // of running past it.
    Log log;
    QStringList lines;
    log.set_callback(collect, &lines);
    log.enable();
    const std::string big(Log::BufferSize + 5000, 'x');
    // The tail follows the long argument, so it must be missing if the cut is made at the end.
    log.write(1, "%s|tail", big.c_str());
    QCOMPARE(lines.size(), 1);
    const QString line = lines[0];
    const int start = line.indexOf(QLatin1String(" > ")) + 3;
    // Starts after the " > " mark, and the 1 taken off the length drops the closing newline. What
    // remains is one character short of the buffer, which leaves room for the terminator.
    const QString message = line.mid(start, line.size() - start - 1);
    QCOMPARE(message.size(), Log::BufferSize - 1);
    QVERIFY(!message.contains(QLatin1String("tail")));
    // The text form is not formatted and keeps its length.
    log.write_text(1, big.c_str());
    // The 5 is four characters of mark plus the newline.
    QCOMPARE(lines[1].size() - lines[1].indexOf(QLatin1String(" >> ")) - 5, int(big.size()));
}

// The kind picks the branch in alignedArrays; a number other than 0, 1 or 2 takes the vertex96
// one.
void Testlog::alignedArrays_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("alignment");
    QTest::newRow("vec4, 16") << 0 << 16;
    QTest::newRow("vec4, 64") << 0 << 64;
    QTest::newRow("float, 16") << 1 << 16;
    QTest::newRow("vec3, 32") << 2 << 32;
    QTest::newRow("vertex96, 16") << 3 << 16;
}

// Each allocation yields two pointers: the aligned array to use and the raw block behind it. The
// free functions take both by address and set them to null, which the checks after them confirm.
void Testlog::alignedArrays()
{
    QFETCH(int, kind);
    QFETCH(int, alignment);
    void *raw = nullptr;
    if (kind == 0) {
        vec4 *array = alloc_aligned_vec4_array(3, size_t(alignment), &raw);
        QVERIFY(array && raw);
        QCOMPARE(reinterpret_cast<uintptr_t>(array) % uintptr_t(alignment), uintptr_t(0));
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(array[i].x, 0.0f);
            QCOMPARE(array[i].y, 0.0f);
            QCOMPARE(array[i].z, 0.0f);
            // A vec4 starts as 0, 0, 0, 1 and not as all zeros.
            QCOMPARE(array[i].w, 1.0f);
        }
        free_aligned_vec4_array(&array, size_t(alignment), &raw);
        QVERIFY(!array);
    } else if (kind == 1) {
        float *array = alloc_aligned_float_array(5, size_t(alignment), &raw);
        QCOMPARE(reinterpret_cast<uintptr_t>(array) % uintptr_t(alignment), uintptr_t(0));
        for (int i = 0; i < 5; ++i)
            QCOMPARE(array[i], 0.0f);
        free_aligned_float_array(&array, size_t(alignment), &raw);
        QVERIFY(!array);
    } else if (kind == 2) {
        vec3 *array = alloc_aligned_vec3_array(4, size_t(alignment), &raw);
        QCOMPARE(reinterpret_cast<uintptr_t>(array) % uintptr_t(alignment), uintptr_t(0));
        QCOMPARE(array[3].z, 0.0f);
        free_aligned_vec3_array(&array, size_t(alignment), &raw);
    } else {
        void *array = alloc_aligned_vertex96_array(10, size_t(alignment), &raw);
        QCOMPARE(reinterpret_cast<uintptr_t>(array) % uintptr_t(alignment), uintptr_t(0));
        // 10 elements of 96 bytes make 960.
        memset(array, 0xab, 960); // the whole array is usable
        free_aligned_vertex96_array(&array, size_t(alignment), &raw);
        QVERIFY(!array);
    }
    QVERIFY(!raw);
}

void Testlog::alignedArrayOverflowFails()
{
    // A count whose byte size does not fit is refused, not wrapped around to
    // a small block.
    void *raw = reinterpret_cast<void *>(1);
    // At 16 bytes an element this asks for about twice SIZE_MAX, and the vertex96 request below
    // for about one and a half times.
    QVERIFY(!alloc_aligned_vec4_array(SIZE_MAX / 8, 16, &raw));
    QVERIFY(!raw);
    QVERIFY(!alloc_aligned_vertex96_array(SIZE_MAX / 64, 16, &raw));
}

void Testlog::filledArrays_data()
{
    QTest::addColumn<qulonglong>("count");
    QTest::newRow("empty") << 0ull;
    QTest::newRow("one") << 1ull;
    QTest::newRow("a dense model's channel") << 600000ull;
}

void Testlog::filledArrays()
{
    QFETCH(qulonglong, count);
    const vec4 value{1.0f, -2.0f, 3.5f, 1.0f};
    vec4 *array = new_vec4_array(size_t(count), value);
    // Even an empty array is a real pointer and is given back like the others.
    QVERIFY(array);
    size_t wrong = 0;
    for (size_t i = 0; i < size_t(count); ++i)
        wrong += array[i].x != value.x || array[i].y != value.y || array[i].z != value.z || array[i].w != value.w;
    QCOMPARE(wrong, size_t(0));
    delete_vec4_array(array);
    delete_vec4_array(nullptr);

    // Unlike the aligned functions, which return null, this one reports a size that does not fit
    // by throwing std::bad_alloc.
    bool refused = false;
    try {
        new_vec4_array(SIZE_MAX / 8, value);
    } catch (const std::bad_alloc &) {
        refused = true;
    }
    QVERIFY(refused);
}

void Testlog::largeArraysTakeHugePages()
{
    // A 16 MiB array is faulted in as huge pages: a dense model's vertex
    // channels load without thousands of small page faults.
    const QByteArray mode = readAll(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    // The kernel puts the active mode in brackets, so "[never]" means that huge pages are off.
    if (mode.isEmpty() || mode.contains("[never]"))
        QSKIP("this system has no transparent huge pages");
    // This counter covers the whole system and only grows, so it is the difference over the
    // allocation that matters, and other processes can add to it.
    const qint64 fallbacksBefore = vmstat("thp_fault_fallback");
    // 1048576 elements of 16 bytes are 16 MiB.
    const size_t count = size_t(1) << 20;
    vec4 *array = new_vec4_array(count, vec4{0.0f, 0.0f, 0.0f, 1.0f});
    // Read while the array is still allocated and after the fill has touched its pages. An address
    // in the middle lies well inside the mapping.
    const qint64 huge = hugePageKilobytes(array + count / 2);
    const qint64 fallbacks = vmstat("thp_fault_fallback") - fallbacksBefore;
    QCOMPARE(array[count - 1].w, 1.0f);
    delete_vec4_array(array);
    // Less than one huge page of 2048 kB is excused only if the kernel reported a fallback
    // meanwhile. Without one, the check below fails.
    if (huge < 2048 && fallbacks > 0)
        QSKIP("the system had no free huge page for the array");
    QVERIFY2(huge >= 2048, qPrintable(QStringLiteral("%1 kB in huge pages").arg(huge)));
}

// The sizes after the return vary around the freed block, 3 MiB in the first four rows: equal,
// slightly less, 1.5 MiB and 4 MiB.
void Testlog::arraysGivenBackAreNeverShared_data()
{
    // Element counts: 196608 elements are 3 MiB, 600000 a dense model's
    // channel.
    QTest::addColumn<qulonglong>("givenBack");
    QTest::addColumn<qulonglong>("count");
    QTest::newRow("the same size") << 196608ull << 196608ull;
    QTest::newRow("a little smaller") << 196608ull << 180000ull;
    QTest::newRow("half the size") << 196608ull << 98304ull;
    QTest::newRow("larger") << 196608ull << 262144ull;
    QTest::newRow("a dense model's channel") << 600000ull << 600000ull;
}

void Testlog::arraysGivenBackAreNeverShared()
{
    // A large array given back may be handed out again: the arrays made
    // after it each have a block of their own, and a filled one holds its
    // value, not what the array before it held.
    QFETCH(qulonglong, givenBack);
    QFETCH(qulonglong, count);
    const size_t n = size_t(count);
    const vec4 old{-7.0f, 7.0f, -7.0f, 7.0f}, filled{0.0f, 0.0f, 0.0f, 1.0f}, written{1.0f, 2.0f, 3.0f, 4.0f};
    // The second round starts with the blocks that the first one gave back.
    for (int round = 0; round < 2; ++round) {
        // Filled with a value used nowhere else, so leftovers in a reused block would be
        // recognised.
        delete_vec4_array(new_vec4_array(size_t(givenBack), old));
        vec4 *a = new_vec4_array(n, filled);
        // Storage comes without a promised content, so it is written in full before it is read.
        vec4 *b = new_vec4_storage(n);
        QVERIFY(a && b);
        // One block must end before the other begins, whichever comes first in memory.
        QVERIFY(a + n <= b || b + n <= a);
        // b is written before a is checked, so a shared element would show up in a.
        std::fill_n(b, n, written);
        QCOMPARE(countOther(a, n, filled), size_t(0));
        QCOMPARE(countOther(b, n, written), size_t(0));
        delete_vec4_array(a);
        delete_vec4_array(b);
    }
}

void Testlog::arraysOfManyThreadsKeepTheirValues()
{
    // Models are built on a loader's thread while the window's thread frees
    // others: no two threads are ever handed the same block.
    const int threadCount = 4, rounds = 16;
    // The threads add their counts here, and the comparison waits for the test's own thread.
    std::atomic<size_t> other{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([t, &other] {
            for (int round = 0; round < rounds; ++round) {
                // Cycles through 196608, 200704 and 204800 elements, so that blocks of different
                // sizes are given back and asked for.
                const size_t n = 196608 + size_t(round % 3) * 4096;
                // Thread and round are part of each value, and a and b differ in z and w, so a
                // write from another thread, round or array is noticed.
                const vec4 first{float(t), float(round), 0.0f, 1.0f}, second{float(t), float(round), 1.0f, 0.0f};
                vec4 *a = new_vec4_array(n, first);
                vec4 *b = new_vec4_storage(n);
                std::fill_n(b, n, second);
                // Gives the other threads a chance to run between the fill and the check, when a
                // shared block would be overwritten.
                std::this_thread::yield();
                other += countOther(a, n, first) + countOther(b, n, second);
                delete_vec4_array(b);
                delete_vec4_array(a);
            }
        });
    }
    // Each thread has to be joined before the vector is destroyed, since destroying a joinable
    // std::thread ends the program. It also makes the total final.
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(other.load(), size_t(0));
}

// The moc include after this line supplies the meta-object code for the class defined above.
KORVALITE_TEST_MAIN(Testlog)
#include "tst_log.moc"
