#pragma once

#include <QByteArray>
#include <QStringView>

#include <cstdlib>

// The picture data decoded group by group with the C library's base-16 conversion, each
// group first narrowed to 8 bits (characters past ASCII become '?', as a code page does for
// what it cannot hold). Slow and obvious: the yardstick for the real decoder.
inline QByteArray referenceDecode(QStringView data)
{
    QByteArray out;
    out.reserve(data.size() / 2 + 1);
    for (qsizetype j = 0; j < data.size(); j += 2) {
        char group[3] = {};
        for (qsizetype k = 0; k < 2 && j + k < data.size(); ++k) {
            const char16_t c = data[j + k].unicode();
            group[k] = c < 0x80 ? char(c) : '?';
        }
        out.append(char(std::strtol(group, nullptr, 16) & 0xff));
    }
    return out;
}
