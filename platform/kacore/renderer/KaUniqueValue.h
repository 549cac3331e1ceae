#pragma once

#include "KaCoreGlobal.h"

#include <QString>
#include <QVariant>
#include <memory>

class KaSymbol;

// One class of a unique-value renderer: a value, the symbol that draws it
// (owned; a copy clones it), a label and whether it is drawn.
class KACORE_EXPORT KaUniqueValue
{
public:
    // Takes the symbol.
    KaUniqueValue(const QVariant& value, KaSymbol* symbol, const QString& label = QString(), bool render = true);
    KaUniqueValue(const KaUniqueValue& other);
    KaUniqueValue& operator=(const KaUniqueValue& other);
    ~KaUniqueValue();

    QVariant value() const { return m_value; }
    void setValue(const QVariant& value) { m_value = value; }
    // Both borrowed.
    KaSymbol* symbol() const { return m_symbol.get(); }
    KaSymbol* symbolRef() const { return m_symbol.get(); }
    // Takes the symbol.
    void setSymbol(KaSymbol* symbol);
    QString label() const { return m_label; }
    void setLabel(const QString& label) { m_label = label; }
    bool renderState() const { return m_render; }
    void setRenderState(bool render) { m_render = render; }

private:
    QVariant m_value;
    std::unique_ptr<KaSymbol> m_symbol;
    QString m_label;
    bool m_render;
};
