#pragma once

#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QVector>

// One lit stretch of a line path: positions along it (0 at the start of the
// first line, 1 at the end of the last; or of one line when a slot runs per
// line) and the opacity factors at both ends, interpolated in between.
struct LineSegment
{
    double start = 0.0;
    double end = 0.0;
    double startStroke = 1.0;
    double endStroke = 1.0;
};

// Decides, for a clock value, which stretch of a line or of the whole path is
// lit and how strongly. A line container holds one per animation slot and asks
// it at every draw. Main thread only.
class LineAnimation
{
public:
    virtual ~LineAnimation();

    // Appends zero or more stretches to `out`. lineIndex is the line's place
    // in the container (0 when the slot runs along the whole path); time is
    // the slot's clock, in pattern repetitions.
    virtual void evaluate(int lineIndex, int lineCount, QVector<LineSegment> &out, double time) = 0;
    // The index of the animation, 1 to 12.
    virtual int type() const = 0;

    // A new animation of the index (the caller owns it); null for 0 and for
    // any index outside 1 to 12.
    static LineAnimation *create(int index);
    // The display name of the index; "Disabled" for 0 and unknown indices.
    static QString typeName(int index);
};

// An animation that lights a single stretch per call; an empty stretch
// (start equal to end) is dropped.
class BasicLineAnimation : public LineAnimation
{
public:
    void evaluate(int lineIndex, int lineCount, QVector<LineSegment> &out, double time) override;
    virtual void compute(int lineIndex, int lineCount, double *start, double *end, double *startStroke,
        double *endStroke, double time) = 0;
};

// 1 "Fill Up": lit from the start up to the phase.
class LineAnimationFillUp : public BasicLineAnimation
{
public:
    void compute(int lineIndex, int lineCount, double *start, double *end, double *startStroke, double *endStroke,
        double time) override;
    int type() const override;
};

// 2 "Fill Sin": each line fills up and empties again on a wave of its own.
class LineAnimationPerLineFillUp : public BasicLineAnimation
{
public:
    void compute(int lineIndex, int lineCount, double *start, double *end, double *startStroke, double *endStroke,
        double time) override;
    int type() const override;
};

// 3 "Fill Sin2": like 2, but the stretch slides on beyond the line's end
// (its end reaches 2; the container clips it).
class LineAnimationPerLineFillUp2 : public BasicLineAnimation
{
public:
    void compute(int lineIndex, int lineCount, double *start, double *end, double *startStroke, double *endStroke,
        double time) override;
    int type() const override;
};

// 4 "Fill Down": lit from the end back to one minus the phase.
class LineAnimationFillDown : public BasicLineAnimation
{
public:
    void compute(int lineIndex, int lineCount, double *start, double *end, double *startStroke, double *endStroke,
        double time) override;
    int type() const override;
};

// 5 "Chase": a half-length stretch swinging back and forth.
class LineAnimationChase : public BasicLineAnimation
{
public:
    void compute(int lineIndex, int lineCount, double *start, double *end, double *startStroke, double *endStroke,
        double time) override;
    int type() const override;
};

// 6 "Centered S.": grows from the middle out and back, the same for all lines.
class LineAnimationCentered : public BasicLineAnimation
{
public:
    void compute(int lineIndex, int lineCount, double *start, double *end, double *startStroke, double *endStroke,
        double time) override;
    int type() const override;
};

// 7 "Centered": grows from the middle on each line's own wave.
class LineAnimationPerLineCentered : public BasicLineAnimation
{
public:
    void compute(int lineIndex, int lineCount, double *start, double *end, double *startStroke, double *endStroke,
        double time) override;
    int type() const override;
};

// 8 "Serpentine": a half-length stretch running along and wrapping round the
// end, which then takes two stretches.
class LineAnimationSerpentine : public LineAnimation
{
public:
    void evaluate(int lineIndex, int lineCount, QVector<LineSegment> &out, double time) override;
    int type() const override;
};

// 9 "Flickering": each line on (with probability 0.4) or off, drawn anew
// when the clock has moved more than 0.2 since that line last changed.
class LineAnimationFlickering : public BasicLineAnimation
{
public:
    void compute(int lineIndex, int lineCount, double *start, double *end, double *startStroke, double *endStroke,
        double time) override;
    int type() const override;

private:
    // By line index; entries of removed lines stay for the object's life.
    QMap<int, double> m_lastTimes;
    QMap<int, double> m_states;
};

// 10 "Flickering S.": one random value for all lines, drawn anew when the
// clock has moved more than 0.2 since the last change; each line takes its
// on or off state from it.
class LineAnimationSyncFlickering : public BasicLineAnimation
{
public:
    void compute(int lineIndex, int lineCount, double *start, double *end, double *startStroke, double *endStroke,
        double time) override;
    int type() const override;

private:
    double m_lastTime = 0.0;
    double m_value = 1.0;
};

// 11 "Transparent": each line whole, glowing in and out at its own rate.
class LineAnimationTransparent : public BasicLineAnimation
{
public:
    void compute(int lineIndex, int lineCount, double *start, double *end, double *startStroke, double *endStroke,
        double time) override;
    int type() const override;
};

// 12 "Flow": like 11, with each line's end as bright as the next line's
// start, so the glow runs on along consecutive lines.
class LineAnimationFlow : public BasicLineAnimation
{
public:
    void compute(int lineIndex, int lineCount, double *start, double *end, double *startStroke, double *endStroke,
        double time) override;
    int type() const override;
};
