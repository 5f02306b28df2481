#pragma once

#include <QtCore/QList>

class Output;
class OutputDeviceModel;
class OutputScreen;

// Puts outputs on the screens of the device model after it was rebuilt (an
// output still paired with a screen of the previous records counts as without
// one, and moves from it straight to its new one): the operator's placements
// first, by the display's identity (whichever display is primary) with its
// rectangle and then alone, then by looser likeness, the order number of an
// earlier version's file and the closest size last; then the outputs the
// operator never placed take free whole displays, the others first; what is
// left goes to the None screen. Each pass visits the outputs in list order,
// so an earlier one wins a contested screen, and every output whose display
// is still there has it before a looser pass starts. The output model runs it
// on every rebuild and after reading a set-up, then announces the change of
// all its rows.
void matchOutputsToScreens(const QList<Output *> &outputs, OutputDeviceModel &devices);

// The screen an output coming back into the model should take (its own screen
// when it still has one); assigns nothing. Never null while the model has its
// None screen.
OutputScreen *findScreenForOutput(Output *output, const OutputDeviceModel &devices);
