/*
 * Checks the line animations on their own, without a container: which object the factory makes for
 * an index, which stretches of the path a clock value lights, and how the two flickering types use
 * random numbers. The table of stretches builds a new animation for each row, evaluates it once
 * and compares the flattened numbers. The flicker tests instead keep one animation over many
 * calls, because its state is what they examine. They also depend on the C library's random
 * generator, which they seed first and, in two cases, read afterwards to count the values drawn.
 */
#include "surfaces/lines/lineanimations.h"
#include "tests/support/testmain.h"

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

// Segments flattened to start, end, startStroke, endStroke per segment.
typedef QVector<double> Flat;

// Yields four numbers per segment, so comparing the sizes of two flat lists also compares the
// number of stretches, and index i in a failure message belongs to segment i / 4.
Flat flatten(const QVector<LineSegment> &segments)
{
    Flat flat;
    for (const LineSegment &s : segments)
        flat << s.start << s.end << s.startStroke << s.endStroke;
    return flat;
}

// Builds a new animation for each call, so no state passes from one row to the next. The type has
// to lie in 1 to 12, since create() returns null for other indices and the pointer is used at
// once.
QVector<LineSegment> run(int type, int line, double time)
{
    std::unique_ptr<LineAnimation> animation(LineAnimation::create(type));
    QVector<LineSegment> out;
    animation->evaluate(line, 4, out, time);
    return out;
}

// Works on the caller's animation, so the state of a flicker survives from call to call and the
// order of the calls in a test matters.
bool lit(LineAnimation &animation, int line, double time)
{
    QVector<LineSegment> out;
    animation.evaluate(line, 10, out, time);
    return !out.isEmpty();
}

} // namespace

