/*
 * Builds the widget rows that both file dialogs put at the top and bottom of their forms. A
 * derived form calls setupFileRows first, since it creates the two layouts everything else hangs
 * on, then adds its own rows, places the grid in verticalLayout and calls setupButtons.
 * fillChoices needs the combo boxes to exist. The widgets are children of the form passed in,
 * which deletes them; the pointers kept here own nothing.
 */
#include "KaFileFormRows.h"

#include "KaComboBoxItemDelegate.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

void KaFileFormRows::setupFileRows(QWidget* form, const QString& fileText)
{
    verticalLayout = new QVBoxLayout(form);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(6);
    verticalLayout->setContentsMargins(11, 11, 11, 11);
    // Made without a parent: until the caller adds it to verticalLayout, its cells are not laid
    // out in the form.
    gridLayout = new QGridLayout();
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(6);
    // Only the sides change; with the outer layout's 11, the rows start 11 + 18 = 29 pixels in
    // from the form's edge.
    const QMargins margins = gridLayout->contentsMargins();
    gridLayout->setContentsMargins(18, margins.top(), 18, margins.bottom());

    auto rightLabel = [form](const char* name, const QString& text) {
        auto* l = new QLabel(text, form);
        l->setObjectName(QLatin1String(name));
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    label = rightLabel("label", fileText);
    gridLayout->addWidget(label, 0, 0);
    lineEdit = new QLineEdit(form);
    lineEdit->setObjectName(QStringLiteral("lineEdit"));
    lineEdit->setMinimumHeight(26);
    gridLayout->addWidget(lineEdit, 0, 1);
    toolButton_Open = new QToolButton(form);
    toolButton_Open->setObjectName(QStringLiteral("toolButton_Open"));
    toolButton_Open->setIcon(QIcon(QStringLiteral(":/Resource/open_file_dialog.svg")));
    toolButton_Open->setIconSize(QSize(24, 24));
    toolButton_Open->setFixedSize(24, 24);
    toolButton_Open->setCursor(Qt::PointingHandCursor);
    gridLayout->addWidget(toolButton_Open, 0, 2);

    // This class is no QObject and has no tr of its own, so the translation context is named
    // explicitly.
    label_2 = rightLabel("label_2", QCoreApplication::translate("KaFileFormRows", "Projection:"));
    gridLayout->addWidget(label_2, 1, 0);
    comboBox_SRS = new QComboBox(form);
    comboBox_SRS->setObjectName(QStringLiteral("comboBox_SRS"));
    comboBox_SRS->setMinimumHeight(26);
    gridLayout->addWidget(comboBox_SRS, 1, 1);

    label_3 = rightLabel("label_3", QCoreApplication::translate("KaFileFormRows", "Encoding:"));
    gridLayout->addWidget(label_3, 2, 0);
    comboBox_Encoding = new QComboBox(form);
    comboBox_Encoding->setObjectName(QStringLiteral("comboBox_Encoding"));
    comboBox_Encoding->setMinimumHeight(26);
    gridLayout->addWidget(comboBox_Encoding, 2, 1);
}

void KaFileFormRows::setupButtons(QWidget* form)
{
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(6);
    // The expanding spacer takes the spare width and pushes both buttons to the right.
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    pushButton_Ok = new QPushButton(QCoreApplication::translate("KaFileFormRows", "Ok"), form);
    pushButton_Ok->setObjectName(QStringLiteral("pushButton_Ok"));
    pushButton_Ok->setDefault(true);
    horizontalLayout->addWidget(pushButton_Ok);
    pushButton_Cancel = new QPushButton(QCoreApplication::translate("KaFileFormRows", "cancel"), form);
    pushButton_Cancel->setObjectName(QStringLiteral("pushButton_Cancel"));
    horizontalLayout->addWidget(pushButton_Cancel);
    verticalLayout->addLayout(horizontalLayout);
}

// Call once per form, as a second call would append the entries again. The import dialog trims the
// encodings back to two and falls back to index 0, so the count and order here matter.
void KaFileFormRows::fillChoices()
{
    // The EPSG code is stored as the item's user data, which the dialogs read back: choosing
    // Mercator yields 3857.
    comboBox_SRS->addItem(QCoreApplication::translate("KaFileFormRows", "WGS84"), 4326);
    comboBox_SRS->addItem(QCoreApplication::translate("KaFileFormRows", "Mercator"), 3857);
    comboBox_Encoding->addItem(QStringLiteral("UTF-8"));
    comboBox_Encoding->addItem(QStringLiteral("GB2312"));
    for (QComboBox* box : {comboBox_SRS, comboBox_Encoding}) {
        // A view does not take ownership of its delegate, so the box is made its parent.
        box->setItemDelegate(new KaComboBoxItemDelegate(box));
        box->setCurrentIndex(0);
    }
}
