#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaTileKey.h"
#include "KaTokenGenerator.h"

#include <QString>
#include <QStringList>
#include <QVector>

// A tile URL template and how it expands for a tile key. Placeholders,
// matched literally and case-sensitively, in the order they are replaced:
// {subDomain} (a random element of the sub-domain list; kept when the list is
// empty), {level} {col} {row}, {-col} {-row} (counted from the opposite edge
// of the 2^level grid), the offset forms {level+N} {col-N} {row + N} ...
// (first form found per name only), then the same for {z} {x} {y}, {-x}
// {-y} and their offset forms, and {token} last, from the token function
// (kept when there is none), so a token is never expanded itself. Anything
// else in braces stays. Immutable after construction; expand() may be called
// from any thread.
class KACOREMODULE_EXPORT KaTileUrlTemplate
{
public:
    KaTileUrlTemplate() = default;
    KaTileUrlTemplate(const QString& urlTemplate, const QStringList& subDomains, const KaTokenFunction& token);

    const QString& text() const { return m_template; }
    // The URL of the tile; empty for an empty template.
    QString expand(const KaTileKey& key) const;
    // True when expand() runs the replacement steps one by one (offset forms,
    // or sub-domains that could form placeholders); otherwise the template was
    // split into pieces once and no regular expression ever runs.
    bool usesStepwiseExpansion() const { return m_stepwise; }

    // The replacement steps one by one, exactly as listed above.
    static QString expandStepwise(const QString& urlTemplate, const QStringList& subDomains,
                                  const KaTokenFunction& token, const KaTileKey& key);

private:
    enum class Piece : quint8
    {
        Literal,
        SubDomain,
        Level,
        Column,
        Row,
        FlippedColumn,
        FlippedRow,
        Token
    };
    struct Part
    {
        Piece piece;
        QString literal;
    };

    QString m_template;
    QStringList m_subDomains;
    KaTokenFunction m_token;
    QVector<Part> m_parts;
    bool m_stepwise = false;
    bool m_hasSubDomainPiece = false;
};
