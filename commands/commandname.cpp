/*
 * Compares only what precedes the first NUL: "Min\0x" matches "Min".
 */
#include "commandname.h"

bool commandIs(QStringView command, QStringView name)
{
    const qsizetype nul = command.indexOf(QChar(u'\0'));
    const QStringView read = nul < 0 ? command : command.first(nul);
    return !read.isEmpty() && read == name;
}
