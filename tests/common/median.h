#pragma once

// The median of a benchmark's runs; -1 when there are none.
#include <QList>

#include <algorithm>

inline double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values[values.size() / 2];
}
