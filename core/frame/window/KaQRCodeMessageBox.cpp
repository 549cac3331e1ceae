/*
 * Builds a dialog that stacks a text, a picture and a second text in its central widget, and sizes
 * itself to the picture. The short constructor lays out the form with placeholder texts; the long
 * one delegates to it and then fills the form through SetInfo, which can be called again to swap
 * the contents.
 */
#include "KaQRCodeMessageBox.h"

#include "KaTitleBar.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

struct KaQRCodeMessageBoxForm
{
    QVBoxLayout* verticalLayout = nullptr;
    QLabel* labelTop = nullptr;
    QLabel* labelCenter = nullptr;
    QLabel* labelBottom = nullptr;

    void setupUi(QWidget* form)
    {
        if (form->objectName().isEmpty())
            form->setObjectName(QStringLiteral("KQRCodeMessageBoxClass"));
        form->resize(497, 200);
        verticalLayout = new QVBoxLayout(form);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        verticalLayout->setSpacing(5);
        verticalLayout->setContentsMargins(8, 10, 10, 12);
        labelTop = new QLabel(form);
        labelTop->setObjectName(QStringLiteral("label_Top"));
        labelTop->setAlignment(Qt::AlignCenter);
        verticalLayout->addWidget(labelTop);
        labelCenter = new QLabel(form);
        labelCenter->setObjectName(QStringLiteral("label_Center"));
        labelCenter->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
        labelCenter->setMinimumSize(0, 120);
        labelCenter->setAlignment(Qt::AlignCenter);
        verticalLayout->addWidget(labelCenter);
        labelBottom = new QLabel(form);
        labelBottom->setObjectName(QStringLiteral("label_Bottom"));
        labelBottom->setAlignment(Qt::AlignCenter);
        verticalLayout->addWidget(labelBottom);
        labelTop->setText(QCoreApplication::translate("KQRCodeMessageBoxClass", "TextLabel"));
        labelBottom->setText(QCoreApplication::translate("KQRCodeMessageBoxClass", "TextLabel"));
    }
};

KaQRCodeMessageBox::KaQRCodeMessageBox(QWidget* parent)
    : KaDialog(parent)
    , m_form(new KaQRCodeMessageBoxForm)
{
    // The form installs its own layout, so the central widget must exist and have none yet.
    m_form->setupUi(centralWidget());
    setWindowTitle(QCoreApplication::translate("KQRCodeMessageBoxClass", "提示"));
    titleBar()->setMinEnable(false);
    titleBar()->setMaxEnable(false);
    setFixedSize(360, 240);
}

KaQRCodeMessageBox::KaQRCodeMessageBox(QString title, QString topText, QString bottomText, QPixmap picture,
                                       QWidget* parent)
    : KaQRCodeMessageBox(parent)
{
    setWindowTitle(title);
    SetInfo(topText, bottomText, picture);
}

KaQRCodeMessageBox::~KaQRCodeMessageBox()
{
    // Frees only the record of pointers; the labels and the layout belong to the central widget.
    delete m_form;
}

// The texts are non-const references, so callers need named strings; a temporary does not bind.
void KaQRCodeMessageBox::SetInfo(QString& topText, QString& bottomText, QPixmap picture)
{
    m_form->labelTop->setText(topText);
    m_form->labelBottom->setText(bottomText);
    m_form->labelCenter->setPixmap(picture);
    // A code is read only with its quiet zone whole: the box grows to show
    // the whole picture, never below its usual size.
    m_form->labelCenter->setMinimumSize(QSize(0, 120).expandedTo(picture.size() / picture.devicePixelRatioF()));
    // Style sheet fonts must be applied before the size hint is taken, or the texts are measured
    // in the wrong font. The inner layout is then activated before the outer one, whose hint
    // builds on it.
    ensurePolished();
    if (QLayout* form = centralWidget()->layout())
        form->activate();
    centralWidget()->updateGeometry();
    if (QLayout* whole = layout()) {
        whole->invalidate();
        whole->activate();
    }
    // A 300x300 picture at pixel ratio 1 needs 300 + 10 + 12 for margins + 2 * 5 for spacing = 332
    // pixels of height before the texts, so the box outgrows 240; at ratio 2 it counts as 150x150.
    setFixedSize(QSize(360, 240).expandedTo(sizeHint()));
}
