// A channel's value as scripts see it: types, text, normalisation both ways.
#include "scripting/channelvalue.h"

#include "tests/support/testmain.h"

#include <cmath>
#include <limits>

// Lets a CFValue travel inside a QVariant, which QTest::addColumn and QFETCH need for the data
// tables below.
Q_DECLARE_METATYPE(CFValue)

namespace {

// Positions that are not finite; the rows using them in fromNormalized_data() expect the starting
// value to come back unchanged.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

} // namespace

// Each slot with a _data partner runs once per row of that table, always on a new ChannelValue, so
// no row can lean on an earlier one. The plain slots hold what a table cannot show, such as what
// one setter leaves behind for the next.
class TestChannelValue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A value that was never set has an empty type name, and -1.0 is its answer for "no position".
    // Setting a position must not turn it into a number.
    void newValueIsInvalid()
    {
        ChannelValue value;
        QCOMPARE(value.getValueType(), QString());
        QCOMPARE(value.toString(), QStringLiteral("INVALID VALUE"));
        QVERIFY(!value.isNormalizable());
        QCOMPARE(value.getNormalizedValue(), -1.0);
        value.setFromNormalized(0.5);
        QCOMPARE(value.toString(), QStringLiteral("INVALID VALUE"));
    }

    void text_data()
    {
        QTest::addColumn<CFValue>("value");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("normalizable");
        QTest::newRow("double") << CFValue(90.0, 0.0, 360.0) << "double" << "90.000000" << true;
        QTest::newRow("int") << CFValue(-7, -10, 10) << "int" << "-7" << true;
        QTest::newRow("bool") << CFValue(true) << "bool" << "true" << true;
        // The index counts from zero, so 2 picks the third name, "c".
        QTest::newRow("enum") << CFValue(2, std::vector<std::string>{"a", "b", "c"}) << "enum" << "c" << true;
        // Index 3 is one past the three names. The text falls back to "-" instead of reading
        // beyond the list, while the value still counts as a normalizable enum.
        QTest::newRow("enum index past the names")
            << CFValue(3, std::vector<std::string>{"a", "b", "c"}) << "enum" << "-" << true;
        QTest::newRow("negative enum index")
            << CFValue(-1, std::vector<std::string>{"a", "b", "c"}) << "enum" << "-" << true;
        QTest::newRow("string") << CFValue(std::string("héllo")) << "string" << "héllo" << false;
        QTest::newRow("colour") << CFValue(1.0, 0.5, 0.25, 0.0) << "color" << "1.000000 0.500000 0.250000 0.000000"
                                << false;
        CFValue map;
        map.type = CFValue::Map;
        QTest::newRow("map") << map << "map" << "" << false;
        CFValue unknown;
        unknown.type = 9;
        QTest::newRow("unknown type") << unknown << "" << "INVALID VALUE" << false;
        // "%lf" of 1e300: every digit before the point, then six decimals.
        QString huge = QString::asprintf("%lf", 1e300);
        // The value lies far outside its own range of 0 to 1, and setValue() must keep it as it
        // is.
        QTest::newRow("1e300") << CFValue(1e300, 0.0, 1.0) << "double" << huge << true;
    }

    void text()
    {
        QFETCH(CFValue, value);
        QFETCH(QString, type);
        QFETCH(QString, text);
        QFETCH(bool, normalizable);
        ChannelValue channelValue;
        channelValue.setValue(value);
        QCOMPARE(channelValue.getValueType(), type);
        QCOMPARE(channelValue.toString(), text);
        QCOMPARE(channelValue.isNormalizable(), normalizable);
        if (QTest::currentDataTag() == QLatin1String("1e300")) {
            // 1e300 has 301 digits before the point, so the point sits at index 301. This checks
            // the expected text itself, which asprintf built rather than a literal.
            QCOMPARE(text.indexOf(QLatin1Char('.')), 301);
            QVERIFY(text.startsWith(QLatin1String("1000000000")));
        }
    }

    // One object goes from string to int, double, bool and back to string, so a field left over
    // from an earlier type would show up in a later check.
    void settersReplaceTheValue()
    {
        ChannelValue value;
        value.setValue(CFValue(std::string("old")));
        // 12 is above the maximum of 10 and is kept, not clamped. Its position is (12 - 0) / (10 -
        // 0) = 1.2, so positions can go past 1.
        value.setIntValue(12, 0, 10);
        QCOMPARE(value.getValueType(), QStringLiteral("int"));
        QCOMPARE(value.getIntValue(), 12);
        QCOMPARE(value.getIntMin(), 0);
        QCOMPARE(value.getIntMax(), 10);
        QCOMPARE(value.getNormalizedValue(), 1.2);
        QCOMPARE(value.getStringValue(), QString());
        value.setDoubleValue(90, 0, 360);
        QCOMPARE(value.getDoubleValue(), 90.0);
        QCOMPARE(value.getDoubleMax(), 360.0);
        QCOMPARE(value.getNormalizedValue(), 0.25);
        value.setBoolValue(true);
        QCOMPARE(value.getBoolValue(), true);
        QCOMPARE(value.getNormalizedValue(), 1.0);
        value.setStringValue(QStringLiteral("é"));
        QCOMPARE(value.value().stringValue, std::string("é"));
        QCOMPARE(value.getStringValue(), QStringLiteral("é"));
        QVERIFY(!value.isNormalizable());
        // A string has no range to map a position onto: the call changes nothing and reading the
        // position gives -1.0.
        value.setFromNormalized(0.5);
        QCOMPARE(value.getStringValue(), QStringLiteral("é"));
        QCOMPARE(value.getNormalizedValue(), -1.0);
    }

    void fromNormalized_data()
    {
        QTest::addColumn<CFValue>("value");
        QTest::addColumn<double>("position");
        QTest::addColumn<QString>("text");
        // 0.26 of 10 is 2.6, which must round to 3; cutting off the fraction would give 2.
        QTest::newRow("int 0.26 of 0..10") << CFValue(5, 0, 10) << 0.26 << "3";
        QTest::newRow("int 1.5 of 0..10") << CFValue(5, 0, 10) << 1.5 << "15";
        // -2.6 is expected to give -2, as when 0.5 is added and the fraction cut off: -2.1 becomes
        // -2. Rounding to the nearest whole number would give -3 and fail here.
        QTest::newRow("int -0.26 of 0..10") << CFValue(5, 0, 10) << -0.26 << "-2";
        QTest::newRow("double 0.25 of 0..360") << CFValue(0.0, 0.0, 360.0) << 0.25 << "90.000000";
        QTest::newRow("bool 0") << CFValue(true) << 0.0 << "false";
        // Any position other than zero turns a bool on; there is no threshold at one half.
        QTest::newRow("bool 0.001") << CFValue(false) << 0.001 << "true";
        QTest::newRow("enum 0.5 of 0..2") << CFValue(0, std::vector<std::string>{"a", "b", "c"}) << 0.5 << "b";
        // Converting a double that does not fit into an int is undefined in C++, so the result
        // must be held at the int limits. Those limits apply here, not the value's own 0 to 10.
        QTest::newRow("huge saturates") << CFValue(5, 0, 10) << 1e300 << "2147483647";
        QTest::newRow("huge negative saturates") << CFValue(5, 0, 10) << -1e300 << "-2147483648";
        // The width of this range is 4294967295, which does not fit in an int, so it has to be
        // worked out in a wider type.
        QTest::newRow("whole int range") << CFValue(0, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())
                                         << 1.0 << "2147483647";
        QTest::newRow("NaN on an int") << CFValue(5, 0, 10) << kNaN << "5";
        QTest::newRow("infinity on an int") << CFValue(5, 0, 10) << kInf << "5";
        QTest::newRow("NaN on a double") << CFValue(0.5, 0.0, 1.0) << kNaN << "0.500000";
        QTest::newRow("infinity on a bool") << CFValue(false) << kInf << "false";
    }

    void fromNormalized()
    {
        QFETCH(CFValue, value);
        QFETCH(double, position);
        QFETCH(QString, text);
        ChannelValue channelValue;
        channelValue.setValue(value);
        channelValue.setFromNormalized(position);
        QCOMPARE(channelValue.toString(), text);
        // The range and type stay.
        QCOMPARE(channelValue.value().type, value.type);
        QCOMPARE(channelValue.getIntMin(), value.intMin);
        QCOMPARE(channelValue.getDoubleMax(), value.doubleMax);
    }

    // The reverse of the whole-range row above: value minus minimum is also 4294967295, and
    // dividing it by the equal width gives exactly 1.0.
    void normalizedAcrossTheWholeIntRange()
    {
        ChannelValue value;
        value.setIntValue(std::numeric_limits<int>::max(), std::numeric_limits<int>::min(),
            std::numeric_limits<int>::max());
        QCOMPARE(value.getNormalizedValue(), 1.0);
    }
};

KORVALITE_TEST_MAIN(TestChannelValue)
#include "tst_channelvalue.moc"
