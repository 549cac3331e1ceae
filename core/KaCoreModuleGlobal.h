/*
 * Marks classes as exported while the library itself is built, imported elsewhere.
 */
#pragma once

#include <QtGlobal>

#if defined(KACOREMODULE_LIBRARY)
#define KACOREMODULE_EXPORT Q_DECL_EXPORT
#else
#define KACOREMODULE_EXPORT Q_DECL_IMPORT
#endif
