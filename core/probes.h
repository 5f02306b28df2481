#pragma once

#include <QtCore/QString>
#include <QtCore/QVector>

class QDir;
class QObject;

// Small questions to the machine and the user's folders, and set-up steps that
// several subsystems share. Main thread only.

// The IDs of the accelerated OpenGL renderers of the active displays, logging
// what it finds on the way.
QVector<int> listDisplaysAndRenderers();

// Whether an accelerated renderer of an active display belongs to an Intel
// family (GMA 900, X3100, HD, HD 4000). Asked once; the answer is kept for the
// life of the process, so displays attached later do not change it.
bool hasIntelRenderer();

// Tests only: forgets the kept Intel answer so that the next call asks again.
// The program itself never calls it.
void forgetIntelRendererAnswer();

// Whether an accelerated renderer of an active display belongs to the ATI
// Radeon X1000 family. The renderer queries have crashed on such machines: the
// setting "crashedCheckingRadeon" is set on disk while the probe runs, and once
// a probe has not finished every later one answers false without probing.
bool probeGraphicsRenderers();

// The resident and virtual sizes of this process in bytes, each cut to its low
// 32 bits, written to the pointers that are not null. Nothing is written when
// the sizes cannot be read.
void processMemoryUsage(unsigned *resident, unsigned *virtualSize);

// Finds a stored file path again: the path itself when it names an existing
// file, else an entry of that file name in the first folder, else the path
// relative to the first folder, then to the second; else the path unchanged.
// Paths found in a folder come back absolute and clean. An empty path stays
// empty.
QString resolveFilePath(const QString &path, const QDir &first, const QDir &second);

// Installs filter as event filter on root and every object under it, at any
// depth, that is a value widget: a Slider, QDoubleSpinBox, QSpinBox or QComboBox.
void installWheelFilter(QObject *root, QObject *filter);

// The user's home folder.
QString homeLocation();
// The application's data folder.
QString dataLocation();

// Creates a texture on unit 0 with linear filtering, edge clamping and the
// lowest priority, enables 2D texturing and leaves the texture bound. Needs a
// current OpenGL context.
void createLinearClampedTexture(unsigned int *texture);
