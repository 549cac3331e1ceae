#pragma once

#include "KaWidgetModuleGlobal.h"

#include <QObject>

// Event filter for editable value combo boxes: with the box's "field_type" property at
// 1, 11 (integers) or 3 (reals) it lets through only keys that keep the text a number
// or the start of one of the entries in the box's "fields" property (compared without
// case). Installed on the box or on its line edit. Other boxes and other events pass
// unchanged.
class KAWIDGETMODULE_EXPORT KaFieldInputFilter : public QObject
{
    Q_OBJECT
public:
    explicit KaFieldInputFilter(QObject* parent = nullptr);
    ~KaFieldInputFilter() override;

    bool eventFilter(QObject* watched, QEvent* event) override;
};
