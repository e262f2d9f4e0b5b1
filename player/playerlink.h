#pragma once

#include <QtPlugin>

class MoviePlayer;

// A player's one way out to what draws it (the window's Stage): the player knows this and
// nothing more of it. The object that draws a window's players is a direct child of the window
// and implements this interface.
class PlayerLink
{
public:
    enum class Change { Movie, Stop, Visibility, Geometry, Focus };

    virtual ~PlayerLink() = default;
    // The player is drawn from now on.
    virtual void adopt(MoviePlayer *player) = 0;
    // The player goes.
    virtual void release(MoviePlayer *player) = 0;
    virtual void playerChanged(MoviePlayer *player, Change what) = 0;
};

Q_DECLARE_INTERFACE(PlayerLink, "quellara.PlayerLink")
