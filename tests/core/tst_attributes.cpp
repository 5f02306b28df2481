/*
 * Pins the behaviour of typed attributes and of the container that stores them by key: type codes,
 * range checks, enumerations, the differs flag, getters, texture ownership and conversion to and
 * from QVariant. Attributes are handled through shared pointers to their base class, so the data
 * tables can mix types and tests can compare identity. Refusals are checked twice, by the exact
 * exception text that runtimeError() returns and by the value that must have survived. The
 * conversion tests come last and build on the setters checked before them, whose exceptions have
 * to pass through unchanged.
 */
#include "core/attribute.h"
#include "core/attributecontainer.h"
#include "core/attributekeys.h"
#include "core/colorattribute.h"
#include "tests/support/glfixture.h"
#include "tests/support/testmain.h"

#include <boost/bind/bind.hpp>

#include <GL/gl.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

using namespace boost::placeholders;

using AttributePtr = std::shared_ptr<Attribute>;
// Lets test tables hold attributes of different types in one column. A fetched pointer shares the
// object made for the row.
Q_DECLARE_METATYPE(AttributePtr)

namespace {

using BoolAttribute = AttributeT<bool, NA_BOOL>;
using IntAttribute = AttributeT<int, NA_INT>;
using DoubleAttribute = AttributeT<double, NA_DOUBLE>;
using FloatAttribute = AttributeT<float, NA_FLOAT>;
using StringAttribute = AttributeT<std::string, NA_STRING>;
using IntRange = AttributeTWithRange<int, NA_INT>;
using DoubleRange = AttributeTWithRange<double, NA_DOUBLE>;
using Rgba = ColorAttribute::ValueType;

// Makes an attribute with value and default 0.5 and the inclusive range 0 to 1. The label matters,
// since the text of a refusal names it.
std::shared_ptr<DoubleRange> unitRange(const std::string &label)
{
    auto attribute = std::make_shared<DoubleRange>(0.5);
    attribute->label = label;
    attribute->minimum = 0.0;
    attribute->maximum = 1.0;
    return attribute;
}

// Runs f and returns the text of the std::runtime_error it throws, or "no
// exception".
template <class F>
QString runtimeError(F f)
{
    try {
        f();
    } catch (const std::runtime_error &e) {
        // Other exception types are let through and fail the test. std::out_of_range is one of
        // them, as it derives from std::logic_error.
        return QString::fromStdString(e.what());
    }
    return QStringLiteral("no exception");
}

// Adds nothing to the container, so a test starts with an empty set of attributes and counts just
// what it put in.
class Source : public AttributeContainer
{
};

// Counts notifications without telling the kinds apart, which is enough where the expected number
// is zero.
class SourceWatcher : public CFContainerObserver<AttributeContainer, std::shared_ptr<Attribute>>
{
public:
    void watch(Source &source)
    {
        // The same method serves all three callbacks. They hold a raw this, so a watcher must not
        // be moved or copied once it watches.
        source.addObserver(this, boost::bind(&SourceWatcher::item, this, _1, _2),
                           boost::bind(&SourceWatcher::item, this, _1, _2),
                           boost::bind(&SourceWatcher::item, this, _1, _2));
    }
    void item(const AttributeContainer &, std::shared_ptr<Attribute> &) { ++calls; }
    int calls = 0;
};

} // namespace

class TestAttributes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A slot ending in _data fills the table for the slot of the same name, which then runs once
    // per row. The others run once.
    void typeCodes_data();
    void typeCodes();
    void doubleRange_data();
    void doubleRange();
    void refusalKeepsValueAndNamesTheRange();
    void intRange_data();
    void intRange();
    void rangeStartsAsWholeType();
    void enumSetIndex_data();
    void enumSetIndex();
    void enumSetEntry_data();
    void enumSetEntry();
    void emptyEnumHasNoEntry();
    void differs();
    void getterWinsOverStoredValue();
    void textureDefaults();
    void ownedTextureDeletesGlTexture();

    void addReplacesUnderSameKey();
    void addSetsKeyLabelAndFlags_data();
    void addSetsKeyLabelAndFlags();
    void addingNotifiesNobody();
    void attributeAtUnknownKeyThrows();
    void attributesIsACopy();
    void toVariant_data();
    void toVariant();
    void fromVariant_data();
    void fromVariant();
    void fromVariantUnknownEntryKeepsEntry();
    void fromVariantOutOfRangePropagates();
};