class Testlineanimations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void createAndNames_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::newRow("0 disabled") << 0 << "Disabled";
        QTest::newRow("1") << 1 << "Fill Up";
        QTest::newRow("2") << 2 << "Fill Sin";
        QTest::newRow("3") << 3 << "Fill Sin2";
        QTest::newRow("4") << 4 << "Fill Down";
        QTest::newRow("5") << 5 << "Chase";
        QTest::newRow("6") << 6 << "Centered S.";
        QTest::newRow("7") << 7 << "Centered";
        QTest::newRow("8") << 8 << "Serpentine";
        QTest::newRow("9") << 9 << "Flickering";
        QTest::newRow("10") << 10 << "Flickering S.";
        QTest::newRow("11") << 11 << "Transparent";
        QTest::newRow("12") << 12 << "Flow";
        QTest::newRow("13 unknown") << 13 << "Disabled";
        QTest::newRow("-1 unknown") << -1 << "Disabled";
    }

    void createAndNames()
    {
        QFETCH(int, index);
        QFETCH(QString, name);
        QCOMPARE(LineAnimation::typeName(index), name);
        std::unique_ptr<LineAnimation> animation(LineAnimation::create(index));
        // Outside 1 to 12 the pointer must be null, although typeName() still answers with
        // "Disabled". type() can therefore be asked only in the other branch.
        if (index < 1 || index > 12) {
            QVERIFY(!animation);
        } else {
            QVERIFY(animation);
            QCOMPARE(animation->type(), index);
        }
    }

    // The lit stretches of every animation at chosen clock values. The
    // per-line waves and glows are pinned with values worked out apart.
    void stretches_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("line");
        QTest::addColumn<double>("time");
        QTest::addColumn<Flat>("expected");

        // The glow rows follow (cos(5 x rate x clock) + 1) / 2. At rate 1 that reaches 0 for the
        // first time at pi / 5, hence that clock value below.
        const double pi = 3.141592653589793;
        // Phase: 1 stays 1, whole units wrap to 0, a negative clock runs back.
        QTest::newRow("fill up, clock 0: empty stretch dropped") << 1 << 0 << 0.0 << Flat();
        QTest::newRow("fill up, 0.3") << 1 << 0 << 0.3 << Flat{0, 0.3, 1, 1};
        QTest::newRow("fill up, exactly 1: full") << 1 << 0 << 1.0 << Flat{0, 1, 1, 1};
        QTest::newRow("fill up, 2 wraps to 0") << 1 << 0 << 2.0 << Flat();
        QTest::newRow("fill up, 2.25") << 1 << 0 << 2.25 << Flat{0, 0.25, 1, 1};
        QTest::newRow("fill up, -0.25 runs back to 0.75") << 1 << 0 << -0.25 << Flat{0, 0.75, 1, 1};
        QTest::newRow("fill up, -1 is phase 1") << 1 << 0 << -1.0 << Flat{0, 1, 1, 1};
        QTest::newRow("fill up, same for every line") << 1 << 3 << 0.3 << Flat{0, 0.3, 1, 1};
        QTest::newRow("fill down, 0.3") << 4 << 0 << 0.3 << Flat{0.7, 1, 1, 1};
        QTest::newRow("fill down, 0: empty") << 4 << 0 << 0.0 << Flat();
        QTest::newRow("fill down, 1: full") << 4 << 0 << 1.0 << Flat{0, 1, 1, 1};
        QTest::newRow("chase, 0") << 5 << 0 << 0.0 << Flat{0.25, 0.75, 1, 1};
        // Both ends are wrapped separately: 0.25 + 0.25 gives the start 0.5, while 0.75 + 0.25
        // gives 1, which wraps to 0. The animation passes the reversed stretch on as it is.
        QTest::newRow("chase, 0.25: end wraps before start") << 5 << 0 << 0.25 << Flat{0.5, 0, 1, 1};
        QTest::newRow("chase, 0.75") << 5 << 0 << 0.75 << Flat{0, 0.5, 1, 1};
        QTest::newRow("centered, 0: empty") << 6 << 0 << 0.0 << Flat();
        QTest::newRow("centered, 0.5: full") << 6 << 0 << 0.5 << Flat{0, 1, 1, 1};
        // The half width is 0.5 x sin(pi x phase): at 0.25 that is 0.5 x 0.7071 = 0.35355, and at
        // 0.5 it is 0.5, which fills the path.
        QTest::newRow("centered, 0.25")
            << 6 << 2 << 0.25 << Flat{0.5 - 0.35355339059327373, 0.5 + 0.35355339059327373, 1, 1};
        QTest::newRow("serpentine, 0") << 8 << 0 << 0.0 << Flat{0, 0.5, 1, 1};
        QTest::newRow("serpentine, 0.25") << 8 << 0 << 0.25 << Flat{0.25, 0.75, 1, 1};
        QTest::newRow("serpentine, 0.75 wraps: two stretches")
            << 8 << 0 << 0.75 << Flat{0, 0.25, 1, 1, 0.75, 1, 1, 1};
        // The end 0.5 + 0.5 wraps to 0, which counts as wrapped, so the part before it is [0, 0].
        // Unlike fill up at 0, this type does not drop a stretch of no length.
        QTest::newRow("serpentine, 0.5 keeps its empty stretch")
            << 8 << 0 << 0.5 << Flat{0, 0, 1, 1, 0.5, 1, 1, 1};
        QTest::newRow("serpentine, exactly 1") << 8 << 0 << 1.0 << Flat{0, 0.5, 1, 1, 1, 1, 1, 1};
        QTest::newRow("serpentine, ignores the line") << 8 << 5 << 0.25 << Flat{0.25, 0.75, 1, 1};
        // Line 0's wave is sin(2 pi t); line 1's runs at 1.279 with phase 168.279.
        QTest::newRow("fill sin, line 0 at 0") << 2 << 0 << 0.0 << Flat{0, 0.5, 1, 1};
        QTest::newRow("fill sin, line 0 at 0.25: full") << 2 << 0 << 0.25 << Flat{0, 1, 1, 1};
        QTest::newRow("fill sin, line 0 at 0.75: empty") << 2 << 0 << 0.75 << Flat();
        // The end is (sin + 1) / 2 of the line's wave. At clock 0 only the phase is left:
        // sin(168.279) is about -0.9793, which gives 0.01035.
        QTest::newRow("fill sin, line 1 at 0") << 2 << 1 << 0.0 << Flat{0, 0.010347014908934304, 1, 1};
        QTest::newRow("fill sin, line 2 at 0.3") << 2 << 2 << 0.3 << Flat{0, 0.322584895566034, 1, 1};
        QTest::newRow("fill sin2, line 0 at 0") << 3 << 0 << 0.0 << Flat{0, 1, 1, 1};
        QTest::newRow("fill sin2, line 0 at 0.25: slid beyond the end") << 3 << 0 << 0.25 << Flat{1, 2, 1, 1};
        QTest::newRow("fill sin2, line 0 at 0.75: empty") << 3 << 0 << 0.75 << Flat();
        QTest::newRow("fill sin2, line 1 at 0.3")
            << 3 << 1 << 0.3 << Flat{0.8643492473974377, 1.8643492473974377, 1, 1};
        QTest::newRow("fill sin2, line 1 at 0.1") << 3 << 1 << 0.1 << Flat{0, 0.46594982809257246, 1, 1};
        // Half of the fill sin value goes to either side of the middle: the wave gives 0.5 at
        // clock 0, hence 0.5 - 0.25 to 0.5 + 0.25.
        QTest::newRow("centered per line, line 0 at 0") << 7 << 0 << 0.0 << Flat{0.25, 0.75, 1, 1};
        QTest::newRow("centered per line, line 0 at 0.25: full") << 7 << 0 << 0.25 << Flat{0, 1, 1, 1};
        QTest::newRow("centered per line, line 0 at 0.75: empty") << 7 << 0 << 0.75 << Flat();
        QTest::newRow("centered per line, line 2 at 0.1")
            << 7 << 2 << 0.1 << Flat{0.5 - 0.01717089194609578, 0.5 + 0.01717089194609578, 1, 1};
        // Glow: line 0 at rate 1, line 1 at 1.34, line 2 at 1.68, line 3 at 1.02.
        QTest::newRow("transparent, line 0 at 0: opaque") << 11 << 0 << 0.0 << Flat{0, 1, 1, 1};
        QTest::newRow("transparent, line 0 at pi/5: clear") << 11 << 0 << pi / 5 << Flat{0, 1, 0, 0};
        QTest::newRow("transparent, line 1 at 0.3")
            << 11 << 1 << 0.3 << Flat{0, 1, 0.2873905739509237, 0.2873905739509237};
        QTest::newRow("flow, line 0 at 0.3")
            << 12 << 0 << 0.3 << Flat{0, 1, 0.5353686008338514, 0.2873905739509237};
        QTest::newRow("flow, line 2 at pi/5")
            << 12 << 2 << pi / 5 << Flat{0, 1, 0.7679133974894984, 0.0009866357858642205};
    }

    void stretches()
    {
        QFETCH(int, type);
        QFETCH(int, line);
        QFETCH(double, time);
        QFETCH(Flat, expected);
        const Flat actual = flatten(run(type, line, time));
        // A failed QCOMPARE leaves the function, so the loop can index both lists by the same i.
        QCOMPARE(actual.size(), expected.size());
        for (int i = 0; i < actual.size(); ++i) {
            if (std::fabs(actual.at(i) - expected.at(i)) > 1e-12)
                QFAIL(qPrintable(QStringLiteral("value %1: %2, expected %3")
                                     .arg(i)
                                     .arg(actual.at(i), 0, 'g', 17)
                                     .arg(expected.at(i), 0, 'g', 17)));
        }
    }

    // The glow flows on: the end of line n is exactly as bright as the start
    // of line n + 1 at every clock value.
    void flowIsContinuousAcrossLines()
    {
        std::unique_ptr<LineAnimation> flow(LineAnimation::create(12));
        for (double time : {0.0, 0.17, 1.3, 42.5, -3.2}) {
            for (int n = 0; n < 6; ++n) {
                // evaluate() appends to the vector, so a new one per pair puts line n at index 0
                // and line n + 1 at index 1.
                QVector<LineSegment> out;
                flow->evaluate(n, 7, out, time);
                flow->evaluate(n + 1, 7, out, time);
                QCOMPARE(out.size(), 2);
                QCOMPARE(out.at(0).endStroke, out.at(1).startStroke);
            }
        }
    }

    // A clock that is no number yields stretches that are no number; the
    // container drops them. Nothing here may hang or crash.
    void nonFiniteClockStaysContained()
    {
        for (int type = 1; type <= 12; ++type) {
            std::unique_ptr<LineAnimation> animation(LineAnimation::create(type));
            QVector<LineSegment> out;
            animation->evaluate(0, 1, out, std::nan(""));
            animation->evaluate(1, 1, out, HUGE_VAL);
            // Two calls were made, and a serpentine that wraps gives two stretches per call, which
            // makes four the upper bound.
            QVERIFY(out.size() <= 4);
        }
    }

    // One random value for every line of a draw, redrawn only when the clock
    // moved more than 0.2.
    void syncFlickering()
    {
        std::unique_ptr<LineAnimation> flicker(LineAnimation::create(10));
        // Just created: value 1.0 at clock 0.
        QVERIFY(!lit(*flicker, 0, 0.0)); // 0.73461 > 0.4
        // The line's value is the fraction of (line + 1) x value x 0.73461, lit up to 0.4: 2 x
        // 0.73461 = 1.46922 leaves 0.46922, and 3 x 0.73461 = 2.20383 leaves 0.20383.
        QVERIFY(!lit(*flicker, 1, 0.0)); // 0.46922
        QVERIFY(lit(*flicker, 2, 0.0));  // 0.20383
        // Exactly 0.2 away is not more than 0.2: nothing redrawn.
        QVERIFY(lit(*flicker, 2, 0.2));
        // This clock is 0.4 from the call before but only 0.2 from the last redraw at 0, and the
        // distance to the redraw is what counts.
        QVERIFY(!lit(*flicker, 1, -0.2));

        std::srand(1234);
        const double r = std::rand() / 2147483647.0;
        // Seeding again with the same number replays the sequence, so r predicts the value the
        // animation will draw and next the one that must follow it.
        const int next = std::rand();
        std::srand(1234);
        QVector<bool> states;
        for (int n = 0; n < 8; ++n)
            states << lit(*flicker, n, 0.5);
        for (int n = 0; n < 8; ++n)
            QCOMPARE(states.at(n), std::fmod((n + 1) * r * 0.73461, 1.0) <= 0.4);
        // The whole draw took one random value.
        QCOMPARE(std::rand(), next);
    }

    void flickeringPerLine()
    {
        std::srand(99);
        const double r1 = std::rand() / 2147483647.0;
        const double r2 = std::rand() / 2147483647.0;
        const double r3 = std::rand() / 2147483647.0;
        const int next = std::rand();
        std::srand(99);

        // Created after the second seeding, so a value drawn by the constructor would shift r1, r2
        // and r3 and show in the comparisons.
        std::unique_ptr<LineAnimation> flicker(LineAnimation::create(9));
        // Line 0 seen first at clock 0: its last change counts from -0.98.
        QCOMPARE(lit(*flicker, 0, 0.0), r1 <= 0.4);
        QCOMPARE(lit(*flicker, 0, -0.9), r1 <= 0.4); // 0.08 from its change: kept
        QCOMPARE(lit(*flicker, 0, -0.7), r2 <= 0.4); // 0.28 away: drawn anew
        // The redraw at -0.7 is recorded without the shift that applies on first sight, so -0.55
        // is only 0.15 away and r2 stays.
        QCOMPARE(lit(*flicker, 0, -0.55), r2 <= 0.4);
        // Line 1 has a state of its own, its change shifted by
        // (cos(13.324) + 1) x -0.49 = -0.84597...
        QCOMPARE(lit(*flicker, 1, 0.0), r3 <= 0.4);
        QCOMPARE(lit(*flicker, 1, -0.9), r3 <= 0.4);
        QCOMPARE(std::rand(), next);
    }

    void flickeringLightsFourInTen()
    {
        std::srand(2024);
        std::unique_ptr<LineAnimation> flicker(LineAnimation::create(9));
        int litCount = 0;
        // At clock 0 each line is new and draws once, so about 8000 of 20000 should be lit. The
        // permitted gap of 400 is nearly six standard deviations (about 69 each).
        const int lines = 20000;
        for (int n = 0; n < lines; ++n)
            litCount += lit(*flicker, n, 0.0) ? 1 : 0;
        QVERIFY2(std::abs(litCount - lines * 2 / 5) < lines / 50, qPrintable(QString::number(litCount)));
    }
};

KORVALITE_TEST_MAIN(Testlineanimations)
#include "tst_lineanimations.moc"
