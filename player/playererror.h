#pragma once

#include <stdexcept>

// A player that cannot work: the shell shows the message in its error box.
class PlayerError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
