#pragma once

#include "KaDialog.h"
#include "KaWidgetModuleGlobal.h"

class KaDoubleSpinBox;
class QLabel;

// A small dialog asking for one whole number from 0 to 128. The caller sets the
// title, label and start value, runs exec() and reads value() after OK.
class KAWIDGETMODULE_EXPORT KaNumberInputDialog : public KaDialog
{
    Q_OBJECT
public:
    explicit KaNumberInputDialog(QWidget* parent = nullptr);
    ~KaNumberInputDialog() override;

    void setLabelText(const QString& text);
    void setValue(double value);
    double value() const;

private:
    QLabel* m_label = nullptr;
    KaDoubleSpinBox* m_spinBox = nullptr;
};
