// The composition player: which files open, the published inputs as
// attributes (from binary and XML property lists), the frames drawn through
// an installed engine and read back under Xvfb, the pace on the display link,
// framebuffer rebuilds, the stop handshake, snapshots, the media library's
// opener and the inputs a visual stores at its first start.
#include "media/quartzplayer.h"

#include "core/attributecontainer.h"
#include "control/controllers/mediacontroller.h"
#include "core/attributekeys.h"
#include "media/bitmap/korbitmap.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "platform/displaylink/displaylink.h"
#include "platform/quartzcomposer/qccomposition.h"
#include "tests/support/glfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QColor>

#include <GL/gl.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// An engine that fills the frame with the "Tint" input and remembers what it
// was given.
class TintEngine : public QCRenderEngine
{
public:
    // Needs a current GL context with the target framebuffer already bound, since it clears
    // whatever is bound. The arguments are recorded before the failure checks, so a refused or
    // throwing frame still counts as a call.
    bool render(const QCRenderer &renderer, double seconds, int width, int height) override
    {
        ++calls;
        lastSeconds = seconds;
        lastWidth = width;
        lastHeight = height;
        lastScale = renderer.valueForInputKey("Scale").doubleValue();
        // Both failures leave before the first GL call, so a failed frame has painted nothing.
        if (failure == "refuse")
            return false;
        if (failure == "throw")
            throw std::runtime_error("the engine failed");
        // The inputs are read again on each call, which is how a test sees a changed attribute
        // arrive with the next frame.
        const QCColor c = renderer.valueForInputKey("Tint").rgba;
        glClearColor(c.red, c.green, c.blue, c.alpha);
        glClear(GL_COLOR_BUFFER_BIT);
        return true;
    }

    int calls = 0;
    // The -1 start value cannot be mistaken for a composition time of zero.
    double lastSeconds = -1.0;
    int lastWidth = 0;
    int lastHeight = 0;
    double lastScale = 0.0;
    // Empty draws normally, "refuse" returns false and "throw" raises a std::runtime_error; other
    // text has no effect.
    QString failure;
};

// Builds one entry of the portAttributes dictionary. A null type leaves the type key out. Both key
// and extra go in unescaped, so extra must already be well-formed property list XML.
QString port(const char *key, const char *type, const QString &extra = QString())
{
    QString text = QStringLiteral("<key>%1</key><dict>").arg(QLatin1String(key));
    if (type)
        text += QStringLiteral("<key>type</key><string>%1</string>").arg(QLatin1String(type));
    return text + extra + QStringLiteral("</dict>");
}

// Gives a port a display name, for use as the extra argument of port(). A port without it is
// expected to be labelled with its key, as "Count" is in ports().
QString named(const char *name)
{
    return QStringLiteral("<key>name</key><string>%1</string>").arg(QLatin1String(name));
}

// Microseconds on the steady clock, the unit and time base the tests use for the output times
// handed to displayLinkFired(). One 60 Hz refresh is 1000000 / 60, written as 16666.
qint64 steadyNow()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// Qt Test runs the private slots in order, calls init() and cleanup() around each data row, and
// pairs a slot with the one of the same name ending in _data. A failed QVERIFY or QCOMPARE returns
// from the current function only, so the helpers report failure through an empty string or a null
// pointer that the slot checks.
class TestQuartz : public QObject
{
    Q_OBJECT

private:
    // Holds the written compositions and is deleted with its contents when the test object goes.
    // Tests share it, so a file name used twice is overwritten.
    QTemporaryDir m_dir;
    // The engine currently installed through setQCRenderEngine(). The test keeps its own reference
    // so that it can set a failure and read the recorded arguments.
    std::shared_ptr<TintEngine> m_engine;
    // A binary composition with every kind of port, shared by the tests.
    QString m_allPorts;
    // One offscreen GL context for the whole run. Tests that draw rely on it being current, and
    // several make it current again first.
    std::unique_ptr<GlFixture> m_gl;

