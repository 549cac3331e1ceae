/*
 * Holds three integers and turns them to and from dotted text. Ordering rests on one comparison,
 * operator<, which operator> reuses with the sides swapped, just as operator!= negates operator==.
 * Parsing goes through splitVersionString, which keeps as many numbers as the text has parts.
 */
#include "KaVersion.h"

#include <QStringList>

#include <tuple>

KaVersion::KaVersion(int major, int minor, int patch)
    : m_major(major)
    , m_minor(minor)
    , m_patch(patch)
{
}

int KaVersion::major() const
{
    return m_major;
}

int KaVersion::minor() const
{
    return m_minor;
}

int KaVersion::patch() const
{
    return m_patch;
}

void KaVersion::setMajor(int major)
{
    m_major = major;
}

void KaVersion::setMinor(int minor)
{
    m_minor = minor;
}

void KaVersion::setPatch(int patch)
{
    m_patch = patch;
}

void KaVersion::incrementMajor()
{
    ++m_major;
    m_minor = 0;
    m_patch = 0;
}

void KaVersion::incrementMinor()
{
    ++m_minor;
    m_patch = 0;
}

void KaVersion::incrementPatch()
{
    ++m_patch;
}

bool KaVersion::operator==(const KaVersion& other) const
{
    return m_major == other.m_major && m_minor == other.m_minor && m_patch == other.m_patch;
}

bool KaVersion::operator!=(const KaVersion& other) const
{
    return !(*this == other);
}

bool KaVersion::operator<(const KaVersion& other) const
{
    // The first differing part decides, so 2.0.0 is above 1.9.9. Both ties must list the parts in
    // the same order, major first.
    return std::tie(m_major, m_minor, m_patch) < std::tie(other.m_major, other.m_minor, other.m_patch);
}

bool KaVersion::operator>(const KaVersion& other) const
{
    return other < *this;
}

QString KaVersion::toString() const
{
    return QStringLiteral("%1.%2.%3").arg(m_major).arg(m_minor).arg(m_patch);
}

KaVersion KaVersion::fromString(const QString& text)
{
    const QVector<int> numbers = splitVersionString(text);
    // value() gives 0 for an index past the end, so "2.5" splits into 2 and 5 and becomes 2.5.0.
    return KaVersion(numbers.value(0), numbers.value(1), numbers.value(2));
}

QVector<int> KaVersion::splitVersionString(const QString& text)
{
    QVector<int> numbers;
    const QStringList parts = text.split(QLatin1Char('.'));
    numbers.reserve(parts.size());
    for (const QString& part : parts)
        numbers.append(part.toInt(nullptr, 10));
    return numbers;
}
