/*
 * Switches KACORE_EXPORT between exporting, when KACORE_LIBRARY is defined, and importing.
 */
#pragma once

#include <QtGlobal>

#if defined(KACORE_LIBRARY)
#define KACORE_EXPORT Q_DECL_EXPORT
#else
#define KACORE_EXPORT Q_DECL_IMPORT
#endif
