/*
 * Hands out one shared instance that stores nothing: the setters have no effect on what the
 * getters return.
 */
#include "KaThemeManager.h"

KaThemeManager* KaThemeManager::instance()
{
    // A function-local static is created once, thread-safely, and destroyed at exit.
    static KaThemeManager manager;
    // The private destructor keeps callers from deleting it.
    return &manager;
}

KaThemeManager::KaThemeManager() = default;
KaThemeManager::~KaThemeManager() = default;

QColor KaThemeManager::color() const
{
    // A default QColor is invalid, which callers can test with isValid().
    return QColor();
}

KaThemeManager::E_THEME KaThemeManager::currentTheme() const
{
    return E_THEME_DEFAULT;
}

void KaThemeManager::setTheme(E_THEME)
{
}

void KaThemeManager::setColor(const QColor&)
{
}

void KaThemeManager::saveTheme()
{
}

void KaThemeManager::restoreSavedTheme()
{
}

void KaThemeManager::reset()
{
}