void TestAttributes::typeCodes_data()
{
    // The codes are written as plain numbers, not through the enum, so inserting or reordering an
    // enum entry shows up here.
    QTest::addColumn<AttributePtr>("attribute");
    QTest::addColumn<int>("code");
    QTest::newRow("bool") << AttributePtr(std::make_shared<BoolAttribute>(true)) << 0;
    QTest::newRow("int") << AttributePtr(std::make_shared<IntAttribute>(1)) << 1;
    // The variant with a range shares the code of the plain type. Code that branches on type()
    // handles both alike; hasRange() tells them apart.
    QTest::newRow("int with range") << AttributePtr(std::make_shared<IntRange>(1)) << 1;
    QTest::newRow("double") << AttributePtr(std::make_shared<DoubleAttribute>(1.0)) << 2;
    QTest::newRow("double with range") << AttributePtr(std::make_shared<DoubleRange>(1.0)) << 2;
    QTest::newRow("texture") << AttributePtr(std::make_shared<Texture>()) << 7;
    QTest::newRow("string") << AttributePtr(std::make_shared<StringAttribute>("s")) << 13;
    QTest::newRow("container")
        << AttributePtr(std::make_shared<ContainerAttribute<std::string, NA_CONTAINER>>()) << 18;
    QTest::newRow("enumeration") << AttributePtr(EnumAttribute::create({"a"})) << 19;
    QTest::newRow("colour") << AttributePtr(std::make_shared<ColorAttribute>(Rgba(1, 1, 1, 1))) << 21;
}

void TestAttributes::typeCodes()
{
    QFETCH(AttributePtr, attribute);
    QFETCH(int, code);
    QCOMPARE(int(attribute->type()), code);
}

void TestAttributes::doubleRange_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("minimum") << 0.0 << true;
    QTest::newRow("maximum") << 1.0 << true;
    // The next double after 1.0 lies about 2.2e-16 above it and is let through as a rounding
    // error. Three such steps, the row below, are already too many.
    QTest::newRow("next double above the maximum counts as it") << 1.0000000000000002 << true;
    QTest::newRow("three steps above the maximum") << 1.0000000000000007 << false;
    QTest::newRow("a ten-millionth above the maximum") << 1.0000001 << false;
    // Near a limit of zero the tolerance shrinks to almost nothing: a denormal such as -1e-310
    // passes, while -1e-300, still a normal number, is refused.
    QTest::newRow("denormal below a zero minimum counts as it") << -1e-310 << true;
    QTest::newRow("tiny normal below a zero minimum") << -1e-300 << false;
    // Each ordered comparison with NaN is false, so a check that just asks for "below minimum" or
    // "above maximum" would let it in.
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << false;
    QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << false;
}

void TestAttributes::doubleRange()
{
    QFETCH(double, value);
    QFETCH(bool, accepted);
    const auto attribute = unitRange("Opacity");
    const QString error = runtimeError([&] { attribute->setValue(value); });
    if (accepted) {
        QCOMPARE(error, QStringLiteral("no exception"));
        // The value is kept as given, not moved to the limit: for -1e-310, a stored 0.0 would fail
        // this comparison.
        QCOMPARE(attribute->value(), value);
    } else {
        // The text names the label and the limits with six decimals, not the refused value.
        QCOMPARE(error, QStringLiteral("value of attr: Opacity is out of range: [0.000000 , 1.000000]"));
        QCOMPARE(attribute->value(), 0.5);
    }
}

void TestAttributes::refusalKeepsValueAndNamesTheRange()
{
    const auto attribute = unitRange("Fade");
    // Needed because a fresh attribute counts as differing. After this call the flag is false, so
    // a refused value that wrongly set it would be seen below.
    attribute->setValue(0.5); // back to the default: differs is false
    QVERIFY(!attribute->differs());
    QVERIFY_EXCEPTION_THROWN(attribute->setValue(2.0), std::runtime_error);
    QCOMPARE(attribute->value(), 0.5);
    QVERIFY(!attribute->differs());
    QVERIFY(attribute->hasRange());
}

