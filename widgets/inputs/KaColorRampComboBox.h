#pragma once

#include "KaUniqueSymbolContent.h"
#include "KaWidgetModuleGlobal.h"
#include "SARibbonComboBox.h"

#include <QStyledItemDelegate>

// Draws a colour ramp entry: its name in the upper part, its preview picture from
// half the item's height down; items are 32 pixels high.
class KAWIDGETMODULE_EXPORT KaColorRampDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// A ribbon combo box of the colour ramps of unique-value styles: each item holds the
// ramp type (Qt::UserRole) and its display name (Qt::UserRole + 1), shown as a preview.
class KAWIDGETMODULE_EXPORT KaColorRampComboBox : public SARibbonComboBox
{
    Q_OBJECT
public:
    explicit KaColorRampComboBox(QWidget* parent = nullptr);
    ~KaColorRampComboBox() override;

    void addColorRamp(const QString& name, KaUniqueSymbolContent::KaColorRampType type, const QPixmap& pixmap);
    KaUniqueSymbolContent::KaColorRampType currentColorRamp() const;
    QString currentColorRampName() const;
    // No item of that type leaves no current item.
    void setCurrentColorRamp(KaUniqueSymbolContent::KaColorRampType type);

protected:
    void paintEvent(QPaintEvent* event) override;
};
