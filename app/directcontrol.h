#pragma once

class CFValue;

// The conversion behind direct OSC control: what a node holding `current`
// gets from a channel value `incoming`. Reals and integers of the node's own
// kind are clamped to the node's range; otherwise the incoming value goes
// through its position in its own range (a boolean is 1 or 0) and lands at
// that position of the node's range. Texts and other values pass unchanged.
namespace DirectControl {

// False when the incoming value must change nothing (a NaN or infinite
// number, or a position that is not a number). A range whose bounds are equal
// gives position 0. Integer results saturate at the int limits.
bool nodeValueFor(const CFValue &incoming, const CFValue &current, CFValue &result);

} // namespace DirectControl