    // Writes a composition with the given ports; binary through plistutil
    // unless xml is set.
    QString writeComposition(const QString &name, const QStringList &keys, const QString &descriptions,
        const QString &values, bool xml = false)
    {
        QString published;
        // The order of keys becomes the order of the published ports, which ports() expects to
        // find again in inputAttributes().
        for (const QString &key : keys)
            published += QStringLiteral("<dict><key>key</key><string>%1</string></dict>").arg(key);
        // The three-argument arg() replaces all markers in one pass, so a percent sign followed by
        // a digit inside a port description is not taken for another marker.
        const QString text = QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            "<key>rootPatch</key><dict><key>state</key><dict><key>publishedInputPorts</key><array>%1</array>"
            "</dict></dict><key>portAttributes</key><dict>%2</dict><key>inputParameters</key><dict>%3</dict>"
            "</dict></plist>\n")
                                 .arg(published, descriptions, values);
        // For a binary list the XML is written beside the result, as "all.qtz.xml" for "all.qtz",
        // and stays there as the converter's input.
        const QString xmlPath = m_dir.filePath(name + QStringLiteral(".xml"));
        const QString path = m_dir.filePath(name);
        QFile file(xml ? path : xmlPath);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write(text.toUtf8());
        // Closing flushes the text to disk; plistutil runs as another process and would otherwise
        // read an incomplete file.
        file.close();
        // execute() blocks until the tool ends and gives a negative value if it could not start or
        // crashed. A machine without plistutil therefore yields an empty path, and initTestCase()
        // fails on it.
        if (!xml
            && QProcess::execute(QStringLiteral("plistutil"),
                   {QStringLiteral("-i"), xmlPath, QStringLiteral("-o"), path, QStringLiteral("-f"),
                       QStringLiteral("bin")})
                != 0)
            return QString();
        return path;
    }

    // Every kind of port, six of which become attributes.
    QString writeAllPorts(const QString &name, bool xml = false)
    {
        // The variants matter to ports(). Picture and Points are kinds that get no attribute, Mode
        // has menu items and becomes an enumeration, and Count is the same index type without a
        // menu and becomes a ranged integer. Count also has no name.
        const QString descriptions = port("Enabled", "QCPortTypeBoolean", named("Enabled"))
            + port("Tint", "QCPortTypeColor", named("Tint colour")) + port("Picture", "QCPortTypeImage")
            + port("Mode", "QCPortTypeIndex",
                named("Mode")
                    + QStringLiteral("<key>menuItems</key><array><string>Off</string><string>Slow</string>"
                                     "<string>Fast</string></array>"))
            + port("Count", "QCPortTypeIndex",
                QStringLiteral("<key>minimumValue</key><integer>1</integer>"
                               "<key>maximumValue</key><integer>10</integer>"))
            + port("Scale", "QCPortTypeNumber", named("Scale")) + port("Title", "QCPortTypeString", named("Title"))
            + port("Points", "QCPortTypeStructure");
        // Tint is chosen to land on whole bytes: 0.2, 0.4 and 0.6 times 255 are 51, 102 and 153.
        // Mode counts from zero, so 2 selects "Fast". Picture and Points get no value.
        const QString values = QStringLiteral(
            "<key>Enabled</key><true/>"
            "<key>Tint</key><dict><key>red</key><real>0.2</real><key>green</key><real>0.4</real>"
            "<key>blue</key><real>0.6</real><key>alpha</key><real>1</real></dict>"
            "<key>Mode</key><integer>2</integer><key>Count</key><integer>4</integer>"
            "<key>Scale</key><real>1.5</real><key>Title</key><string>Hello</string>");
        return writeComposition(name,
            {"Enabled", "Tint", "Picture", "Mode", "Count", "Scale", "Title", "Points"}, descriptions, values, xml);
    }

    // Returns a started player that nobody has acquired yet, or null if the composition did not
    // open. The caller pairs acquire() with release(). Width and height differ by default so that
    // swapped sides would show up in the checks.
    std::unique_ptr<QuartzPlayer> startedPlayer(const QString &path, int width = 32, int height = 16)
    {
        auto player = std::make_unique<QuartzPlayer>(path.toStdString());
        if (!player->start())
            return nullptr;
        player->setSize(width, height);
        return player;
    }

    // One refresh of the link and one render tick, whose time differs from
    // the last one (a source skips a time it was already given).
    static void tick(QuartzPlayer &player, qint64 outputTime)
    {
        // Kept across tests and players, so the times handed out strictly increase for the whole
        // run. Two ticks within the same microsecond become t and t + 1.
        static boost::posix_time::ptime last;
        boost::posix_time::ptime now = VisualSource::localTimeNow();
        // A default-constructed ptime is not_a_date_time, which is special; the first tick must
        // skip the comparison because there is no earlier time to compare with.
        if (!last.is_special() && now <= last)
            now = last + boost::posix_time::microseconds(1);
        last = now;
        // The refresh is reported before the render tick, so the tick can act on this output time.
        // Both run on the test's thread, which lets the caller check the frame count straight
        // afterwards.
        player.displayLinkFired(outputTime);
        player.setFrameTime(now);
    }

    // The shown texture drawn over the fixture's framebuffer.
    static QRgb drawnPixel(GlFixture &gl, const std::shared_ptr<Texture> &texture)
    {
        gl.bindFramebuffer();
        // White is a colour the tests never expect, so a quad that failed to cover the centre
        // would be noticed. It also separates a transparent frame from no drawing at all.
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture->name);
        // GL_REPLACE takes the texel as it is, alpha included, without mixing in the current
        // colour. A transparent texture therefore reads back as 0, 0, 0, 0 and not as the white
        // beneath it.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        // No matrix is set here: with identity matrices the corners from -1 to 1 cover the whole
        // framebuffer.
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(-1, -1);
        glTexCoord2f(1, 0);
        glVertex2f(1, -1);
        glTexCoord2f(1, 1);
        glVertex2f(1, 1);
        glTexCoord2f(0, 1);
        glVertex2f(-1, 1);
        glEnd();
        glDisable(GL_TEXTURE_2D);
        // The centre is (8, 8) in the 16 by 16 fixture. One pixel is enough because the engine
        // fills the frame with a single colour.
        const QRgb pixel = gl.pixelAt(gl.size().width() / 2, gl.size().height() / 2);
        gl.releaseFramebuffer();
        return pixel;
    }

