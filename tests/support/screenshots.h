#pragma once

#include <QtCore/QString>

// Pictures the tests leave for a person to look at: files in the folder named
// by KORVALITE_TEST_ARTIFACTS, made when missing.
namespace TestArtifacts {

// The path of <name>.png in the artifacts folder; empty when no folder is set.
QString picturePath(const QString &name);

// The whole screen, after the pending layout and paint events so that it
// shows the state the test just checked, saved as <name>.png. Without an
// artifacts folder nothing is saved; a picture that cannot be written fails
// the running test.
void saveScreen(const QString &name);

} // namespace TestArtifacts
