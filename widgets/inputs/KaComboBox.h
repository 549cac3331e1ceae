#pragma once

#include "KaWidgetModuleGlobal.h"
#include "SARibbonComboBox.h"

// A ribbon combo box that shows a grey placeholder text while no item is current.
class KAWIDGETMODULE_EXPORT KaComboBox : public SARibbonComboBox
{
    Q_OBJECT
public:
    explicit KaComboBox(QWidget* parent = nullptr);
    ~KaComboBox() override;

    void setPlaceholderText(const QString& text);
    QString placeholderText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_placeholderText;
};
