#pragma once

#include "KaCoreModuleGlobal.h"

#include <QColor>
#include <QObject>

// Process-wide theme holder. The look of the program comes from the
// application's style sheet; this holder keeps no theme of its own.
class KACOREMODULE_EXPORT KaThemeManager : public QObject
{
public:
    enum E_THEME
    {
        E_THEME_DEFAULT = 0
    };

    static KaThemeManager* instance();

    QColor color() const;
    E_THEME currentTheme() const;
    void setTheme(E_THEME theme);
    void setColor(const QColor& color);
    void saveTheme();
    void restoreSavedTheme();
    void reset();

private:
    KaThemeManager();
    ~KaThemeManager() override;
};