void TestAttributes::intRange_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("accepted");
    // Both ends belong to the range, and whole numbers get no tolerance: 127 passes and 128 is
    // refused.
    QTest::newRow("0") << 0 << true;
    QTest::newRow("127") << 127 << true;
    QTest::newRow("128") << 128 << false;
    QTest::newRow("-1") << -1 << false;
}

void TestAttributes::intRange()
{
    QFETCH(int, value);
    QFETCH(bool, accepted);
    const auto attribute = std::make_shared<IntRange>(64);
    attribute->label = "Note";
    attribute->minimum = 0;
    attribute->maximum = 127;
    const QString error = runtimeError([&] { attribute->setValue(value); });
    if (accepted) {
        QCOMPARE(error, QStringLiteral("no exception"));
        QCOMPARE(attribute->value(), value);
    } else {
        // The limits of an int range are printed without decimals, unlike those of a double range.
        QCOMPARE(error, QStringLiteral("value of attr: Note is out of range: [0 , 127]"));
        QCOMPARE(attribute->value(), 64);
    }
}

void TestAttributes::rangeStartsAsWholeType()
{
    DoubleRange d(0.0);
    // The lowest double is -DBL_MAX. std::numeric_limits<double>::min() would be the smallest
    // positive normal number and would shut out zero and all negatives.
    QCOMPARE(d.minimum, -DBL_MAX);
    QCOMPARE(d.maximum, DBL_MAX);
    // Passes by not throwing: the outermost value of the type must be accepted by the range it
    // starts with. The int below is tried in the same way.
    d.setValue(-DBL_MAX);
    IntRange i(0);
    QCOMPARE(i.minimum, std::numeric_limits<int>::min());
    QCOMPARE(i.maximum, std::numeric_limits<int>::max());
    i.setValue(std::numeric_limits<int>::min());
    // An attribute type without limits answers false, so callers can ask before they look for a
    // minimum or maximum.
    QVERIFY(!BoolAttribute(true).hasRange());
}

void TestAttributes::enumSetIndex_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("entry");
    QTest::newRow("third of three") << 2 << QStringLiteral("no exception") << QStringLiteral("gamma");
    QTest::newRow("one past the end") << 3 << QStringLiteral("the entry number 3 doesn't exist in enum")
                                      << QStringLiteral("beta");
    QTest::newRow("negative") << -1 << QStringLiteral("the entry number -1 doesn't exist in enum")
                              << QStringLiteral("beta");
}

void TestAttributes::enumSetIndex()
{
    QFETCH(int, index);
    QFETCH(QString, error);
    QFETCH(QString, entry);
    const auto attribute = EnumAttribute::create({"alpha", "beta", "gamma"});
    QCOMPARE(attribute->index(), 0);
    // Starts from entry 1, not the initial 0, so a refused index that reset the attribute would
    // show as "alpha" instead of "beta".
    attribute->setIndex(1);
    QCOMPARE(runtimeError([&] { attribute->setIndex(index); }), error);
    QCOMPARE(QString::fromStdString(attribute->entry()), entry);
    // Index and entry have to agree after a refusal too, not just after a successful call.
    QCOMPARE(attribute->entries()[attribute->index()], attribute->entry());
}

void TestAttributes::enumSetEntry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("index");
    QTest::newRow("exact name") << QStringLiteral("gamma") << QStringLiteral("no exception") << 2;
    // "alpha" stands at 0 and 3, and the search takes the first. Choosing by name can therefore
    // never reach entry 3; that needs setIndex().
    QTest::newRow("first of equal names") << QStringLiteral("alpha") << QStringLiteral("no exception") << 0;
    // Names are compared with case, and a refusal leaves index 1, which the test chose beforehand.
    QTest::newRow("differs in case") << QStringLiteral("Gamma")
                                     << QStringLiteral("the entry: Gamma doesn't exist in enum") << 1;
    QTest::newRow("empty") << QString() << QStringLiteral("the entry:  doesn't exist in enum") << 1;
}

void TestAttributes::enumSetEntry()
{
    QFETCH(QString, name);
    QFETCH(QString, error);
    QFETCH(int, index);
    const auto attribute = EnumAttribute::create({"alpha", "beta", "gamma", "alpha"});
    attribute->setIndex(1);
    QCOMPARE(runtimeError([&] { attribute->setEntry(name.toStdString()); }), error);
    QCOMPARE(attribute->index(), index);
}

