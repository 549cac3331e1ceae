#pragma once

#include "KaCoreGlobal.h"

#include <QObject>

// Common QObject base of the library's map view items.
class KACORE_EXPORT KaObject : public QObject
{
    Q_OBJECT
public:
    explicit KaObject(QObject* parent = nullptr);
    ~KaObject() override;
};
