#pragma once

#include <QtCore/QList>

class Output;
class OutputDeviceModel;
class OutputScreen;

// Puts outputs back on screens after the device model was rebuilt (which left
// every output without one): the operator's placements first, by hardware and
// software identity and then by looser likeness; then the outputs the operator
// never placed take free whole displays, the others first; what is left goes
// to the None screen. The outputs are visited in list order, so an earlier one
// wins a contested screen. The output model runs it on every rebuild and after
// reading a set-up, then announces the change of all its rows.
void matchOutputsToScreens(const QList<Output *> &outputs, OutputDeviceModel &devices);

// The screen an output coming back into the model should take (its own screen
// when it still has one); assigns nothing. Never null while the model has its
// None screen.
OutputScreen *findScreenForOutput(Output *output, const OutputDeviceModel &devices);
