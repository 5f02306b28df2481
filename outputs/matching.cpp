#include "outputs/matching.h"

#include "core/log.h"
#include "outputs/devicetree.h"
#include "outputs/output.h"

#include <QtCore/QPointer>

#include <climits>
#include <functional>

// Searches of the device model -------------------------------------------------------

namespace {

using ScreenTest = std::function<bool(const OutputScreen *)>;

OutputScreen *firstFreeScreen(const QVector<OutputScreen *> &screens, int type, const ScreenTest &test)
{
    for (OutputScreen *screen : screens)
        if (screen->isFree() && screen->type() == type && test(screen))
            return screen;
    return nullptr;
}

// The searches by name: the display the output remembers, wherever it is
// primary.
OutputScreen *firstFreeNamedScreen(const QVector<OutputScreen *> &screens, int type, const QString &name,
    const ScreenTest &test)
{
    for (OutputScreen *screen : screens)
        if (screen->isFree() && OutputScreen::sameKind(type, screen->type()) && screen->hasName(name) && test(screen))
            return screen;
    return nullptr;
}

QPoint position(const QRect &rect)
{
    return rect.topLeft();
}

} // namespace

OutputScreen *OutputDeviceModel::findFreeScreenByGeometryAndName(int type, const QRect &geometry, const QString &name) const
{
    return firstFreeNamedScreen(m_screens, type, name, [&](const OutputScreen *s) { return s->geometry() == geometry; });
}

OutputScreen *OutputDeviceModel::findFreeScreenBySizeAndName(int type, const QSize &size, const QString &name) const
{
    return firstFreeNamedScreen(m_screens, type, name,
        [&](const OutputScreen *s) { return s->geometry().size() == size; });
}

OutputScreen *OutputDeviceModel::findFreeScreenByPositionAndName(int type, const QPoint &at, const QString &name) const
{
    return firstFreeNamedScreen(m_screens, type, name,
        [&](const OutputScreen *s) { return position(s->geometry()) == at; });
}

OutputScreen *OutputDeviceModel::findFreeScreenByName(int type, const QString &name) const
{
    return firstFreeNamedScreen(m_screens, type, name, [](const OutputScreen *) { return true; });
}

OutputScreen *OutputDeviceModel::findFreeScreenByOrderName(int type, const QString &name) const
{
    return firstFreeScreen(m_screens, type, [&](const OutputScreen *s) { return s->hasOrderName(name); });
}

OutputScreen *OutputDeviceModel::findFreeScreenByGeometry(int type, const QRect &geometry) const
{
    return firstFreeScreen(m_screens, type, [&](const OutputScreen *s) { return s->geometry() == geometry; });
}

OutputScreen *OutputDeviceModel::findFreeScreenByPosition(int type, const QPoint &at) const
{
    return firstFreeScreen(m_screens, type, [&](const OutputScreen *s) { return position(s->geometry()) == at; });
}

OutputScreen *OutputDeviceModel::findFreeScreenBySize(int type, const QSize &size) const
{
    return firstFreeScreen(m_screens, type, [&](const OutputScreen *s) { return s->geometry().size() == size; });
}

OutputScreen *OutputDeviceModel::findFreeScreenOfType(int type) const
{
    return firstFreeScreen(m_screens, type, [](const OutputScreen *) { return true; });
}

OutputScreen *OutputDeviceModel::findFreeScreenClosestInSize(const QSize &size) const
{
    OutputScreen *best = nullptr;
    int bestDistance = INT_MAX;
    for (OutputScreen *screen : m_screens) {
        // Nothing of the main display (the control screen) is handed out by
        // likeness: neither its whole screen nor a part of a splitter on it.
        const OutputDisplay *display = screen->display();
        if (!screen->isFree() || (screen->type() & OutputScreen::MainDisplay) || (display && display->isMain()))
            continue;
        const double dw = double(screen->geometry().width()) - size.width();
        const double dh = double(screen->geometry().height()) - size.height();
        const double exact = dw * dw + dh * dh;
        const int distance = exact < double(INT_MAX) ? int(exact) : INT_MAX;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = screen;
        }
    }
    return best;
}

OutputScreen *OutputDeviceModel::findScreen(int type, const QRect &geometry, const QString &name) const
{
    for (OutputScreen *screen : m_screens)
        if (screen->isSame(type, geometry, name))
            return screen;
    return nullptr;
}

