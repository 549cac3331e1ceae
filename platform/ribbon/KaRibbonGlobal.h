/*
 * Exports the ribbon's symbols when KARIBBON_LIBRARY is defined, otherwise imports them.
 */
#pragma once

#include <QtGlobal>

#if defined(KARIBBON_LIBRARY)
#define KARIBBON_EXPORT Q_DECL_EXPORT
#else
#define KARIBBON_EXPORT Q_DECL_IMPORT
#endif