private slots:
    // If a check fails here, Qt Test skips the remaining test functions, so they may rely on
    // m_allPorts and m_gl being usable.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_allPorts = writeAllPorts("all.qtz");
        QVERIFY(!m_allPorts.isEmpty());
        m_gl = std::make_unique<GlFixture>(QSize(16, 16));
        QVERIFY2(m_gl->isValid(), qPrintable(m_gl->error()));
    }

    // Drops the GL fixture at the end of the run instead of leaving it to the destruction of the
    // test object.
    void cleanupTestCase() { m_gl.reset(); }

    // A new engine for each data row starts with zero calls and no failure set, so counts such as
    // calls == 2 do not depend on earlier rows.
    void init()
    {
        m_engine = std::make_shared<TintEngine>();
        setQCRenderEngine(m_engine);
    }

    // Runs after a failed row too, so no engine stays installed for the next one.
    void cleanup() { setQCRenderEngine(nullptr); }

    // The content column is a code: "composition" writes the full port list, "array" a valid list
    // whose root is not a dictionary, "-" writes no file, and other text goes into the file as it
    // stands.
    void opening_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("opens");
        QTest::newRow("composition") << "a.qtz" << "composition" << true;
        // The two suffix rows hold a valid composition, so only the file name can be the reason
        // for refusing them. The match is case-sensitive and at the end of the name.
        QTest::newRow("capital suffix") << "b.QTZ" << "composition" << false;
        QTest::newRow("suffix followed by more") << "a.qtz.x" << "composition" << false;
        QTest::newRow("empty file") << "empty.qtz" << "" << false;
        QTest::newRow("not a property list") << "text.qtz" << "no list here" << false;
        QTest::newRow("a list of something else") << "array.qtz" << "array" << false;
        QTest::newRow("missing") << "missing.qtz" << "-" << false;
    }

    void opening()
    {
        QFETCH(QString, name);
        QFETCH(QString, content);
        QFETCH(bool, opens);
        const QString path = m_dir.filePath(name);
        if (content == "composition") {
            QVERIFY(!writeAllPorts(name).isEmpty());
        } else if (content != "-") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (content == "array")
                file.write("<?xml version=\"1.0\"?><plist version=\"1.0\"><array><integer>1</integer></array></plist>");
            else
                file.write(content.toUtf8());
        }
        // Installed before the player is built so that messages from both construction and start()
        // are captured.
        LogCapture log;
        QuartzPlayer player(path.toStdString());
        QCOMPARE(player.start(), opens);
        // Type and name are checked in the refused rows as well: they must not depend on a
        // successful start.
        QCOMPARE(player.visualType(), int(VisualSource::Quartz));
        QCOMPARE(QString::fromStdString(player.playerNameAttribute()->value()), QStringLiteral("Quartz Player"));
        if (content == "no list here")
            QVERIFY(log.texts().contains("LOG: Exception trapped initializing QuartzPlayer"));
    }

    void ports_data()
    {
        QTest::addColumn<bool>("xml");
        QTest::newRow("binary list") << false;
        QTest::newRow("XML list") << true;
    }

    // Both list formats must give the same attributes, so all the expectations below are shared by
    // the two rows.
    void ports()
    {
        QFETCH(bool, xml);
        const QString path = writeAllPorts(xml ? "ports-xml.qtz" : "ports-bin.qtz", xml);
        QVERIFY(!path.isEmpty());
        QuartzPlayer player(path.toStdString());
        QVERIFY(player.start());

        const std::vector<std::shared_ptr<Attribute>> &inputs = player.inputAttributes();
        QStringList keys;
        for (const auto &input : inputs) {
            keys << QString::fromStdString(input->key);
            // Comparing shared pointers compares addresses: the lookup must return the very object
            // in the list, not an equal copy.
            QCOMPARE(player.findAttribute(input->key), input);
        }
        // Eight ports are published and six remain, in published order with Picture and Points
        // dropped.
        QCOMPARE(keys, QStringList({"Enabled", "Tint", "Mode", "Count", "Scale", "Title"}));
        // The media controller's numbered parameters follow the same order.
        QVERIFY(quartzInputAttributes(player) == inputs);
        QVERIFY(!player.findAttribute("Picture"));
        QVERIFY(!player.findAttribute("Points"));

        QCOMPARE(attributeToVariant(inputs[0]), QVariant(true));
        QCOMPARE(inputs[1]->type(), NA_COLOR);
        QCOMPARE(QString::fromStdString(inputs[1]->label), QStringLiteral("Tint colour"));
        // The real components are scaled to bytes: 0.2 gives 51, 0.4 gives 102 and 0.6 gives 153.
        QCOMPARE(attributeToVariant(inputs[1]).value<QColor>(), QColor(51, 102, 153, 255));
        auto mode = std::dynamic_pointer_cast<EnumAttribute>(inputs[2]);
        QVERIFY(mode);
        QCOMPARE(mode->index(), 2);
        QCOMPARE(QString::fromStdString(mode->entry()), QStringLiteral("Fast"));
        auto count = std::dynamic_pointer_cast<AttributeTWithRange<int, NA_INT>>(inputs[3]);
        QVERIFY(count);
        // The port has no name entry, so the label falls back to the key.
        QCOMPARE(QString::fromStdString(count->label), QStringLiteral("Count"));
        QCOMPARE(count->value(), 4);
        QCOMPARE(count->minimum, 1);
        QCOMPARE(count->maximum, 10);
        auto scale = std::dynamic_pointer_cast<AttributeTWithRange<double, NA_DOUBLE>>(inputs[4]);
        QVERIFY(scale);
        QCOMPARE(scale->value(), 1.5);
        // Without limits in the composition the range is the full finite range of a double.
        QCOMPARE(scale->minimum, -1.7976931348623157e308);
        QCOMPARE(scale->maximum, 1.7976931348623157e308);
        // Far outside any everyday range but still within the limits above, so setting it must not
        // raise an exception.
        scale->setValue(-1e300);
        QCOMPARE(attributeToVariant(inputs[5]), QVariant(QStringLiteral("Hello")));
    }

    // A range counts only when both ends are given, finite and in order.
    void ranges_data()
    {
        QTest::addColumn<QString>("ends");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<int>("intMinimum");
        QTest::addColumn<int>("intMaximum");
        // For a double, lowest() is the most negative value, whereas min() would be the smallest
        // positive one.
        const double lowest = std::numeric_limits<double>::lowest();
        const double highest = std::numeric_limits<double>::max();
        const int intLowest = std::numeric_limits<int>::lowest();
        const int intHighest = std::numeric_limits<int>::max();
        // The same ends are read for both ports. The integer port loses the fraction, so 3.5
        // becomes 3 while -2 stays -2.
        QTest::newRow("both") << "<key>minimumValue</key><real>-2</real><key>maximumValue</key><real>3.5</real>"
                              << -2.0 << 3.5 << -2 << 3;
        // A rejected range falls back at both ends; the ends are not swapped into order.
        QTest::newRow("reversed") << "<key>minimumValue</key><real>5</real><key>maximumValue</key><real>1</real>"
                                  << lowest << highest << intLowest << intHighest;
        // The single end is dropped too: the minimum becomes the lowest value, not 0.
        QTest::newRow("minimum only") << "<key>minimumValue</key><real>0</real>" << lowest << highest << intLowest
                                      << intHighest;
        // One infinite end discards the other as well, so the maximum is the highest value and not
        // 1.
        QTest::newRow("infinite") << "<key>minimumValue</key><real>-inf</real><key>maximumValue</key><real>1</real>"
                                  << lowest << highest << intLowest << intHighest;
        QTest::newRow("not a number")
            << "<key>minimumValue</key><real>nan</real><key>maximumValue</key><real>1</real>" << lowest << highest
            << intLowest << intHighest;
        // This range is finite and in order, so the number port keeps it. For the index port each
        // end is limited to what an int holds, about 2.1e9 either way.
        QTest::newRow("beyond int") << "<key>minimumValue</key><real>-1e12</real><key>maximumValue</key><real>1e12</real>"
                                    << -1e12 << 1e12 << intLowest << intHighest;
    }

    void ranges()
    {
        QFETCH(QString, ends);
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        QFETCH(int, intMinimum);
        QFETCH(int, intMaximum);
        // Written as XML, which needs no converter run, and overwritten by each row. There are no
        // input values, so the ranges are tested on ports without one.
        const QString path = writeComposition("ranges.qtz", {"Number", "Index"},
            port("Number", "QCPortTypeNumber", ends) + port("Index", "QCPortTypeIndex", ends), QString(), true);
        QuartzPlayer player(path.toStdString());
        QVERIFY(player.start());
        QCOMPARE(int(player.inputAttributes().size()), 2);
        auto number = std::dynamic_pointer_cast<AttributeTWithRange<double, NA_DOUBLE>>(player.inputAttributes()[0]);
        auto index = std::dynamic_pointer_cast<AttributeTWithRange<int, NA_INT>>(player.inputAttributes()[1]);
        // A failed cast means the port became another attribute type; this must be checked before
        // the limits are read.
        QVERIFY(number && index);
        QCOMPARE(number->minimum, minimum);
        QCOMPARE(number->maximum, maximum);
        QCOMPARE(index->minimum, intMinimum);
        QCOMPARE(index->maximum, intMaximum);
    }

    // The engine's colour reaches the surfaces; an input changed through the
    // attributes reaches the next frame; without an engine the frame is
    // transparent.
    void frames()
    {
        GlFixture &gl = *m_gl;
        auto player = startedPlayer(m_allPorts);
        QVERIFY(player);
        QVERIFY(player->acquire());
        QVERIFY(player->displayLink());
        // With the link stopped, the refreshes come from tick() alone and the frame counts below
        // are predictable.
        player->displayLink()->stop();
        // Being acquired is not enough: there is no texture until a first frame has been drawn.
        QVERIFY(!player->getTexture());

        const qint64 start = steadyNow();
        // One refresh after the start, and the first since activation, so a frame is due.
        tick(*player, start + 16666);
        QCOMPARE(player->framesRendered(), 1);
        std::shared_ptr<Texture> texture = player->getTexture();
        QVERIFY(texture);
        QCOMPARE(texture->width, 32u);
        QCOMPARE(texture->height, 16u);
        QCOMPARE(m_engine->lastWidth, 32);
        QCOMPARE(m_engine->lastHeight, 16);
        QCOMPARE(m_engine->lastScale, 1.5);
        const QRgb first = drawnPixel(gl, texture);
        // One step of tolerance per channel allows for rounding between float colours and 8-bit
        // pixels.
        QVERIFY2(qAbs(qRed(first) - 51) <= 1 && qAbs(qGreen(first) - 102) <= 1 && qAbs(qBlue(first) - 153) <= 1,
            qPrintable(QColor(first).name()));
        // Remembered to show that the next frame is drawn into another texture, so the one already
        // handed out is not overwritten by it.
        const GLuint firstName = texture->name;

        setAttributeFromVariant(player->findAttribute("Tint"), QColor(200, 10, 0, 255));
        // Setting the attribute does not stand alone here: the test reports the changed key
        // itself, and then the engine sees the new value.
        player->onAttributesChanged({"Tint"});
        setAttributeFromVariant(player->findAttribute("Scale"), 0.25);
        player->onAttributesChanged({"Scale"});
        // Nine refresh periods after the first frame, about 150 ms, so at the default 60 frames
        // per second a frame is certainly due.
        tick(*player, start + 10 * 16666);
        QCOMPARE(player->framesRendered(), 2);
        QCOMPARE(m_engine->lastScale, 0.25);
        QVERIFY(player->getTexture()->name != firstName);
        const QRgb second = drawnPixel(gl, player->getTexture());
        QVERIFY2(qAbs(qRed(second) - 200) <= 1 && qAbs(qGreen(second) - 10) <= 1 && qBlue(second) <= 1,
            qPrintable(QColor(second).name()));

        setQCRenderEngine(nullptr);
        tick(*player, start + 20 * 16666);
        // A frame without an engine still counts as rendered, unlike one the engine refuses, which
        // failingFrames() covers.
        QCOMPARE(player->framesRendered(), 3);
        const QRgb none = drawnPixel(gl, player->getTexture());
        // The helper clears to white first, so zero in all four channels proves that a transparent
        // texture was really drawn.
        QCOMPARE(qAlpha(none), 0);
        QCOMPARE(qRed(none) + qGreen(none) + qBlue(none), 0);
        player->release();
        QVERIFY(!player->getTexture());
        QVERIFY(!player->displayLink());
    }

    // A frame the engine cannot draw is skipped and leaves nothing bound.
    void failingFrames_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("engine refuses") << "refuse";
        QTest::newRow("engine throws") << "throw";
    }

    void failingFrames()
    {
        QFETCH(QString, failure);
        GlFixture &gl = *m_gl;
        auto player = startedPlayer(m_allPorts);
        QVERIFY(player && player->acquire());
        player->displayLink()->stop();
        m_engine->failure = failure;
        // Binds a framebuffer of the test's own, so that a player leaving its own target bound
        // after a failure would change the value read below.
        gl.bindFramebuffer();
        GLint before = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &before);
        const qint64 start = steadyNow();
        tick(*player, start + 16666);
        tick(*player, start + 2 * 16666);
        GLint after = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &after);
        QCOMPARE(after, before);
        // The engine is asked again at the second refresh, so one failure does not stop later
        // attempts. Neither attempt counts as a frame or produces a texture.
        QCOMPARE(m_engine->calls, 2);
        QCOMPARE(player->framesRendered(), 0);
        QVERIFY(!player->getTexture());
        // The engine recovers: the next due refresh draws.
        m_engine->failure.clear();
        // Nothing is restarted in between: clearing the failure is enough for the same activation
        // to draw.
        tick(*player, start + 3 * 16666);
        QCOMPARE(player->framesRendered(), 1);
        QVERIFY(player->getTexture());
        gl.releaseFramebuffer();
        player->release();
    }

    // Refreshes on a 60 Hz grid of whole microseconds, as the link gives them.
    void pace_data()
    {
        QTest::addColumn<double>("fps");
        QTest::addColumn<QString>("pattern");
        // Character k stands for the refresh at k * 16666 µs. At 30 frames per second the due
        // times lie 33333 µs apart from the start: refresh 1 takes the one at 0, refresh 2 (33332)
        // the next and refresh 4 (66664) the one at 66667. A refresh a few microseconds early must
        // therefore still count as due.
        QTest::newRow("30 on 60 Hz") << 30.0 << "1101010101010";
        QTest::newRow("60 on 60 Hz") << 60.0 << "1111111111111";
        // Due times lie 50000 µs apart, so after refresh 1 the drawn ones are 3, 6, 9 and 12, at
        // 49998, 99996, 149994 and 199992 µs.
        QTest::newRow("20 on 60 Hz") << 20.0 << "1010010010010";
        // A rate of zero gives no interval to count in, so the first refresh draws and later ones
        // do not.
        QTest::newRow("no rate: first frame only") << 0.0 << "1000000000000";
    }

    void pace()
    {
        QFETCH(double, fps);
        QFETCH(QString, pattern);
        // The pure rule.
        double next = 1000000.0;
        QString rule;
        // next carries the due time from one call to the next, so the calls must run in time
        // order. The last argument is false for the first refresh only.
        for (int k = 1; k <= pattern.size(); ++k)
            rule += QuartzPlayer::frameDue(&next, 1000000 + k * 16666, fps, k > 1) ? '1' : '0';
        QCOMPARE(rule, pattern);

        // The player, updates requesting a frame at every refresh.
        m_gl->makeCurrent();
        auto player = startedPlayer(m_allPorts);
        QVERIFY(player);
        // Set before acquire(), so the rate already applies when the activation begins.
        player->setFps(fps);
        QVERIFY(player->acquire());
        player->displayLink()->stop();
        // The grid starts at the player's own activation time, as the pure rule starts at next;
        // another origin would shift the refreshes against the due times.
        const qint64 start = player->activationTime();
        QString drawn;
        for (int k = 1; k <= pattern.size(); ++k) {
            // Counting frames around the tick turns each refresh into one character, comparable
            // with the pattern of the pure rule.
            const int before = player->framesRendered();
            tick(*player, start + k * 16666);
            drawn += player->framesRendered() > before ? '1' : '0';
        }
        QCOMPARE(drawn, pattern);
        player->release();
    }

    void setFps_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("stored");
        QTest::addColumn<int>("notified");
        // Values below the allowed range are raised to 1, and that counts as a change from the
        // default 60.
        QTest::newRow("negative") << -3.0 << 1.0 << 1;
        QTest::newRow("unchanged") << 60.0 << 60.0 << 0;
        QTest::newRow("new") << 25.0 << 25.0 << 1;
    }

    void setFps()
    {
        QFETCH(double, value);
        QFETCH(double, stored);
        QFETCH(int, notified);
        // The file need not exist: rate, size and observers work on a player that was never
        // started.
        QuartzPlayer player(m_dir.filePath("any.qtz").toStdString());
        QCOMPARE(player.fps(), 60.0);
        QCOMPARE(player.widthAttribute()->value(), 800);
        QCOMPARE(player.heightAttribute()->value(), 600);
        // The observer serves as the key for adding and removing, and the callback counts in it.
        // It must be removed before it goes out of scope, because the player is declared earlier
        // and outlives it.
        struct Watcher : CFObjectObserver<MediaSource> {
            int count = 0;
        } watcher;
        player.addObserver(&watcher, [&watcher](MediaSource &) { ++watcher.count; });
        player.setFps(value);
        QCOMPARE(player.fps(), stored);
        QCOMPARE(watcher.count, notified);
        // This is the default size, so nothing changes and no observer is told.
        player.setSize(800, 600);
        QCOMPARE(watcher.count, notified);
        player.removeObserver(&watcher);
    }

    // A new size while active rebuilds the framebuffers at the next frame;
    // the texture handed out keeps its size until the next activation.
    void resize()
    {
        m_gl->makeCurrent();
        auto player = startedPlayer(m_allPorts);
        QVERIFY(player && player->acquire());
        player->displayLink()->stop();
        const qint64 start = steadyNow();
        tick(*player, start + 16666);
        QCOMPARE(player->framebufferBuilds(), 1);
        // A later frame of unchanged size reuses the framebuffers, so the build count stays at 1.
        tick(*player, start + 5 * 16666);
        QCOMPARE(player->framebufferBuilds(), 1);

        setAttributeFromVariant(player->findAttribute(AttributeKeys::WIDTH), 48);
        player->onAttributesChanged({AttributeKeys::WIDTH});
        tick(*player, start + 10 * 16666);
        // The rebuild happens with the frame, not when the attribute is set, and the engine is
        // given the new width in the same frame.
        QCOMPARE(player->framebufferBuilds(), 2);
        QCOMPARE(m_engine->lastWidth, 48);
        // The texture record still says 32 while the GL texture behind it is already 48 wide, so
        // the width is also asked of GL below. Code that uses the record during this activation
        // sees the old size.
        QCOMPARE(player->getTexture()->width, 32u);
        GLint width = 0;
        glBindTexture(GL_TEXTURE_2D, player->getTexture()->name);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glBindTexture(GL_TEXTURE_2D, 0);
        QCOMPARE(width, 48);
        player->release();

        QVERIFY(player->acquire());
        // Releasing dropped the old texture, and the new activation has not drawn yet. The empty
        // pointer is spelled out because QCOMPARE wants both sides of one type.
        QCOMPARE(player->getTexture(), std::shared_ptr<Texture>());
        player->displayLink()->stop();
        // The time is taken afresh because this activation began later than start.
        tick(*player, steadyNow() + 16666);
        QCOMPARE(player->getTexture()->width, 48u);
        player->release();
    }

    // A link that no longer fires holds deactivation at most the stop wait.
    void stopWait()
    {
        m_gl->makeCurrent();
        auto player = startedPlayer(m_allPorts);
        QVERIFY(player && player->acquire());
        DisplayLink *link = player->displayLink();
        link->stop();
        // The link keeps running, but its callback no longer reaches the player, so the stop
        // request is never acknowledged. The callback is exchanged while the link is stopped.
        QVERIFY(link->setOutputCallback([](DisplayLink *, qint64, qint64, void *) { return 0; }, nullptr));
        QVERIFY(link->start());
        player->setStopWait(100);
        LogCapture log;
        const auto before = std::chrono::steady_clock::now();
        player->release();
        const auto waited = std::chrono::steady_clock::now() - before;
        // The lower bound shows that release() really waited for the link, the upper one that it
        // gave up soon after the 100 ms.
        QVERIFY(waited >= std::chrono::milliseconds(100));
        QVERIFY(waited < std::chrono::milliseconds(1000));
        QVERIFY(log.texts().contains(
            "LOG: QuartzPlayer: the display link did not acknowledge the stop within 100 ms"));
        QVERIFY(!player->displayLink());

        // A link that fires acknowledges at once.
        QVERIFY(player->acquire());
        // Removes the message of the first release, which would otherwise make the next check
        // fail.
        log.clear();
        player->release();
        QVERIFY(!log.texts().join('\n').contains("did not acknowledge"));
    }

    void snapshot_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("inUse");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("frame") << QString() << false << QColor(51, 102, 153, 255);
        // The player is acquired beforehand in this row, so the snapshot has to work alongside an
        // existing user.
        QTest::newRow("frame of a player in use") << QString() << true << QColor(51, 102, 153, 255);
        QTest::newRow("no frame: zeroed") << "refuse" << false << QColor(0, 0, 0, 0);
    }

    void snapshot()
    {
        QFETCH(QString, failure);
        QFETCH(bool, inUse);
        QFETCH(QColor, expected);
        m_gl->makeCurrent();
        auto player = startedPlayer(m_allPorts);
        QVERIFY(player);
        m_engine->failure = failure;
        // In milliseconds. A frame gets ample time on a slow machine, while the refusing row is
        // certain to run out its wait and so keeps it short.
        player->setSnapshotWait(failure.isEmpty() ? 4000 : 30);
        if (inUse)
            QVERIFY(player->acquire());
        // The caller owns the returned bitmap. It is 8 by 4 from a 32 by 16 player, and the single
        // colour means that scaling cannot alter the expected pixels.
        std::unique_ptr<KorBitmap> shot(player->snapshot(8, 4));
        QVERIFY(shot);
        QCOMPARE(shot->width, 8);
        QCOMPARE(shot->height, 4);
        QCOMPARE(shot->format, int(KorBitmap::BGRA8888));
        for (int y = 0; y < 4; ++y) {
            // Rows are found through bytesPerRow, because a row may be longer than its 8 * 4 bytes
            // of pixels.
            const std::uint8_t *row = shot->planes[0].data + y * shot->planes[0].bytesPerRow;
            for (int x = 0; x < 8; ++x) {
                const std::uint8_t *p = row + 4 * x;
                // The bytes run blue, green, red, alpha, so index 2 is compared with red and index
                // 0 with blue.
                QVERIFY2(qAbs(p[2] - expected.red()) <= 1 && qAbs(p[1] - expected.green()) <= 1
                        && qAbs(p[0] - expected.blue()) <= 1 && qAbs(p[3] - expected.alpha()) <= 1,
                    qPrintable(QString("%1,%2: %3 %4 %5 %6").arg(x).arg(y).arg(p[2]).arg(p[1]).arg(p[0]).arg(p[3])));
            }
        }
        // A player in use stays in use.
        QCOMPARE(player->userCount(), inUse ? 1 : 0);
        QCOMPARE(player->displayLink() != nullptr, inUse);
        if (inUse)
            player->release();
    }

    // The media library opens a composition with its own opener, and a
    // visual stores every input at its first start.
    void library()
    {
        m_gl->makeCurrent();
        const QString path = m_allPorts;
        MediaModel::Openers openers = MediaModel::defaultOpeners();
        QVERIFY(openers.quartz);
        std::shared_ptr<MediaSource> opened = openers.quartz(path);
        QVERIFY(opened && opened->isStarted());
        QVERIFY(dynamic_cast<QuartzPlayer *>(opened.get()));
        // The opener reports a composition that cannot be opened with a null pointer, not with an
        // unstarted source.
        QVERIFY(!openers.quartz(m_dir.filePath("missing.qtz")));

        MediaModel model(nullptr, nullptr);
        KVVisual *visual = model.importVisual(path);
        QVERIFY(visual);
        QCOMPARE(visual->category(), int(KVVisual::Quartz));
        // The library stores its own 1024 at import, while a bare player starts at 800.
        QCOMPARE(visual->storedValues().value("WIDTH").toInt(), 1024);
        QCOMPARE(visual->storedValues().value("FPS").toInt(), 60);
        // The composition's own inputs are not stored at import; they appear after start() below.
        QVERIFY(!visual->storedValues().contains("Tint"));
        // Set before the first start to show that storing the inputs does not overwrite a value
        // already chosen: Title must stay "Mine" and not become the composition's "Hello".
        visual->setInputValue("Title", QStringLiteral("Mine"), false);
        visual->start();
        QVERIFY(visual->isRunning());
        const QVariantMap stored = visual->storedValues();
        QCOMPARE(stored.value("Enabled"), QVariant(true));
        QCOMPARE(stored.value("Tint").value<QColor>(), QColor(51, 102, 153, 255));
        // An enumeration is stored by its entry text, not by the index 2 from the composition.
        QCOMPARE(stored.value("Mode"), QVariant(QStringLiteral("Fast")));
        QCOMPARE(stored.value("Count"), QVariant(4));
        QCOMPARE(stored.value("Scale"), QVariant(1.5));
        QCOMPARE(stored.value("Title"), QVariant(QStringLiteral("Mine")));
        QVERIFY(!stored.contains("Picture"));
        visual->stop(true);
    }
};

// The class with Q_OBJECT is declared in a source file, so its .moc has to be included at the end,
// after the class definition.
KORVALITE_TEST_MAIN(TestQuartz)
#include "tst_quartz.moc"
