/*
 * Marks symbols as exported while this library is built and imported elsewhere.
 */
#pragma once

#include <QtGlobal>

#if defined(KAWIDGETMODULE_LIBRARY)
#define KAWIDGETMODULE_EXPORT Q_DECL_EXPORT
#else
#define KAWIDGETMODULE_EXPORT Q_DECL_IMPORT
#endif