void OutputDeviceModel::dumpScreens() const
{
    qLogMsg() << "Dump Screens info :";
    for (const OutputScreen *screen : m_screens) {
        const QRect &g = screen->geometry();
        qLogMsg() << " - " << static_cast<const void *>(screen) << OutputScreen::Type(screen->type()) << g.left() << ","
                  << g.top() << "-" << g.width() << "x" << g.height() << screen->screenName();
    }
}

// Matching ----------------------------------------------------------------------------

namespace {

// The passes by identity come first and finish for every output before any
// looser one starts, so that an output whose display is still there has it
// before an output whose display has gone looks for a likeness. The order
// number that files of earlier versions name displays without a product
// name by changes as displays go and come: it is the last hint but the size.
enum class Pass {
    GeometryAndName,
    SizeAndName,
    PositionAndName,
    Name,
    Geometry,
    Position,
    Size,
    OrderName,
    ClosestSize
};

const Pass kIdentityPasses[] = {Pass::GeometryAndName, Pass::SizeAndName, Pass::PositionAndName, Pass::Name};
const Pass kLikenessPasses[] = {Pass::Geometry, Pass::Position, Pass::Size, Pass::OrderName, Pass::ClosestSize};
const Pass kPasses[] = {Pass::GeometryAndName, Pass::SizeAndName, Pass::PositionAndName, Pass::Name,
    Pass::Geometry, Pass::Position, Pass::Size, Pass::OrderName, Pass::ClosestSize};

const char *passTitle(Pass pass)
{
    switch (pass) {
    case Pass::GeometryAndName:
        return "Find screens using identical Hardware (GPU/Slot/Screen) and Software (Position & Resolution) configuration";
    case Pass::SizeAndName:
        return "Find screens using identical Hardware (GPU/Slot/Screen) and Software (Resolution) configuration";
    case Pass::PositionAndName:
        return "Find screens using identical Hardware (GPU/Slot/Screen) and Software (Position) configuration";
    case Pass::Name:
        return "Find screens using identical Hardware (GPU/Slot/Screen) configuration";
    case Pass::Geometry:
        return "Find screens with identical Software (Position & Resolution) configuration";
    case Pass::Position:
        return "Find screens with identical Software (Position) configuration";
    case Pass::Size:
        return "Find screens with identical Software (Resolution) configuration";
    case Pass::OrderName:
        return "Find screens by the display number of an older file";
    case Pass::ClosestSize:
        return "Find screens with close geometric size";
    }
    return "";
}

// What a hit of the hardware passes says happened to the display; null for
// the other passes.
const char *passVerdict(Pass pass)
{
    switch (pass) {
    case Pass::GeometryAndName:
        return "- Nothing changed for that device";
    case Pass::SizeAndName:
        return "- The screen was moved in the MacOsX Settings";
    case Pass::PositionAndName:
        return "- The resolution was changed in the MacOsX Settings";
    case Pass::Name:
        return "- The full software geometry (Position and Resolution) was changed in the MacOsX Settings";
    default:
        return nullptr;
    }
}

const char *const kSearched = " - Output searched : ";

// What a search looks for: the kind of screen, the rectangle and the
// display's identity.
struct Wanted {
    int type = OutputScreen::NoneScreen;
    QRect geometry;
    QString name;
};

// The screen the output remembers (for one the operator placed, the one he
// chose).
Wanted remembered(const Output &output)
{
    return Wanted{output.screenType(), output.matchingGeometry(), output.matchingScreenName()};
}

void logSearched(Pass pass, const Wanted &wanted)
{
    const int type = wanted.type;
    const QRect &r = wanted.geometry;
    const QString &name = wanted.name;
    switch (pass) {
    case Pass::GeometryAndName:
        qLogMsg() << kSearched << type << r.left() << r.top() << "-" << r.width() << "x" << r.height() << name;
        break;
    case Pass::SizeAndName:
        qLogMsg() << kSearched << type << r.width() << "x" << r.height() << name;
        break;
    case Pass::PositionAndName:
        qLogMsg() << kSearched << type << r.left() << "," << r.top() << name;
        break;
    case Pass::Name:
    case Pass::OrderName:
        qLogMsg() << kSearched << type << name;
        break;
    case Pass::Geometry:
        qLogMsg() << kSearched << type << r.left() << r.top() << "-" << r.width() << "x" << r.height();
        break;
    case Pass::Position:
        qLogMsg() << kSearched << type << r.left() << "," << r.top();
        break;
    case Pass::Size:
        qLogMsg() << kSearched << type << r.width() << "x" << r.height();
        break;
    case Pass::ClosestSize:
        qLogMsg() << kSearched << r.width() << "x" << r.height();
        break;
    }
}

OutputScreen *search(Pass pass, const Wanted &wanted, const OutputDeviceModel &devices)
{
    const int type = wanted.type;
    const QRect &r = wanted.geometry;
    const QString &name = wanted.name;
    switch (pass) {
    case Pass::GeometryAndName:
        return devices.findFreeScreenByGeometryAndName(type, r, name);
    case Pass::SizeAndName:
        return devices.findFreeScreenBySizeAndName(type, r.size(), name);
    case Pass::PositionAndName:
        return devices.findFreeScreenByPositionAndName(type, r.topLeft(), name);
    case Pass::Name:
        return devices.findFreeScreenByName(type, name);
    case Pass::Geometry:
        return devices.findFreeScreenByGeometry(type, r);
    case Pass::Position:
        return devices.findFreeScreenByPosition(type, r.topLeft());
    case Pass::Size:
        return devices.findFreeScreenBySize(type, r.size());
    case Pass::OrderName:
        return devices.findFreeScreenByOrderName(type, name);
    case Pass::ClosestSize:
        return devices.findFreeScreenClosestInSize(r.size());
    }
    return nullptr;
}

void logFound(Pass pass, const OutputScreen *screen)
{
    if (const char *verdict = passVerdict(pass))
        qLogMsg() << "  - Screen found :" << static_cast<const void *>(screen) << verdict;
    else
        qLogMsg() << "  - Screen found : " << static_cast<const void *>(screen);
}

// Assigning a screen shows an active output again, which may run a nested event
// loop (the full-screen notice): an output deleted meanwhile is skipped.
QList<QPointer<Output>> guarded(const QList<Output *> &outputs)
{
    QList<QPointer<Output>> result;
    for (Output *output : outputs)
        result.append(output);
    return result;
}

// Whether the output has a screen of the current records. One still paired
// with a record of the previous rebuild counts as without: it keeps that
// pairing only until it is given a screen of the new ones.
bool hasScreen(const Output *output, const OutputDeviceModel &devices)
{
    OutputScreen *screen = output->screen();
    return screen && devices.screens().contains(screen);
}

// Whether a screen type is a display, or a part of one, other than the
// primary display: the only places the program puts an output by itself
// without asking for the control screen.
bool awayFromMain(int type)
{
    return type != OutputScreen::NoneScreen && !(type & OutputScreen::MainDisplay);
}

// Where an output the operator never placed was before this matching: the
// display the program had given it counts as its own while that display is
// there, as the operator's choice does for the others.
struct Before {
    QPointer<Output> output;
    bool hadScreen = false;
    Wanted screen;
};

QVector<Before> automaticPlaces(const QList<QPointer<Output>> &outputs)
{
    QVector<Before> places;
    for (const QPointer<Output> &output : outputs) {
        if (!output || output->manuallySetup())
            continue;
        Before before;
        before.output = output;
        // A record of the previous rebuild is still there: the device model
        // releases it only once the matching is over.
        if (const OutputScreen *screen = output->screen()) {
            before.hadScreen = true;
            before.screen = Wanted{screen->type(), screen->geometry(), screen->screenName()};
        }
        places.append(before);
    }
    return places;
}

// Runs the passes of the display's identity for one output until one finds
// a free screen, and gives it that screen.
void findByIdentity(Output *output, const Wanted &wanted, OutputDeviceModel &devices)
{
    for (const Pass pass : kIdentityPasses) {
        logSearched(pass, wanted);
        if (OutputScreen *screen = search(pass, wanted, devices)) {
            logFound(pass, screen);
            output->assignScreen(screen);
            return;
        }
    }
}

void associateWholeDisplays(const QVector<Before> &places, OutputDeviceModel &devices, int type)
{
    qLogMsg() << "Associate all the desktop screens to real outputs";
    for (const Before &place : places) {
        const QPointer<Output> &output = place.output;
        if (!output || output->manuallySetup() || hasScreen(output, devices))
            continue;
        // The primary display is the control screen: the program puts an
        // output there only when it had it there already, or when it never
        // had any other display for it (a machine with one display, a show
        // opened on one).
        if (type & OutputScreen::MainDisplay) {
            const bool wasOnMain = place.hadScreen && place.screen.type == OutputScreen::MainDisplay;
            const bool neverElsewhere = !place.hadScreen && !awayFromMain(output->screenType());
            if (!wasOnMain && !neverElsewhere)
                continue;
        }
        OutputScreen *screen = devices.findFreeScreenOfType(type);
        if (!screen)
            continue;
        qLogMsg() << "  - Screen found : " << static_cast<const void *>(screen);
        output->assignScreen(screen);
        if (output)
            output->setManuallySetup(false);
    }
}

} // namespace

