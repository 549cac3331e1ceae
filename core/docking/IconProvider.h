#pragma once

#include "DockTypes.h"

#include <QIcon>
#include <memory>

namespace kadock
{
// Custom icons of the docking buttons by id; empty entries fall back to the style.
// One process-wide instance is handed out by DockManager::iconProvider().
class KACOREMODULE_EXPORT IconProvider
{
public:
    IconProvider();
    virtual ~IconProvider();

    QIcon customIcon(IconId id) const;
    void registerCustomIcon(IconId id, const QIcon& icon);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
}