void TestAttributes::emptyEnumHasNoEntry()
{
    const auto attribute = EnumAttribute::create({});
    // With no entries there is no valid index, so -1 stands for "none". entry() must then answer
    // with an empty string rather than read from the empty list.
    QCOMPARE(attribute->index(), -1);
    QCOMPARE(attribute->entry(), std::string());
    QCOMPARE(runtimeError([&] { attribute->setIndex(0); }),
             QStringLiteral("the entry number 0 doesn't exist in enum"));
    // The conversion keeps its type here: it gives an empty QString, not an invalid QVariant, so a
    // reader still sees text.
    QCOMPARE(attributeToVariant(attribute), QVariant(QString()));
}

void TestAttributes::differs()
{
    // Each attribute: fresh it differs, set to its default it does not, set to
    // anything else it does.
    const auto check = [](auto attribute, auto other) {
        // Value and default are equal at this point and yet the flag is true. It is not a plain
        // comparison of the two; it takes its meaning from the first setValue().
        QVERIFY(attribute->differs());
        attribute->setValue(attribute->defaultValue());
        QVERIFY(!attribute->differs());
        attribute->setValue(other);
        QVERIFY(attribute->differs());
    };
    // A failing QVERIFY inside the lambda returns from the lambda alone, so the remaining types
    // are still tried.
    check(std::make_shared<BoolAttribute>(false), true);
    check(std::make_shared<BoolAttribute>(true), false);
    check(std::make_shared<IntAttribute>(3), 4);
    check(std::make_shared<DoubleAttribute>(0.25), 0.5);
    // NaN is unequal to 0.25, so this counts as a change like any other number.
    check(std::make_shared<DoubleAttribute>(0.25), std::nan(""));
    check(std::make_shared<StringAttribute>("abc"), std::string("abd"));
    // One component of four is changed, which must be enough for the whole colour to differ.
    check(std::make_shared<ColorAttribute>(Rgba(1, 2, 3, 4)), Rgba(1, 2, 3, 5));

    // A NaN default never equals itself: setting it again still differs.
    const auto nan = std::make_shared<DoubleAttribute>(std::nan(""));
    nan->setValue(nan->defaultValue());
    QVERIFY(nan->differs());
}

void TestAttributes::getterWinsOverStoredValue()
{
    int calls = 0;
    // The getter counts its calls, so the numbers show when it runs: the first value() gives 1001
    // and the second 1002. If setValue() called it too, the second would read 1003.
    DoubleAttribute size(std::function<double()>([&calls] { return 1000.0 + ++calls; }));
    QCOMPARE(size.value(), 1001.0);
    // The call is accepted without an error but does not change what value() returns, since the
    // getter is asked again.
    size.setValue(5.0);
    QCOMPARE(size.value(), 1002.0);

    // The stored colour of a getter attribute is zero, not garbage.
    ColorAttribute colour(std::function<Rgba()>([] { return Rgba(1, 0, 0, 1); }));
    // eval() turns the zero expression into a plain colour, because QCOMPARE wants the same type
    // on both sides.
    QCOMPARE(colour.defaultValue(), Rgba::Zero().eval());
    QCOMPARE(colour.value(), Rgba(1, 0, 0, 1));
}

void TestAttributes::textureDefaults()
{
    const Texture texture;
    QCOMPARE(texture.name, 0xFFFFFFFFu);
    QCOMPARE(texture.target, 0);
    QVERIFY(!texture.flipped);
    // A new texture does not own its GL name, so destroying it deletes nothing until a caller sets
    // owned.
    QVERIFY(!texture.owned);
    QCOMPARE(texture.kindName, std::string("TEXTURE"));
    QVERIFY(texture.identifier.empty());
    QVERIFY(texture.key.empty());
    QVERIFY(texture.label.empty());
    QCOMPARE(texture.flags, std::uint64_t(0));
}

