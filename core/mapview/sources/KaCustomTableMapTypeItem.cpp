/*
 * Shows a map's types as a row of small labels in a table cell. typeNames() turns a map
 * description into the names, the constructor makes a label for each non-empty one, and
 * setMapTypes() later updates the same widget after an edit, reusing its labels.
 */
#include "KaCustomTableMapTypeItem.h"

#include "KaMapInfo.h"

#include <QHBoxLayout>
#include <QLabel>

KaCustomTableMapTypeItem::KaCustomTableMapTypeItem(const QStringList& types, QWidget* parent)
    : QWidget(parent)
    , m_types(types)
{
    setObjectName(QStringLiteral("ka_TableMapTypeItem"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(6);
    for (const QString& type : types) {
        if (type.isEmpty())
            continue;
        QLabel* label = makeLabel(type);
        m_labels << label;
        m_layout->addWidget(label);
    }
    m_layout->addStretch();
}

QLabel* KaCustomTableMapTypeItem::makeLabel(const QString& text)
{
    auto* label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("ka_LayersMapTypeLabel"));
    return label;
}

void KaCustomTableMapTypeItem::setMapTypes(const QStringList& types)
{
    if (types == m_types)
        return;
    m_types = types;
    for (int i = 0; i < types.size(); ++i) {
        if (i < m_labels.size()) {
            m_labels[i]->setText(types.at(i));
            m_labels[i]->show();
        } else {
            QLabel* label = makeLabel(types.at(i));
            // At this point i equals the number of labels, so the new one goes behind them and
            // before the stretch that ends the layout.
            m_layout->insertWidget(i, label);
            m_labels << label;
        }
    }
    // Surplus labels are hidden and kept for reuse: going from three names to one hides the second
    // and third.
    for (int i = types.size(); i < m_labels.size(); ++i) {
        m_labels[i]->clear();
        m_labels[i]->hide();
    }
    update();
}

QStringList KaCustomTableMapTypeItem::typeNames(const KaMapInfo& info)
{
    QStringList names;
    if (info.haveType(1))
        names << tr("Satellite");
    if (info.haveType(2))
        names << tr("Digital");
    if (info.haveType(4))
        names << tr("Terrain");
    return names;
}
