#pragma once

// What every benchmark program reports beside its timings.

#include <QFile>
#include <QString>

#include <algorithm>

// The middle value of the runs (the upper one of an even count); 0 for none.
template <typename Container>
double kaBenchMedian(Container values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The machine's load averages over 1, 5 and 15 minutes, as the kernel says them.
inline QString kaBenchLoad()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}
