/*
 * Lets the base style compute every size and then replaces only the height, and only for item-view
 * rows.
 */
#include "KaComboBoxStyle.h"

KaComboBoxStyle::KaComboBoxStyle(QStyle* base)
    : QProxyStyle(base)
{
}

QSize KaComboBoxStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                        const QWidget* widget) const
{
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_ItemViewItem)
        result.setHeight(28);
    return result;
}
