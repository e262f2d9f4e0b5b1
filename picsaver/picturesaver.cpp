#include "picturesaver.h"

#include <durablefile.h>

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace PictureSaver {

namespace {

constexpr int NotHex = -1;

constexpr int hexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return NotHex;
}

constexpr bool isCSpace(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// Code units past ASCII are neither digits, signs nor white space; they all read like DEL.
constexpr char16_t clampAscii(char16_t c)
{
    return c < 0x80 ? c : 0x7f;
}

// The byte of a two-character group; a lone digit after a space or sign still counts.
constexpr unsigned char pairByte(char16_t first, char16_t second)
{
    const int hi = hexDigit(first);
    const int lo = hexDigit(second);
    if (hi != NotHex)
        return static_cast<unsigned char>(lo != NotHex ? hi * 16 + lo : hi);
    if (lo == NotHex)
        return 0;
    if (first == u'-')
        return static_cast<unsigned char>(-lo);
    return (isCSpace(first) || first == u'+') ? static_cast<unsigned char>(lo) : 0;
}

constexpr unsigned char singleByte(char16_t c)
{
    const int digit = hexDigit(c);
    return digit == NotHex ? 0 : static_cast<unsigned char>(digit);
}

using PairTable = std::array<unsigned char, std::size_t(128) * 128>;

constexpr PairTable makePairTable()
{
    PairTable table {};
    for (char16_t a = 0; a < 128; ++a)
        for (char16_t b = 0; b < 128; ++b)
            table[std::size_t(a) * 128 + b] = pairByte(a, b);
    return table;
}

constexpr PairTable pairTable = makePairTable();

#if defined(__SSE2__)
// Sixteen code units that are all hex digits become eight bytes; false, writing nothing, when
// any is something else.
bool decodeSixteenDigits(const char16_t *in, unsigned char *out)
{
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 8));
    // Units past 0xff saturate to 0 or 0xff, neither of them a digit.
    const __m128i units = _mm_packus_epi16(low, high);
    const __m128i digit = _mm_sub_epi8(units, _mm_set1_epi8('0'));
    const __m128i letter
        = _mm_sub_epi8(_mm_or_si128(units, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
    const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
    if (_mm_movemask_epi8(_mm_or_si128(isDigit, isLetter)) != 0xffff)
        return false;
    const __m128i nibbles
        = _mm_or_si128(_mm_and_si128(isDigit, digit),
                       _mm_and_si128(isLetter, _mm_add_epi8(letter, _mm_set1_epi8(10))));
    // Each 16-bit lane holds a group: its first digit in the low byte.
    const __m128i values
        = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(nibbles, _mm_set1_epi16(0x00ff)), 4),
                       _mm_srli_epi16(nibbles, 8));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(values, values));
    return true;
}
#endif

bool isWindowsDeviceName(QStringView name)
{
    // CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices with any extension and in any case.
    const qsizetype dot = name.indexOf(u'.');
    QStringView stem = dot < 0 ? name : name.first(dot);
    while (!stem.isEmpty() && stem.back() == u' ')
        stem.chop(1);
    static const QStringView plain[] = { u"CON", u"PRN", u"AUX", u"NUL" };
    for (QStringView device : plain)
        if (stem.compare(device, Qt::CaseInsensitive) == 0)
            return true;
    if (stem.size() == 4 && stem.last(1).front() >= u'1' && stem.last(1).front() <= u'9')
        return stem.first(3).compare(u"COM", Qt::CaseInsensitive) == 0
            || stem.first(3).compare(u"LPT", Qt::CaseInsensitive) == 0;
    return false;
}

} // namespace

QByteArray decodeHexGroups(QStringView data)
{
    const qsizetype pairs = data.size() / 2;
    QByteArray bytes(pairs + data.size() % 2, Qt::Uninitialized);
    const char16_t *in = data.utf16();
    auto *out = reinterpret_cast<unsigned char *>(bytes.data());
    qsizetype i = 0;
#if defined(__SSE2__)
    // Pictures are long runs of plain hex digits: eight bytes at a time while all sixteen code
    // units are digits, the table for any block that holds anything else.
    for (; i + 8 <= pairs; i += 8, in += 16) {
        if (!decodeSixteenDigits(in, out + i)) {
            for (qsizetype k = 0; k < 8; ++k)
                out[i + k] = pairTable[clampAscii(in[2 * k]) * 128 + clampAscii(in[2 * k + 1])];
        }
    }
#endif
    for (; i < pairs; ++i, in += 2)
        out[i] = pairTable[clampAscii(in[0]) * 128 + clampAscii(in[1])];
    if (data.size() % 2)
        out[pairs] = singleByte(*in);
    return bytes;
}

bool isPlainFileName(QStringView name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate() || c.category() == QChar::Other_Control)
            return false;
        if (QStringView(u"\\/:<>\"|?*").contains(c))
            return false;
    }
    if (name.back() == u'.' || name.back() == u' ' || isWindowsDeviceName(name))
        return false;
    // One path component of the file system; longer names fail or are cut.
    return QFile::encodeName(name.toString()).size() <= 255;
}

Result save(const QString &programDir, const QString &folder, QStringView args)
{
    const qsizetype separator = args.indexOf(u';');
    if (separator < 0)
        return Result::NoSeparator;
    const QStringView name = args.first(separator);
    if (!isPlainFileName(name))
        return Result::RefusedName;

    // The folder may be a link its owner made (to a pictures folder, another disk); the
    // picture file itself may not be one, which would write wherever it points.
    const QString folderPath = QDir(programDir).filePath(folder);
    if (!QFileInfo(folderPath).isDir())
        return Result::RefusedTarget;

    const QString path = QDir(folderPath).filePath(name.toString());
    const QFileInfo target(path);
    if (target.isSymLink() || (target.exists() && !target.isFile()))
        return Result::RefusedTarget;

    // A movie may not fill the user's disk, all at once or a picture at a time.
    const QStringView data = args.sliced(separator + 1);
    const qsizetype size = (data.size() + 1) / 2;
    if (size > maxPictureBytes)
        return Result::TooLarge;
    const QStorageInfo disk(folderPath);
    if (disk.isValid() && disk.bytesAvailable() >= 0 && disk.bytesAvailable() < size + diskReserve)
        return Result::DiskNearlyFull;

    return DurableFile::write(path, decodeHexGroups(data)) ? Result::Saved : Result::WriteFailed;
}

} // namespace PictureSaver
