/*
 * Turns a clock value into the lit stretches of a line or path. create picks the animation for an
 * index; the caller then asks evaluate at each draw, which for most animations runs compute and
 * appends its one stretch unless it is empty. The shapes come from three helpers: a repeating
 * phase, a wave per line and a glow per line. Apart from the two flickering animations, which
 * remember when they last changed, the result depends only on the arguments.
 */
#include "surfaces/lines/lineanimations.h"

#include <cmath>
#include <cstdlib>

namespace {

const double kPi = 3.141592653589793;

// Runs from 0 to 1 once per clock unit; a clock running backwards runs the
// phase backwards. Exactly 1 stays 1 so that a fill can be seen complete.
double phase(double t)
{
    if (t == 1.0)
        return 1.0;
    // 2.25 gives 0.25 and -0.25 gives 0.75. Whole numbers differ by sign: 2 gives 0, but -2 gives
    // 1.
    double p = std::fmod(std::fabs(t), 1.0);
    if (t < 0)
        p = 1.0 - p;
    return p;
}

// A wave whose rate (1 to 1.3) and phase differ pseudo-randomly per line.
double lineWave(int n, double t)
{
    const double s = n * 19.13 + 149.149 * n;
    const double f = std::fmod(s, 0.3) + 1.0;
    return std::sin(f * t * 2.0 * kPi + s);
}

// Opacity between 0 and 1 pulsing at a rate of its own per line.
double lineGlow(int n, double t)
{
    return (std::cos((std::fmod(n * 0.34, 1.0) + 1.0) * (t * 5.0)) + 1.0) * 0.5;
}

// The C library's generator, unseeded here: the flicker only has to look random.
double randomValue()
{
    return std::rand() / 2147483647.0;
}

void setStrokes(double *startStroke, double *endStroke)
{
    *startStroke = 1.0;
    *endStroke = 1.0;
}

} // namespace

LineAnimation::~LineAnimation() = default;

// The cases here, those in typeName and the numbers returned by type() must stay in step; a new
// animation needs an entry in all three.
LineAnimation *LineAnimation::create(int index)
{
    switch (index) {
    case 1:
        return new LineAnimationFillUp;
    case 2:
        return new LineAnimationPerLineFillUp;
    case 3:
        return new LineAnimationPerLineFillUp2;
    case 4:
        return new LineAnimationFillDown;
    case 5:
        return new LineAnimationChase;
    case 6:
        return new LineAnimationCentered;
    case 7:
        return new LineAnimationPerLineCentered;
    case 8:
        return new LineAnimationSerpentine;
    case 9:
        return new LineAnimationFlickering;
    case 10:
        return new LineAnimationSyncFlickering;
    case 11:
        return new LineAnimationTransparent;
    case 12:
        return new LineAnimationFlow;
    default:
        return nullptr;
    }
}

QString LineAnimation::typeName(int index)
{
    switch (index) {
    case 1:
        return QStringLiteral("Fill Up");
    case 2:
        return QStringLiteral("Fill Sin");
    case 3:
        return QStringLiteral("Fill Sin2");
    case 4:
        return QStringLiteral("Fill Down");
    case 5:
        return QStringLiteral("Chase");
    case 6:
        return QStringLiteral("Centered S.");
    case 7:
        return QStringLiteral("Centered");
    case 8:
        return QStringLiteral("Serpentine");
    case 9:
        return QStringLiteral("Flickering");
    case 10:
        return QStringLiteral("Flickering S.");
    case 11:
        return QStringLiteral("Transparent");
    case 12:
        return QStringLiteral("Flow");
    default:
        return QStringLiteral("Disabled");
    }
}

void BasicLineAnimation::evaluate(int lineIndex, int lineCount, QVector<LineSegment> &out, double time)
{
    LineSegment segment;
    compute(lineIndex, lineCount, &segment.start, &segment.end, &segment.startStroke, &segment.endStroke, time);
    // The test is exact and looks at positions only: a stretch with zero opacity is still
    // appended.
    if (segment.start == segment.end)
        return;
    out.append(segment);
}

// Phase 0.3 lights 0 to 0.3. At phase 0 both ends are 0, so evaluate appends nothing.
void LineAnimationFillUp::compute(int, int, double *start, double *end, double *startStroke, double *endStroke,
    double time)
{
    *start = 0.0;
    *end = phase(time);
    setStrokes(startStroke, endStroke);
}

int LineAnimationFillUp::type() const
{
    return 1;
}

void LineAnimationPerLineFillUp::compute(int lineIndex, int, double *start, double *end, double *startStroke,
    double *endStroke, double time)
{
    *start = 0.0;
    *end = (lineWave(lineIndex, time) + 1.0) * 0.5;
    setStrokes(startStroke, endStroke);
}

int LineAnimationPerLineFillUp::type() const
{
    return 2;
}

void LineAnimationPerLineFillUp2::compute(int lineIndex, int, double *start, double *end, double *startStroke,
    double *endStroke, double time)
{
    // v runs from 0 to 2. At 0.4 the stretch is 0 to 0.4, at 1 the whole line, and at 1.6 it is
    // 0.6 to 1.6, of which 0.6 to 1 lies on the line.
    const double v = lineWave(lineIndex, time) + 1.0;
    *start = v > 1.0 ? v - 1.0 : 0.0;
    *end = v;
    setStrokes(startStroke, endStroke);
}

int LineAnimationPerLineFillUp2::type() const
{
    return 3;
}

// Phase 0.3 lights 0.7 to 1; at phase 0 the stretch is empty and is dropped.
void LineAnimationFillDown::compute(int, int, double *start, double *end, double *startStroke, double *endStroke,
    double time)
{
    *start = 1.0 - phase(time);
    *end = 1.0;
    setStrokes(startStroke, endStroke);
}

