#pragma once

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <unistd.h>

// Whether this process holds a UDP socket bound to port, on any IPv4
// address: the kernel's socket table (/proc/net/udp) joined with this
// process's descriptors by socket inode. Unlike trying to bind the port,
// it does not depend on what other programs on the machine hold.
inline bool processHoldsUdpPort(int port)
{
    QSet<QString> inodes;
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString &name : descriptors.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[256] = {};
        const ssize_t length = ::readlink(QFile::encodeName(descriptors.filePath(name)).constData(), target,
            sizeof target - 1);
        const QString text = QString::fromLatin1(target, length > 0 ? int(length) : 0);
        if (text.startsWith(QLatin1String("socket:[")) && text.endsWith(QLatin1Char(']')))
            inodes.insert(text.mid(8).chopped(1));
    }
    QFile table(QStringLiteral("/proc/net/udp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    table.readLine(); // the header
    while (!table.atEnd()) {
        const QStringList fields = QString::fromLatin1(table.readLine()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() < 10)
            continue;
        // local_address is "0100007F:9BC4": address and port in hex.
        const int colon = fields[1].indexOf(QLatin1Char(':'));
        bool ok = false;
        const int localPort = fields[1].mid(colon + 1).toInt(&ok, 16);
        if (ok && localPort == port && inodes.contains(fields[9]))
            return true;
    }
    return false;
}
