#pragma once

#include "KaCoreModuleGlobal.h"

class KaMapTreeView;

// What a GUI provider learns about the place of a menu or click: the view.
class KACOREMODULE_EXPORT KaMapDataItemGuiContext
{
public:
    KaMapTreeView* view() const { return m_view; }
    void setView(KaMapTreeView* view) { m_view = view; }

private:
    KaMapTreeView* m_view = nullptr;
};
