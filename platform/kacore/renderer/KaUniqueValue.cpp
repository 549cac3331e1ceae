/*
 * Keeps a class value together with its own symbol, which copying and assigning clone, so that
 * each copy deletes its own.
 */
#include "KaUniqueValue.h"

#include "KaSymbol.h"

KaUniqueValue::KaUniqueValue(const QVariant& value, KaSymbol* symbol, const QString& label, bool render)
    : m_value(value)
    , m_symbol(symbol)
    , m_label(label)
    , m_render(render)
{
}

KaUniqueValue::KaUniqueValue(const KaUniqueValue& other)
    : m_value(other.m_value)
    , m_symbol(other.m_symbol ? other.m_symbol->clone() : nullptr)
    , m_label(other.m_label)
    , m_render(other.m_render)
{
}

KaUniqueValue& KaUniqueValue::operator=(const KaUniqueValue& other)
{
    // Assigning to itself would replace the symbol by a clone and leave borrowed pointers
    // dangling.
    if (this == &other)
        return *this;
    m_value = other.m_value;
    m_symbol.reset(other.m_symbol ? other.m_symbol->clone() : nullptr);
    m_label = other.m_label;
    m_render = other.m_render;
    return *this;
}

KaUniqueValue::~KaUniqueValue() = default;

void KaUniqueValue::setSymbol(KaSymbol* symbol)
{
    // The pointer already held must not go through reset, which would delete it.
    if (symbol != m_symbol.get())
        m_symbol.reset(symbol);
}
