#pragma once

// A show that draws a new picture in every output frame, for tests that run
// the built program and count its frames: a movie of moving coloured bars
// (made with the ffmpeg tool) on a quad over the whole stage of the only
// output, "Main Projector".
#include <QtCore/QString>

// The movie, 2 minutes at 25 frames a second; empty (with a warning) when
// ffmpeg fails.
QString writeMovingBars(const QString &path);
// False when the movie cannot be imported or the project saved.
bool writeMovieShow(const QString &path, const QString &movie);
