// The input is read as UTF-16: the fast decoder must agree with the C library's conversion
// byte for byte, and a name the check accepts must be one plain component.
#include "referencedecoder.h"

#include <picturesaver.h>

#include <QString>

#include <cstdint>
#include <cstdlib>

static bool pairedSurrogates(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            return false;
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text
        = QString::fromUtf16(reinterpret_cast<const char16_t *>(data), qsizetype(size / 2));
    if (PictureSaver::decodeHexGroups(text) != referenceDecode(text))
        std::abort();

    if (PictureSaver::isPlainFileName(text)) {
        const bool plain = !text.contains(u'/') && !text.contains(u'\\') && !text.contains(u':')
            && !text.contains(QChar(u'\0')) && text != u"." && text != u".."
            && pairedSurrogates(text);
        if (!plain)
            std::abort();
    }
    return 0;
}
