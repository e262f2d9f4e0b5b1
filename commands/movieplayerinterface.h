#pragma once

#include <QString>

// What the shell asks of a movie player. The real player (MoviePlayer) is a widget that also
// raises FSCommand(sender, command, args) for every fscommand its movie issues; the command
// logic only needs these operations, so it can be tested against a recording fake.
class MoviePlayerInterface
{
public:
    virtual ~MoviePlayerInterface() = default;

    // Loads and plays the movie at path; an empty path shows no movie.
    virtual void setMovie(const QString &path) = 0;
    // Level 0 replaces the current movie; of two loads in a row the later one wins.
    virtual void loadMovie(int level, const QString &path) = 0;
    // Halts the current movie: no frames, no scripts, no sound.
    virtual void stop() = 0;
    // A hidden player is not drawn and gets no input, but its movie keeps running.
    virtual void setVisible(bool visible) = 0;
};
