#pragma once

#include "KaDialog.h"

#include <QPixmap>

struct KaQRCodeMessageBoxForm;

// A small dialog showing a picture (a QR code) between two texts.
class KACOREMODULE_EXPORT KaQRCodeMessageBox : public KaDialog
{
public:
    explicit KaQRCodeMessageBox(QWidget* parent = nullptr);
    KaQRCodeMessageBox(QString title, QString topText, QString bottomText, QPixmap picture, QWidget* parent = nullptr);
    ~KaQRCodeMessageBox() override;

    void SetInfo(QString& topText, QString& bottomText, QPixmap picture);

private:
    KaQRCodeMessageBoxForm* m_form;
};