void TestAttributes::ownedTextureDeletesGlTexture()
{
    // Declared first so that it is destroyed last: the GL calls below and the deletion by a
    // Texture need its context.
    GlFixture gl;
    QVERIFY2(gl.isValid(), qPrintable(gl.error()));
    GLuint names[2];
    glGenTextures(2, names);
    for (GLuint name : names)
        glBindTexture(GL_TEXTURE_2D, name); // a name becomes a texture when first bound
    glBindTexture(GL_TEXTURE_2D, 0);
    QVERIFY(glIsTexture(names[0]) && glIsTexture(names[1]));

    {
        // The inner block ends the life of both textures while the context is still there. They
        // differ in name and in the owned flag, so the flag alone decides the outcome.
        Texture owned;
        owned.name = names[0];
        owned.owned = true;
        Texture borrowed;
        borrowed.name = names[1];
    }
    QVERIFY(!glIsTexture(names[0]));
    QVERIFY(glIsTexture(names[1]));
    // A borrowed name remains the business of whoever created it, so the test deletes it itself.
    glDeleteTextures(1, &names[1]);
}

void TestAttributes::addReplacesUnderSameKey()
{
    Source source;
    const auto first = source.addIntAttribute(AttributeKeys::WIDTH, 640, "Width", 0);
    const auto second = source.addIntAttribute(AttributeKeys::WIDTH, 1920, "Width", 0);
    // The second attribute takes the place of the first under the key. The container does not copy
    // the new value into the old object, so a pointer kept from the first call no longer refers to
    // what is stored.
    QCOMPARE(source.attributeAt("WIDTH"), AttributePtr(second));
    QCOMPARE(source.attributes().size(), size_t(1));
    QVERIFY(first != second);
}

void TestAttributes::addSetsKeyLabelAndFlags_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("expectedLabel");
    QTest::newRow("label given") << QStringLiteral("Frame rate") << QStringLiteral("Frame rate");
    QTest::newRow("empty label becomes the key, as it is") << QString() << QStringLiteral("FPS");
}

void TestAttributes::addSetsKeyLabelAndFlags()
{
    QFETCH(QString, label);
    QFETCH(QString, expectedLabel);
    Source source;
    auto attribute = std::make_shared<DoubleAttribute>(-1.0);
    // Key and flags are set beforehand to show what adding does to each: the old key is
    // overwritten, while the flags are combined.
    attribute->key = "OLD";
    attribute->flags = 4;
    const auto stored = source.addAttribute(AttributeKeys::FPS, attribute, label.toStdString(), ATTRIBUTE_READ_ONLY);
    // The container keeps the object it is given and returns the same pointer, so changes through
    // either reach one attribute.
    QCOMPARE(stored, attribute);
    QCOMPARE(attribute->key, std::string("FPS"));
    QCOMPARE(QString::fromStdString(attribute->label), expectedLabel);
    // Bit 4 was set by the caller and survives, because the new flag is joined to it by OR.
    QCOMPARE(attribute->flags, std::uint64_t(4 | ATTRIBUTE_READ_ONLY));

    // The typed shortcut follows the same label rule, and the value given is also the default.
    const auto text = source.addStringAttribute("X", "v", label.toStdString(), 0);
    QCOMPARE(text->value(), std::string("v"));
    QCOMPARE(text->defaultValue(), std::string("v"));
    QCOMPARE(text->label, label.isEmpty() ? std::string("X") : label.toStdString());
}

void TestAttributes::addingNotifiesNobody()
{
    Source source;
    SourceWatcher watcher;
    // The watcher is registered before anything is added. That the count stays zero means
    // observers cannot learn of new attributes this way and have to read the container.
    watcher.watch(source);
    source.addBoolAttribute(AttributeKeys::IS_PLAYING, false, "Playing", 0);
    source.addAttribute(AttributeKeys::TEXTURE, std::make_shared<Texture>(), "", 0);
    QCOMPARE(watcher.calls, 0);
}

void TestAttributes::attributeAtUnknownKeyThrows()
{
    Source source;
    source.addDoubleAttribute(AttributeKeys::DURATION, -1.0, "Duration", 0);
    try {
        // The stored key is "DURATION". Lookup goes by exact case, so the lower-case spelling is
        // unknown.
        source.attributeAt("duration");
        QFAIL("no exception");
    } catch (const std::out_of_range &e) {
        // The C++ standard leaves the wording of what() open, yet it is compared in full here, so
        // replacing the lookup behind attributeAt() can break this line.
        QCOMPARE(QString::fromLatin1(e.what()), QStringLiteral("unordered_map::at: key not found"));
    }
    // The asking form answers with an empty pointer instead.
    QVERIFY(!source.findAttribute("duration"));
    QCOMPARE(source.findAttribute(AttributeKeys::DURATION), source.attributeAt(AttributeKeys::DURATION));
}

