/*
 * Keeps one icon per id in a fixed array; an id outside 0 to IconCount - 1 yields a null icon and
 * is ignored on registration.
 */
#include "IconProvider.h"

#include <array>

namespace kadock
{
struct IconProvider::Private
{
    std::array<QIcon, IconCount> icons;
};

IconProvider::IconProvider()
    : d(new Private)
{
}

IconProvider::~IconProvider() = default;

QIcon IconProvider::customIcon(IconId id) const
{
    if (id < 0 || id >= IconCount)
        return QIcon();
    return d->icons[id];
}

void IconProvider::registerCustomIcon(IconId id, const QIcon& icon)
{
    if (id >= 0 && id < IconCount)
        d->icons[id] = icon;
}
}
