#pragma once

// Timing edits of a large show on the shown window against a reference of
// the same round: the show of N quads written once as a project file, and the
// seconds a step keeps the main thread busy. Header only; for tests that
// link the user interface.
#include "document/document.h"
#include "surfaces/quad.h"
#include "tests/support/documentfixture.h"
#include "tests/support/viewpicture.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QString>

#include <algorithm>
#include <functional>
#include <vector>

// The seconds a step keeps the main thread busy: the step itself and what it
// posted for later (deferred panel updates, repaints).
inline double busySeconds(const std::function<void()> &step)
{
    QElapsedTimer timer;
    timer.start();
    step();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return timer.nsecsElapsed() / 1e9;
}

inline double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values.at(values.size() / 2);
}

// A show of `count` small quads on the test card, 40 to a row, saved to
// `path` from a document of its own (the quads put straight into its list).
inline bool writeQuadShow(const QString &path, int count)
{
    Document show;
    const int visual = show.getDefaultVisualId();
    for (int i = 0; i < count; ++i) {
        auto *quad = new Quad(QStringLiteral("Quad %1").arg(i + 1));
        const double x = (i % 40) / 40.0 - 0.5;
        const double y = (i / 40 % 30) / 30.0 - 0.5;
        quad->setPositions(rectangle(x, y, x + 0.02, y + 0.03));
        quad->setUvs(rectangle(0, 0, 1, 1));
        quad->setVisualId(visual);
        insertSurface(show, quad);
    }
    return show.saveProject(path);
}
