#pragma once

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <unistd.h>

// Figures about a process and everything it started, read from /proc.
namespace ProcessTree {

// The root is in the result even if it has no /proc entry. Passes repeat until one adds nothing,
// because a child can be listed before its parent: by name, 1000 sorts before 999.
inline QList<qint64> descendants(qint64 root)
{
    QList<qint64> tree { root };
    bool grew = true;
    while (grew) {
        grew = false;
        const QStringList entries = QDir("/proc").entryList({ "[0-9]*" }, QDir::Dirs);
        for (const QString &entry : entries) {
            const qint64 pid = entry.toLongLong();
            if (tree.contains(pid))
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            // The command name may itself hold spaces or brackets, so splitting starts after the
            // last ')'. Index 0 is then the state and index 1 the parent's pid.
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && tree.contains(fields[1].toLongLong())) {
                tree.append(pid);
                grew = true;
            }
        }
    }
    return tree;
}

// The sum over the tree of the figures (kB) that smaps_rollup gives on the lines named;
// unreadable counts the processes it could not read.
inline qint64 totalKb(qint64 root, const QList<QByteArray> &names, int *unreadable = nullptr)
{
    qint64 total = 0;
    int missed = 0;
    for (qint64 pid : descendants(root)) {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!rollup.open(QIODevice::ReadOnly)) {
            ++missed;
            continue;
        }
        for (const QByteArray &line : rollup.readAll().split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && names.contains(line.left(colon)))
                total += line.mid(colon + 1).trimmed().split(' ').first().toLongLong();
        }
    }
    if (unreadable)
        *unreadable = missed;
    return total;
}

// Total proportional set size in kB.
inline qint64 totalPssKb(qint64 root, int *unreadable = nullptr)
{
    return totalKb(root, { "Pss" }, unreadable);
}

// The memory no process outside the tree shares, in kB: each process's private pages.
inline qint64 totalPrivateKb(qint64 root)
{
    return totalKb(root, { "Private_Clean", "Private_Dirty" });
}

// CPU time (user and system) the tree has used so far, in seconds.
inline double cpuSeconds(qint64 root)
{
    double ticks = 0;
    for (qint64 pid : descendants(root)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // Index n here is stat's field n + 3, so these are utime (14) and stime (15), in clock
        // ticks.
        ticks += fields.value(11).toDouble() + fields.value(12).toDouble();
    }
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// Seconds since this process started.
inline double secondsSinceStart()
{
    QFile stat("/proc/self/stat");
    QFile uptime("/proc/uptime");
    if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // Start time is in ticks since boot: at 100 a second, 5000 ticks and an uptime of 62.5 give
    // 12.5.
    const double started = fields.value(19).toDouble() / double(sysconf(_SC_CLK_TCK));
    return uptime.readAll().split(' ').first().toDouble() - started;
}

} // namespace ProcessTree
