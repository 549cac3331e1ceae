/*
 * Passes the parent to QObject, which then owns the object.
 */
#include "KaObject.h"

KaObject::KaObject(QObject* parent)
    : QObject(parent)
{
}

KaObject::~KaObject() = default;
