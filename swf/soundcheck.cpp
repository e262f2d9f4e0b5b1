#include "soundcheck.h"

#include "swfformat.h"
#include "swfreader.h"

#include <QByteArrayView>
#include <QtEndian>

namespace Swf {

namespace {

bool isSoundTag(int code)
{
    switch (code) {
    case Tag::DefineSound:
    case Tag::StartSound:
    case Tag::StartSound2:
    case Tag::DefineButtonSound:
    case Tag::SoundStreamHead:
    case Tag::SoundStreamHead2:
    case Tag::SoundStreamBlock:
    case Tag::DefineVideoStream:
    case Tag::VideoFrame:
    // Symbols from another movie, which may be sounds.
    case Tag::ImportAssets:
    case Tag::ImportAssets2:
        return true;
    default:
        return false;
    }
}

// Tags whose content holds code: frame and init scripts, ABC blocks, button actions and clip
// events.
bool holdsCode(int code)
{
    switch (code) {
    case Tag::DoAction:
    case Tag::DoInitAction:
    case Tag::DoAbc:
    case Tag::DoAbc2:
    case Tag::DefineButton:
    case Tag::DefineButton2:
    case Tag::PlaceObject2:
    case Tag::PlaceObject3:
        return true;
    default:
        return false;
    }
}

// Names of what makes, records or brings sound, in lower case: code names them in any case (older
// movies' names ignore it). "sound" covers Sound, SoundChannel, SoundMixer and loadSound; "loader"
// Loader and URLLoader, "loadmovie" loadMovie and loadMovieNum; "_level" a movie loaded into a
// level by getURL.
constexpr const char *soundWords[] = { "sound",  "netstream", "microphone", "attachaudio",
                                       "loader", "loadmovie", "loadclip",   "_level" };

bool codeMaySound(QByteArrayView code)
{
    const QByteArray lower = code.toByteArray().toLower();
    for (const char *word : soundWords) {
        if (lower.contains(word))
            return true;
    }
    // loadMovie(url, target) with a target in a variable: a GetURL2 action (0x9a, one byte
    // long) whose flags load into a target and send no variables back.
    for (qsizetype at = code.indexOf("\x9a\x01\x00"); at >= 0 && at + 3 < code.size();
         at = code.indexOf("\x9a\x01\x00", at + 1)) {
        if ((quint8(code[at + 3]) & 0x03) == 0x02)
            return true;
    }
    return false;
}

// A clip nested deeper than this is no real movie's; it counts as sounding.
constexpr int deepestClip = 8;

bool tagsMaySound(const QByteArray &body, qsizetype from, int depth)
{
    Tags tags(body, from);
    TagSpan tag;
    while (tags.next(tag)) {
        if (tag.code == Tag::End)
            return false;
        const QByteArrayView content(body.constData() + tag.contentAt(), tag.size);
        if (isSoundTag(tag.code) || (holdsCode(tag.code) && codeMaySound(content)))
            return true;
        if (tag.code == Tag::DefineSprite) {
            // Its id and frame count, then its own tags.
            if (depth >= deepestClip || tag.size < 4
                || tagsMaySound(content.sliced(4).toByteArray(), 0, depth + 1))
                return true;
        }
    }
    return tags.failed();
}

} // namespace

bool maySound(const QByteArray &movie)
{
    const Header header = readHeader(movie);
    if (!header.isMovie)
        return true;
    const Body body = readBody(movie, header);
    if (body.status != Body::Status::Read)
        return true;
    const qsizetype first = firstTagAt(body.data);
    return first < 0 || first > body.data.size() || tagsMaySound(body.data, first, 0);
}

} // namespace Swf
