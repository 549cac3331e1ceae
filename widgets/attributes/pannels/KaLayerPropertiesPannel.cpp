/*
 * Offers two actions for the layer last given to setLayer. Both check it at the click and only log
 * a warning when there is none; otherwise one emits a signal for the attribute table and the other
 * opens the fields dialog directly.
 */
#include "KaLayerPropertiesPannel.h"

#include "KaApplication.h"
#include "KaFieldDefnEditDialog.h"
#include "KaVectorLayer.h"

#include <QAction>
#include <QGridLayout>
#include <QtDebug>

namespace
{
// The object name stays the untranslated name.
QAction* makeAction(const QString& name, const QString& text, const QString& icon, QObject* parent)
{
    // The parent owns the action, so the pannel keeps plain pointers and deletes nothing itself.
    auto* action = new QAction(QIcon(icon), text, parent);
    action->setObjectName(name);
    action->setToolTip(text);
    action->setData(QVariant());
    return action;
}
} // namespace

KaLayerPropertiesPannel::KaLayerPropertiesPannel(QWidget* parent)
    : SARibbonPannel(parent)
{
    m_attribute =
        makeAction(QStringLiteral("Attribute"), tr("Attribute"), QStringLiteral(":/Resource/attribute.svg"), this);
    m_fields = makeAction(QStringLiteral("Fields"), tr("Fields"), QStringLiteral(":/Resource/fields.svg"), this);
    addLargeAction(m_attribute);
    addLargeAction(m_fields);
    pannelLayout()->setContentsMargins(6, 8, 8, 8);
    connect(m_attribute, &QAction::triggered, this, [this]() {
        if (!m_layer) {
            qWarning().noquote() << "Unable to open the attribute dialog: no layer selected.";
            return;
        }
        // This class opens no table itself; without a connected receiver the click has no effect.
        emit sigOpenAttributeTableWidget(m_layer);
    });
    connect(m_fields, &QAction::triggered, this, [this]() {
        if (!m_layer) {
            qWarning().noquote() << "Unable to open the fields dialog: no layer selected.";
            return;
        }
        openFieldDefnEditDialog(m_layer, KaApplication::mainWindowWidget());
    });
}

KaLayerPropertiesPannel::~KaLayerPropertiesPannel() = default;

KaVectorLayer* KaLayerPropertiesPannel::layer() const
{
    return m_layer;
}
QAction* KaLayerPropertiesPannel::attributeAction() const
{
    return m_attribute;
}
QAction* KaLayerPropertiesPannel::fieldsAction() const
{
    return m_fields;
}

void KaLayerPropertiesPannel::setLayer(KaVectorLayer* layer)
{
    // Only the pointer changes, and the actions stay enabled even for null. A layer destroyed
    // later also reads as null, because the member is a QPointer.
    m_layer = layer;
}
