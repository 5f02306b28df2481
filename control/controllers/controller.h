#pragma once

class CFValue;

// What the controllers have in common besides their bases (QObject without a
// parent, CFControlEventObserver<MappableControlNode>, CFNamedObject): they
// scale control values by their position within the value's own range.

// (value - minimum) / (maximum - minimum) for reals, integers and choices
// (computed in double), 1 or 0 for a boolean, 0 for any other type. A range
// whose maximum is not above its minimum has no position within it: 0, never
// an infinity or NaN that would reach a widget as an undefined integer.
double controlNormalizedValue(const CFValue &value);