void TestAttributes::attributesIsACopy()
{
    Source source;
    const auto name = source.addStringAttribute(AttributeKeys::NAME, "clip", "Name", ATTRIBUTE_READ_ONLY);
    // Taken while the container holds NAME alone. URL, added afterwards, does not appear in the
    // copy, and erasing NAME from the copy leaves the container with two entries.
    AttributeContainer::AttributeMap copy = source.attributes();
    source.addStringAttribute(AttributeKeys::URL, "/clip.mov", "URL", ATTRIBUTE_READ_ONLY);
    copy.erase("NAME");
    QCOMPARE(copy.size(), size_t(0));
    QCOMPARE(source.attributes().size(), size_t(2));
    // The map is copied but the attributes are not: a value set through the copy would reach the
    // container's attribute.
    QCOMPARE(source.attributeAt(AttributeKeys::NAME), AttributePtr(name)); // shared, not copied
}

void TestAttributes::toVariant_data()
{
    QTest::addColumn<AttributePtr>("attribute");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("bool") << AttributePtr(std::make_shared<BoolAttribute>(true)) << QVariant(true);
    QTest::newRow("int") << AttributePtr(std::make_shared<IntAttribute>(-7)) << QVariant(-7);
    QTest::newRow("double") << AttributePtr(std::make_shared<DoubleAttribute>(2.5)) << QVariant(2.5);
    // A float stays a float in the variant instead of widening to double; the type check in
    // toVariant() depends on this row saying 1.5f.
    QTest::newRow("float") << AttributePtr(std::make_shared<FloatAttribute>(1.5f)) << QVariant(1.5f);
    QTest::newRow("string read as UTF-8") << AttributePtr(std::make_shared<StringAttribute>("Grüße"))
                                          << QVariant(QStringLiteral("Grüße"));
    auto looping = EnumAttribute::create({"LOOP", "PLAY_ONCE"});
    looping->setIndex(1);
    QTest::newRow("enumeration gives its entry") << AttributePtr(looping) << QVariant(QStringLiteral("PLAY_ONCE"));
    // Components are cut off, not rounded: 10.7 becomes 10 and 30.9 becomes 30.
    QTest::newRow("colour components truncated")
        << AttributePtr(std::make_shared<ColorAttribute>(Rgba(10.7f, 20.2f, 30.9f, 255.0f)))
        << QVariant(QColor(10, 20, 30, 255));
    // Components stored from outside reach an int cast: clamped to a
    // channel, NaN read as 0.
    QTest::newRow("colour components clamped")
        << AttributePtr(std::make_shared<ColorAttribute>(
               Rgba(300.5f, -5.0f, std::numeric_limits<float>::quiet_NaN(), 1e20f)))
        << QVariant(QColor(255, 0, 0, 255));
    // Infinities end at the nearer limit of the channel, minus at 0 and plus at 255, while 254.99
    // lies inside and is cut off to 254.
    QTest::newRow("colour components infinite")
        << AttributePtr(std::make_shared<ColorAttribute>(Rgba(-std::numeric_limits<float>::infinity(),
               std::numeric_limits<float>::infinity(), -1e20f, 254.99f)))
        << QVariant(QColor(0, 255, 0, 254));
    // Types with no variant form give the int 0, not an invalid QVariant, so a reader cannot tell
    // them from an int attribute of value 0 by the variant alone.
    QTest::newRow("texture gives int 0") << AttributePtr(std::make_shared<Texture>()) << QVariant(0);
    QTest::newRow("container gives int 0")
        << AttributePtr(std::make_shared<ContainerAttribute<std::string, NA_CONTAINER>>()) << QVariant(0);
}

void TestAttributes::toVariant()
{
    QFETCH(AttributePtr, attribute);
    QFETCH(QVariant, expected);
    const QVariant actual = attributeToVariant(attribute);
    // Compared first because QVariant equality can convert between number types: a float and a
    // double holding 1.5 could count as equal.
    QCOMPARE(actual.userType(), expected.userType());
    QCOMPARE(actual, expected);
}

