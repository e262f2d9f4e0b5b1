/*
 * Fake movie players and a fake main window let command handling be tested with no real window.
 * Calls that change something append a line to a log that the fakes hold by reference, while
 * queries such as isClosing() answer from public fields, which a test can set, and leave no line.
 * The log has to outlive the fakes that write to it.
 */
#pragma once

#include <movieplayerinterface.h>
#include <windowhost.h>

#include <QStringList>

#include <functional>
#include <utility>

// Fakes that write every call into one shared log, so a test can compare whole sequences.
class RecordingPlayer : public MoviePlayerInterface
{
public:
    RecordingPlayer(QString name, QStringList &log)
        : m_name(std::move(name))
        , m_log(log)
    {
    }

    void setMovie(const QString &path) override { record("movie '" + path + "'"); }
    void loadMovie(int level, const QString &path) override
    {
        // A number holds no % sign, so filling in the level first cannot disturb the place kept
        // for the path.
        record(QStringLiteral("load %1 '%2'").arg(level).arg(path));
    }
    void stop() override { record("stop"); }
    void setVisible(bool visible) override
    {
        this->visible = visible;
        record(visible ? "show" : "hide");
    }

    bool visible = false;

private:
    void record(const QString &call) { m_log << m_name + '.' + call; }
    QString m_name;
    QStringList &m_log;
};

class RecordingWindow : public WindowHost
{
public:
    explicit RecordingWindow(QStringList &log)
        : m_log(log)
    {
    }

    void processPendingEvents() override
    {
        // Logged before the hook runs, so whatever the hook causes stands after this line in the
        // log.
        m_log << "window.dispatch";
        if (onDispatch) {
            // Only the first dispatch runs the hook, as a queue holds each event once.
            auto hook = std::exchange(onDispatch, nullptr);
            hook();
        }
    }
    void closeMainWindow() override
    {
        closing = true;
        m_log << "window.close";
    }
    bool isClosing() const override { return closing; }
    void minimizeApplication() override { m_log << "window.minimize"; }
    void moveWindowBy(int dx, int dy) override
    {
        // The move is applied in full, so a limit on it has to come from the caller.
        position += QPoint(dx, dy);
        m_log << QStringLiteral("window.move %1 %2").arg(dx).arg(dy);
    }
    QPoint windowPosition() const override { return position; }
    QRect dragHandle() const override { return QRect(0, 0, 647, 50); }
    QList<QRect> availableAreas() const override { return areas; }
    bool isMinimizeTimerActive() const override { return timerActive; }
    void startMinimizeTimer() override
    {
        timerActive = true;
        m_log << "timer.start";
    }
    void stopMinimizeTimer() override
    {
        timerActive = false;
        m_log << "timer.stop";
    }

    bool closing = false;
    bool timerActive = false;
    QPoint position { 200, 200 };
    QList<QRect> areas { QRect(0, 0, 1920, 1080) };
    std::function<void()> onDispatch;

private:
    QStringList &m_log;
};
