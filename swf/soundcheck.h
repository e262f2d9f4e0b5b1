#pragma once

#include <QByteArray>

namespace Swf {

// Whether a movie may make a sound, judged from the file alone, erring on the side of sound: it
// holds sounds or video (its own, or its clips'), its code names what plays or records sound or
// brings in other content (a loaded or imported movie may sound), or it cannot be read. A movie
// judged silent plays without any audio.
bool maySound(const QByteArray &movie);

} // namespace Swf
