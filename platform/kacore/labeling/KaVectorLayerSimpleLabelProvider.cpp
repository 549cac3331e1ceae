/*
 * Makes one label per feature from a field's value or an expression's result. prepare() settles
 * which of the two is used and reports the attributes to fetch; labelText() then reads the text,
 * and registerFeature() adds the label if it has both a text and an anchor. prepare() must succeed
 * before features are registered, as otherwise there is no source for the text.
 */
#include "KaVectorLayerSimpleLabelProvider.h"

#include "KaExpression.h"
#include "KaFeature.h"
#include "KaField.h"
#include "KaRenderContext.h"

KaVectorLayerSimpleLabelProvider::KaVectorLayerSimpleLabelProvider(const KaLabelSettings& settings,
                                                                   const QString& layerId, const QString& providerId)
    : KaAbsLabelProvider(layerId, providerId)
    , m_settings(settings)
{
}

KaVectorLayerSimpleLabelProvider::~KaVectorLayerSimpleLabelProvider() = default;

bool KaVectorLayerSimpleLabelProvider::prepare(const KaRenderContext& context, QSet<QString>& attributeNames)
{
    const QString text = m_settings.fieldNameOrExpr();
    if (text.trimmed().isEmpty())
        return false;
    const KaFeatureDefn& defn = context.expressionContext().featureDefn();
    // Without the expression flag the text is first looked up as a field name, which avoids
    // evaluating an expression per feature. With the flag set, a text that equals a field name is
    // still parsed as an expression.
    if (!m_settings.useExpression()) {
        m_fieldIndex = defn.indexOf(text);
        if (m_fieldIndex >= 0) {
            attributeNames.insert(text);
            return true;
        }
    }
    // Not a field: try the text as an expression.
    m_expression = std::make_unique<KaExpression>(text);
    if (!m_expression->prepare(&context.expressionContext()) || !m_expression->isValid()) {
        // Dropped so that labelText() sees no expression and returns an empty text.
        m_expression.reset();
        return false;
    }
    attributeNames.unite(m_expression->referencedColumns());
    return true;
}

QString KaVectorLayerSimpleLabelProvider::labelText(const KaFeature& feature, KaRenderContext& context)
{
    QVariant value;
    if (m_fieldIndex >= 0) {
        const KaField field = feature.field(m_fieldIndex);
        if (field.isNull())
            return QString();
        return field.asString();
    }
    if (!m_expression)
        return QString();
    KaExpressionContext& expressionContext = context.expressionContext();
    // The expression reads its column values from the context, so the current feature has to be
    // set before evaluating.
    expressionContext.setFeature(feature);
    value = m_expression->evaluate(&expressionContext);
    // A null result gives an empty text, and so no label.
    if (!value.isValid() || value.isNull())
        return QString();
    return value.toString();
}

void KaVectorLayerSimpleLabelProvider::registerFeature(const KaFeature& feature, KaRenderContext& context,
                                                       const KaGeometry* labelGeometry, const KaGeometry*)
{
    KaLabelFeature label;
    label.text = labelText(feature, context);
    label.settings = m_settings;
    // The text is tested first, so no anchor is sought for a feature without one. A geometry
    // passed by the caller takes precedence over the feature's own.
    if (label.text.isEmpty() || !anchorFor(labelGeometry ? labelGeometry : feature.geometry(), context, label)) {
        m_symbolBounds = QRectF();
        return;
    }
    addLabelFeature(label);
}