int LineAnimationFillDown::type() const
{
    return 4;
}

// Phase 0 lights 0.25 to 0.75; phase 0.75 brings the start to its lowest, giving 0 to 0.5.
void LineAnimationChase::compute(int, int, double *start, double *end, double *startStroke, double *endStroke,
    double time)
{
    // The start swings between 0 and 0.5; the end follows half a path later,
    // wrapping to before the start when it passes 1.
    const double c = (std::sin(2.0 * phase(time) * kPi) + 1.0) * 0.25;
    *start = c;
    *end = std::fmod(c + 0.5, 1.0);
    setStrokes(startStroke, endStroke);
}

int LineAnimationChase::type() const
{
    return 5;
}

void LineAnimationCentered::compute(int, int, double *start, double *end, double *startStroke, double *endStroke,
    double time)
{
    // Half a sine wave per repetition: h is 0 at phase 0, reaches 0.5 at phase 0.5, where the
    // whole range is lit, and shrinks back towards 0.
    const double h = 0.5 * std::sin(phase(time) * kPi);
    *start = 0.5 - h;
    *end = 0.5 + h;
    setStrokes(startStroke, endStroke);
}

int LineAnimationCentered::type() const
{
    return 6;
}

void LineAnimationPerLineCentered::compute(int lineIndex, int, double *start, double *end, double *startStroke,
    double *endStroke, double time)
{
    const double h = (lineWave(lineIndex, time) + 1.0) * 0.25;
    *start = 0.5 - h;
    *end = 0.5 + h;
    setStrokes(startStroke, endStroke);
}

int LineAnimationPerLineCentered::type() const
{
    return 7;
}

// Overrides evaluate itself because compute can return only one stretch.
void LineAnimationSerpentine::evaluate(int, int, QVector<LineSegment> &out, double time)
{
    const double p = phase(time);
    const double q = std::fmod(0.5 + p, 1.0);
    // p = 0.25 gives q = 0.75 and one stretch between them. p = 0.75 gives q = 0.25, so 0 to 0.25
    // and 0.75 to 1 are lit, again half the length in total.
    if (q > p) {
        out.append({p, q, 1.0, 1.0});
    } else {
        // Nothing filters empty stretches here: p = 0.5 gives q = 0 and appends one from 0 to 0.
        out.append({0.0, q, 1.0, 1.0});
        out.append({p, 1.0, 1.0, 1.0});
    }
}

int LineAnimationSerpentine::type() const
{
    return 8;
}

void LineAnimationFlickering::compute(int lineIndex, int, double *start, double *end, double *startStroke,
    double *endStroke, double time)
{
    // The iterator is also used for writing: assigning through it below updates the stored time
    // without a second lookup.
    const auto last = m_lastTimes.find(lineIndex);
    if (last == m_lastTimes.end()) {
        // A first change time up to 0.98 in the past, different per line, so
        // that the lines do not all switch at the same clock value.
        m_lastTimes.insert(lineIndex, time + (std::cos(lineIndex * 13.324) + 1.0) * -0.98 * 0.5);
        m_states.insert(lineIndex, randomValue() <= 0.4 ? 1.0 : 0.0);
    } else if (std::fabs(*last - time) / 0.2 > 1.0) {
        *last = time;
        // The time is stored only together with a new state, so the 0.2 counts from the last draw
        // of a value, not from the last call. A clock moving backwards counts too. The new state
        // may equal the old one.
        m_states.insert(lineIndex, randomValue() <= 0.4 ? 1.0 : 0.0);
    }
    *start = 0.0;
    *end = m_states.value(lineIndex);
    // An off line has state 0, so start equals end and evaluate appends nothing for it.
    setStrokes(startStroke, endStroke);
}

int LineAnimationFlickering::type() const
{
    return 9;
}

void LineAnimationSyncFlickering::compute(int lineIndex, int, double *start, double *end, double *startStroke,
    double *endStroke, double time)
{
    // The first line of a draw whose clock moved far enough draws the value
    // that every line of that draw then shares.
    if (std::fabs(m_lastTime - time) / 0.2 > 1.0) {
        // Stored at once, so the following lines, asked with the same clock value, find no
        // difference and reuse m_value.
        m_lastTime = time;
        m_value = randomValue();
    }
    const double x = std::fmod((lineIndex + 1) * m_value * 0.73461, 1.0);
    *start = 0.0;
    *end = x > 0.4 ? 0.0 : 1.0;
    setStrokes(startStroke, endStroke);
}

int LineAnimationSyncFlickering::type() const
{
    return 10;
}

// Both ends get the same glow, so the opacity is even along the line.
void LineAnimationTransparent::compute(int lineIndex, int, double *start, double *end, double *startStroke,
    double *endStroke, double time)
{
    *start = 0.0;
    *end = 1.0;
    *startStroke = lineGlow(lineIndex, time);
    *endStroke = *startStroke;
}

int LineAnimationTransparent::type() const
{
    return 11;
}

// lineGlow is a formula and not a lookup, so the last line can use index + 1 although no such line
// exists.
void LineAnimationFlow::compute(int lineIndex, int, double *start, double *end, double *startStroke,
    double *endStroke, double time)
{
    // The end of line n glows like the start of line n + 1.
    *start = 0.0;
    *end = 1.0;
    *startStroke = lineGlow(lineIndex, time);
    *endStroke = lineGlow(lineIndex + 1, time);
}

int LineAnimationFlow::type() const
{
    return 12;
}
