#pragma once

#include "KaCoreModuleGlobal.h"

#include <QIcon>
#include <QWidget>

class QLabel;

// One row of the search bar's list: an icon, a text and a sub-text. Type 0 is
// a result, tip or history row on one line; type 2 the message row shown when
// a search found nothing, text above a wrapped sub-text. Owned by the list.
class KACOREMODULE_EXPORT KaCustomListItem : public QWidget
{
    Q_OBJECT
public:
    enum Type
    {
        E_KA_RESULT_ROW = 0,
        E_KA_MESSAGE_ROW = 2,
    };

    KaCustomListItem(const QIcon& icon, const QString& text, const QString& subText, QWidget* parent = nullptr,
                     int type = E_KA_RESULT_ROW);

    // The texts as displayed (the sub-text after eliding).
    QString text() const;
    QString subText() const;
    int type() const { return m_type; }

    QSize sizeHint() const override;

private:
    QLabel* m_iconLabel = nullptr;
    QLabel* m_textLabel = nullptr;
    QLabel* m_subTextLabel = nullptr;
    int m_type = E_KA_RESULT_ROW;
};
