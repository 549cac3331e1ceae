#pragma once

#include "KaWidgetModuleGlobal.h"
#include "SARibbonGalleryGroup.h"

#include <QFontMetrics>
#include <QStringList>

// Draws the items of the system's ribbon galleries flat: in icon mode a soft rounded
// highlight for pressed, hovered and selected items; in list mode a two-line row. Owned
// by its parent (the group); GUI thread only.
class KAWIDGETMODULE_EXPORT KaRibbonGalleryGroupItemDelegate : public SARibbonGalleryGroupItemDelegate
{
    Q_OBJECT

public:
    KaRibbonGalleryGroupItemDelegate(SARibbonGalleryGroup* group, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paintIconOnly(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paintIconWithText(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const override;
    void paintIconWithTextWordWrap(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const override;

    // Role of the grey second line in list mode.
    static constexpr int DescriptionRole = Qt::UserRole + 23;

    // The lines an icon-mode caption is drawn in within width pixels: one
    // line when it fits, else two, broken after a hyphen or underscore or at a space where
    // possible; only a second line that still does not fit is elided.
    static QStringList captionLines(const QString& text, const QFontMetrics& metrics, int width);
    // The least cell width in which captionLines draws text whole (one line,
    // or two broken at a space).
    static int captionWidth(const QString& text, const QFontMetrics& metrics);
    // The width a list-mode row needs to show its title and grey second line
    // whole in font (pixels).
    static int listRowWidth(const QFont& font, const QString& text, const QString& description);

private:
    bool iconMode() const;
    // Fills the icon-mode background; returns the item rectangle (2 px inside).
    QRect paintBackground(QPainter* painter, const QStyleOptionViewItem& option) const;
    void paintListRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
};
