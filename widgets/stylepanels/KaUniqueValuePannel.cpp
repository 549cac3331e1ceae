#include "KaUniqueValuePannel.h"

#include "KaComboBoxItemDelegate.h"
#include "KaStyleCommandSupport.h"
#include "KaUniqueValueRenderer.h"
#include "KaVectorLayer.h"
#include "SARibbonComboBox.h"

#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>

class KaUniqueValuePannelPrivate
{
public:
    KaUniqueValuePannel* q;
    SARibbonComboBox* valueList = nullptr;
    QLabel* countLabel = nullptr;
    QWidget* container = nullptr;
    QPointer<KaVectorLayer> layer;
};

KaUniqueValuePannel::KaUniqueValuePannel(QWidget* parent)
    : SARibbonPannel(parent)
    , d(new KaUniqueValuePannelPrivate)
{
    d->q = this;
    d->container = new QWidget(this);
    auto* grid = new QGridLayout(d->container);
    grid->setContentsMargins(10, 0, 0, 0);
    auto* valueLabel = new QLabel(tr("Value:"), d->container);
    valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    d->valueList = new SARibbonComboBox(d->container);
    d->valueList->setObjectName(QStringLiteral("UniqueValueComboBox"));
    d->valueList->setFixedWidth(140);
    d->valueList->setItemDelegate(new KaComboBoxItemDelegate(d->valueList));
    auto* countTitle = new QLabel(tr("Count:"), d->container);
    countTitle->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    d->countLabel = new QLabel(d->container);
    d->countLabel->setObjectName(QStringLiteral("UniqueValueCountLabel"));
    grid->addWidget(valueLabel, 0, 0);
    grid->addWidget(d->valueList, 0, 1);
    grid->addWidget(countTitle, 1, 0);
    grid->addWidget(d->countLabel, 1, 1);
    grid->setColumnStretch(1, 1);
    addLargeWidget(d->container);
    pannelLayout()->setContentsMargins(6, 8, 8, 8);

    // Any change of entry counts: the "Null" class and a class of empty text
    // show the same text.
    connect(d->valueList, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this]() { emit sigCurrentUniqueValueChanged(d->valueList->currentData(Qt::UserRole)); });
}

KaUniqueValuePannel::~KaUniqueValuePannel() = default;

KaVectorLayer* KaUniqueValuePannel::layer() const
{
    return d->layer;
}

void KaUniqueValuePannel::setLayer(KaVectorLayer* pLayer)
{
    // A layer deleted while bound reads as null: its connection went with it.
    if (d->layer.data() != pLayer) {
        if (d->layer)
            disconnect(d->layer, &KaLayer::rendererChanged, this, &KaUniqueValuePannel::updateUi);
        d->layer = pLayer;
        if (pLayer)
            connect(pLayer, &KaLayer::rendererChanged, this, &KaUniqueValuePannel::updateUi);
    }
    updateUi();
}

void KaUniqueValuePannel::setCurrentValue(QVariant value)
{
    // "Other Value" (invalid) and the "Null" class (null) show no text of
    // their own: they are found by their data.
    int index = -1;
    if (!value.isValid() || value.isNull()) {
        for (int row = 0; row < d->valueList->count() && index < 0; ++row) {
            const QVariant data = d->valueList->itemData(row, Qt::UserRole);
            if (data.isValid() == value.isValid() && data.isNull())
                index = row;
        }
    } else {
        // A value never means the "Null" class, whatever that entry shows.
        const QString text = value.toString();
        for (int row = 0; row < d->valueList->count() && index < 0; ++row) {
            const QVariant data = d->valueList->itemData(row, Qt::UserRole);
            if (!(data.isValid() && data.isNull()) && d->valueList->itemText(row) == text)
                index = row;
        }
    }
    if (index >= 0)
        d->valueList->setCurrentIndex(index);
}

void KaUniqueValuePannel::setCurrentIndex(const int& index)
{
    d->valueList->setCurrentIndex(index);
}

void KaUniqueValuePannel::updateUi()
{
    KaVectorLayer* layer = d->layer;
    auto* unique = layer && !KaStyleCommandSupport::isMixedLayer(layer)
                       ? dynamic_cast<KaUniqueValueRenderer*>(layer->renderer())
                       : nullptr;
    if (!unique) {
        hide();
        return;
    }
    show();
    const QList<KaUniqueValue>& classes = unique->uniqueValues();
    {
        const QSignalBlocker blocker(d->valueList);
        d->valueList->clear();
        // The null class is listed by its label, as the layer tree shows it:
        // as text it would be one more empty entry beside a class of empty text.
        for (const KaUniqueValue& value : classes)
            d->valueList->addItem(value.value().isNull() ? QStringLiteral("Null") : value.value().toString(),
                                  value.value());
        d->valueList->addItem(tr("Other Value"), QVariant());
    }
    d->countLabel->setText(QString::number(classes.count() + 1));
    emit sigCurrentUniqueValueChanged(classes.isEmpty() ? QVariant() : classes.first().value());
}
