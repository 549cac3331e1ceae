/*
 * Builds a fixed-size dialog from a label, a number box and OK and Cancel buttons; the setters and
 * value() go straight to those widgets. Cancel leaves the number in the box, so the caller must
 * look at the result of exec() before using value().
 */
#include "KaNumberInputDialog.h"

#include "KaDoubleSpinBox.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

KaNumberInputDialog::KaNumberInputDialog(QWidget* parent)
    : KaDialog(parent)
{
    setFixedSize(300, 150);
    setWindowTitle(tr("Input number Dialog"));
    QWidget* central = centralWidget();
    auto* layout = new QVBoxLayout(central);
    auto* row = new QHBoxLayout;
    m_label = new QLabel(tr("Number："), central);
    m_spinBox = new KaDoubleSpinBox(central);
    m_spinBox->setRange(0, 128);
    m_spinBox->setDecimals(0);
    row->addWidget(m_label);
    row->addWidget(m_spinBox, 1);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, central);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

KaNumberInputDialog::~KaNumberInputDialog() = default;

void KaNumberInputDialog::setLabelText(const QString& text)
{
    m_label->setText(text);
}

// The box rounds to 0 decimals and clamps: 12.6 becomes 13, 200 becomes 128.
void KaNumberInputDialog::setValue(double value)
{
    m_spinBox->setValue(value);
}

double KaNumberInputDialog::value() const
{
    return m_spinBox->value();
}
