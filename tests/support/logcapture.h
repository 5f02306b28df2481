#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

// Records what the log hands on to the handler behind it while the object
// lives: the level as a message type and the prefixed text ("LOG: Found 2").
class LogCapture
{
public:
    struct Line {
        int type = 0;
        QString text;
        QString category;
        QString function;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QList<Line> lines() const;
    QStringList texts() const;
    // The texts of the lines of one message type (e.g. QLog::InfoMsg).
    QStringList texts(int type) const;
    bool contains(const QString &text) const;
    void clear();

    // Installed by the test main, before the log: it records into every live
    // capture, prints the line and hands it on to the test framework.
    static void install();
    static int connectFailures();
};
