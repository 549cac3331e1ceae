#pragma once

#include "KaCoreModuleGlobal.h"

#include <QString>
#include <QVector>

// A dotted three-part version number, major.minor.patch, compared numerically
// part by part (1.10.0 is greater than 1.9.0). Used for the versions of the
// program's stored files and lists.
class KACOREMODULE_EXPORT KaVersion
{
public:
    KaVersion(int major = 0, int minor = 0, int patch = 0);
    KaVersion(const KaVersion&) = default;
    KaVersion(KaVersion&&) = default;
    KaVersion& operator=(const KaVersion&) = default;
    KaVersion& operator=(KaVersion&&) = default;

    int major() const;
    int minor() const;
    int patch() const;
    void setMajor(int major);
    void setMinor(int minor);
    void setPatch(int patch);

    // The lower parts restart at 0.
    void incrementMajor();
    void incrementMinor();
    void incrementPatch();

    bool operator==(const KaVersion& other) const;
    bool operator!=(const KaVersion& other) const;
    bool operator<(const KaVersion& other) const;
    bool operator>(const KaVersion& other) const;

    QString toString() const;
    // Reads "major.minor.patch"; a part that is missing, empty or not a number
    // reads as 0 and parts beyond the third are ignored. A suffix such as
    // "-beta" is not removed: callers cut it off first.
    static KaVersion fromString(const QString& text);

private:
    static QVector<int> splitVersionString(const QString& text);

    int m_major = 0;
    int m_minor = 0;
    int m_patch = 0;
};