void TestAttributes::fromVariant_data()
{
    QTest::addColumn<AttributePtr>("attribute");
    QTest::addColumn<QVariant>("input");
    QTest::addColumn<QVariant>("result");

    QTest::newRow("bool") << AttributePtr(std::make_shared<BoolAttribute>(false)) << QVariant(true)
                          << QVariant(true);
    // The attribute's type decides the conversion, not the variant's: the text "8000" is read as a
    // number.
    QTest::newRow("int from text") << AttributePtr(std::make_shared<IntAttribute>(0))
                                   << QVariant(QStringLiteral("8000")) << QVariant(8000);
    QTest::newRow("double") << AttributePtr(std::make_shared<DoubleAttribute>(0.0)) << QVariant(0.75)
                            << QVariant(0.75);
    // 0.25 is exact in both float and double, so narrowing the input loses nothing and the
    // comparison is fair.
    QTest::newRow("float") << AttributePtr(std::make_shared<FloatAttribute>(0.0f)) << QVariant(0.25)
                           << QVariant(0.25f);
    QTest::newRow("string as UTF-8") << AttributePtr(std::make_shared<StringAttribute>(""))
                                     << QVariant(QStringLiteral("Grüße")) << QVariant(QStringLiteral("Grüße"));
    // The length 5 keeps the zero and "cd" in the QString; without it the input would already end
    // at "ab". The cut must come from the setter.
    QTest::newRow("string ends at a zero") << AttributePtr(std::make_shared<StringAttribute>(""))
                                           << QVariant(QString::fromLatin1("ab\0cd", 5))
                                           << QVariant(QStringLiteral("ab"));
    QTest::newRow("enumeration by entry text") << AttributePtr(EnumAttribute::create({"LOOP", "PLAY_ONCE"}))
                                               << QVariant(QStringLiteral("PLAY_ONCE"))
                                               << QVariant(QStringLiteral("PLAY_ONCE"));
    QTest::newRow("colour from QColor") << AttributePtr(std::make_shared<ColorAttribute>(Rgba(0, 0, 0, 0)))
                                        << QVariant(QColor(10, 20, 30, 40)) << QVariant(QColor(10, 20, 30, 40));
    // Setting a texture from a variant is ignored without an exception. Reading it back gives the
    // usual 0, not the 5 passed in.
    QTest::newRow("texture left alone") << AttributePtr(std::make_shared<Texture>()) << QVariant(5) << QVariant(0);
}

void TestAttributes::fromVariant()
{
    QFETCH(AttributePtr, attribute);
    QFETCH(QVariant, input);
    QFETCH(QVariant, result);
    setAttributeFromVariant(attribute, input);
    // The result is read back through attributeToVariant(), so a row covers both directions and
    // relies on toVariant() holding.
    QCOMPARE(attributeToVariant(attribute), result);
}

void TestAttributes::fromVariantUnknownEntryKeepsEntry()
{
    const auto attribute = EnumAttribute::create({"LOOP", "PLAY_ONCE"});
    attribute->setIndex(1);
    // "loop" differs from "LOOP" in case alone. The error is the one setEntry() gives, so the
    // conversion adds no forgiveness of its own, and entry 1 stays chosen.
    QCOMPARE(runtimeError([&] { setAttributeFromVariant(attribute, QVariant(QStringLiteral("loop"))); }),
             QStringLiteral("the entry: loop doesn't exist in enum"));
    QCOMPARE(attribute->entry(), std::string("PLAY_ONCE"));
}

void TestAttributes::fromVariantOutOfRangePropagates()
{
    const auto attribute = unitRange("Level");
    // A ranged attribute reached through its base pointer still checks its limits: 1.5 lies above
    // 1.0, and the exception has to reach the caller instead of being swallowed by the conversion.
    QCOMPARE(runtimeError([&] { setAttributeFromVariant(attribute, QVariant(1.5)); }),
             QStringLiteral("value of attr: Level is out of range: [0.000000 , 1.000000]"));
    QCOMPARE(attribute->value(), 0.5);
}

KORVALITE_TEST_MAIN(TestAttributes)
#include "tst_attributes.moc"
