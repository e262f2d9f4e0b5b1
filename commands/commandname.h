#pragma once

#include <QStringView>

// A movie's command matches a name when, read up to its end or its first NUL, its code units
// are exactly the name's. Case-sensitive; an empty command matches nothing.
bool commandIs(QStringView command, QStringView name);
