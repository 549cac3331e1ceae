/*
 * Offers one action that opens the fields dialog for the layer last given to setLayer; the layer
 * is looked up at the click, so changing it needs no reconnecting.
 */
#include "KaFieldPannel.h"

#include "KaApplication.h"
#include "KaFieldDefnEditDialog.h"
#include "KaVectorLayer.h"

#include <QAction>
#include <QGridLayout>
#include <QtDebug>

KaFieldPannel::KaFieldPannel(QWidget* parent)
    : SARibbonPannel(parent)
{
    m_fieldAction = new QAction(QIcon(QStringLiteral(":/style/toolbar_attribute_table/field.svg")), tr("Field"), this);
    // Stays untranslated, unlike the text, so a lookup by name works in every language.
    m_fieldAction->setObjectName(QStringLiteral("Field"));
    m_fieldAction->setToolTip(tr("Field"));
    m_fieldAction->setData(QVariant());
    addLargeAction(m_fieldAction);
    pannelLayout()->setContentsMargins(6, 8, 8, 8);
    connect(m_fieldAction, &QAction::triggered, this, &KaFieldPannel::onFieldTriggered);
}

KaFieldPannel::~KaFieldPannel() = default;

KaVectorLayer* KaFieldPannel::layer() const
{
    return m_layer;
}

QAction* KaFieldPannel::fieldAction() const
{
    return m_fieldAction;
}

void KaFieldPannel::setLayer(KaVectorLayer* layer)
{
    // Held in a QPointer, so a layer destroyed later reads as null and the click ends in the
    // warning.
    m_layer = layer;
}

void KaFieldPannel::onFieldTriggered()
{
    if (!m_layer) {
        qWarning().noquote() << "Unable to open the properties dialog: no layer selected.";
        return;
    }
    openFieldDefnEditDialog(m_layer, KaApplication::mainWindowWidget());
}
