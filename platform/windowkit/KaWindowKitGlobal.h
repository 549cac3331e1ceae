/*
 * Exports the marked classes while the library itself is built and imports them elsewhere.
 */
#pragma once

#include <QtGlobal>

#if defined(KAWINDOWKIT_LIBRARY)
#define KAWINDOWKIT_EXPORT Q_DECL_EXPORT
#else
#define KAWINDOWKIT_EXPORT Q_DECL_IMPORT
#endif