void matchOutputsToScreens(const QList<Output *> &outputList, OutputDeviceModel &devices)
{
    const QList<QPointer<Output>> outputs = guarded(outputList);
    const QVector<Before> places = automaticPlaces(outputs);

    // An output full screen on a display of the previous records stays
    // there until it gets its new screen, so that its window moves (or stays)
    // without being taken down. One on the None screen is searched for by
    // its remembered rectangle only once off it.
    qLogMsg() << "Remove all screen associations";
    for (Output *output : outputs) {
        if (!output || (output->screenType() == OutputScreen::NoneScreen && output->manuallySetup()))
            continue;
        const OutputScreen *screen = output->screen();
        if (screen && screen->type() != OutputScreen::NoneScreen && !hasScreen(output, devices))
            continue;
        output->assignScreen(nullptr);
    }

    devices.dumpScreens();

    const auto operatorsToFind = [&devices](const Output *output) {
        return output && !hasScreen(output, devices) && output->manuallySetup()
            && output->screenType() != OutputScreen::NoneScreen;
    };
    const auto runPass = [&](Pass pass) {
        qLogMsg() << passTitle(pass);
        for (Output *output : outputs) {
            if (!operatorsToFind(output))
                continue;
            const Wanted wanted = remembered(*output);
            logSearched(pass, wanted);
            if (OutputScreen *screen = search(pass, wanted, devices)) {
                logFound(pass, screen);
                output->assignScreen(screen);
            }
        }
    };

    // Every output whose display is still there gets it before any output
    // looks for a likeness: the operator's placements first, then the
    // displays the program chose itself, by the one it first gave the output
    // and else by the one it was shown on. Neither of the latter is ever the
    // primary display, which the program takes only as a last resort below.
    for (const Pass pass : kIdentityPasses)
        runPass(pass);
    qLogMsg() << "Find screens of the outputs placed automatically using the Hardware (GPU/Slot/Screen) they were "
                 "given first";
    for (const Before &place : places) {
        Output *output = place.output;
        if (output && !hasScreen(output, devices) && awayFromMain(output->screenType()))
            findByIdentity(output, remembered(*output), devices);
    }
    qLogMsg() << "Find screens of the outputs placed automatically using the Hardware (GPU/Slot/Screen) they were "
                 "shown on";
    for (const Before &place : places) {
        Output *output = place.output;
        if (output && !hasScreen(output, devices) && place.hadScreen && awayFromMain(place.screen.type))
            findByIdentity(output, place.screen, devices);
    }
    for (const Pass pass : kLikenessPasses)
        runPass(pass);

    // The outputs the operator never placed and that are without their
    // display: the other displays first, then the main one.
    associateWholeDisplays(places, devices, OutputScreen::OtherDisplay);
    associateWholeDisplays(places, devices, OutputScreen::MainDisplay);

    qLogMsg() << "Associate the last ones with the desktop output";
    OutputScreen *none = devices.noneScreen();
    for (Output *output : outputs)
        if (output && !hasScreen(output, devices) && output->screenType() != OutputScreen::NoneScreen && none)
            output->assignScreen(none);
}

OutputScreen *findScreenForOutput(Output *output, const OutputDeviceModel &devices)
{
    logSearched(Pass::GeometryAndName, remembered(*output));
    if (hasScreen(output, devices)) {
        OutputScreen *screen = output->screen();
        qLogMsg() << "Return output screen :" << static_cast<const void *>(screen);
        return screen;
    }
    if (output->screenType() == OutputScreen::NoneScreen && output->manuallySetup()) {
        OutputScreen *none = devices.noneScreen();
        qLogMsg() << "Return desktop :" << static_cast<const void *>(none);
        return none;
    }
    for (const Pass pass : kPasses) {
        if (pass == Pass::ClosestSize)
            break;
        qLogMsg() << passTitle(pass);
        if (OutputScreen *screen = search(pass, remembered(*output), devices))
            return screen;
    }
    // Last, any free screen of the output's own kind: a display of the same
    // type, or the same part of another splitter box.
    qLogMsg() << "Find screens with identical type";
    if (OutputScreen *screen = devices.findFreeScreenOfType(output->screenType()))
        return screen;
    qLogMsg() << "Associate the last ones with the desktop output";
    return devices.noneScreen();
}
