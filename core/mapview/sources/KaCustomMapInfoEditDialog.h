#pragma once

#include "KaCustomMapInfo.h"
#include "KaDialog.h"

#include <memory>

class KaCustomMapInfoEditDialogPrivate;
class QGridLayout;
class QHBoxLayout;
class QPushButton;

// The form that adds ("Add Map Source") or changes ("Edit Map Source") one
// user map source: name, projection, tile size, icon and, per map type, the
// tile and label URL templates, Host and Referer. It checks the input and
// hands back the description; it writes nothing and copies no file.
class KACOREMODULE_EXPORT KaCustomMapInfoEditDialog : public KaDialog
{
    Q_OBJECT
public:
    explicit KaCustomMapInfoEditDialog(QWidget* parent = nullptr);
    KaCustomMapInfoEditDialog(const KaCustomMapInfo& info, QWidget* parent = nullptr);
    ~KaCustomMapInfoEditDialog() override;

    // The description after an accepted exec(); keys the form does not show stay.
    KaCustomMapInfo customMapInfo() const;

private:
    void build();
    // The form's rows, top to bottom, each built on the central widget.
    QGridLayout* buildFields(QWidget* central);
    QHBoxLayout* buildTypeRow(QWidget* central);
    QWidget* buildPages(QWidget* central);
    QHBoxLayout* buildButtons(QWidget* central, QPushButton** ok, QPushButton** cancel);
    void showPage(int id);
    void chooseIcon();
    void acceptIfValid();

    std::unique_ptr<KaCustomMapInfoEditDialogPrivate> d;
};
