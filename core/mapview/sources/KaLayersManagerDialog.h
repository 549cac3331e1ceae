#pragma once

#include "KaDialog.h"

#include <memory>

class QTableWidgetItem;
class KaLayersManagerDialogPrivate;

// "Map Source Management": lists the built-in basemaps (read-only) and the
// user's map sources, which are added (by form or from QR codes), edited and
// deleted here. Changes stay pending until Apply or OK write them to the
// catalogue; Cancel drops them.
class KACOREMODULE_EXPORT KaLayersManagerDialog : public KaDialog
{
    Q_OBJECT
public:
    explicit KaLayersManagerDialog(QWidget* parent = nullptr);
    ~KaLayersManagerDialog() override;

    // Makes the map current and selects its first row, when there is one.
    void selectMap(int mapId);
    // An Apply wrote at least one change.
    bool isChanged() const;

signals:
    void sigSelectMap(int nMapId);

public slots:
    void slotAddCustomMap();
    void slotScanCodeAdd();
    void slotDelCustomMap();
    void slotApply();
    void slotOk();
    void slotCancel();
    void slotItemSelectionChanged();
    void slotItemClicked(QTableWidgetItem* item);
    void slotItemDoubleClicked(QTableWidgetItem* item);

private:
    friend class KaLayersManagerDialogPrivate;
    friend class KaMapViewTestSeam;
    std::unique_ptr<KaLayersManagerDialogPrivate> d;
};
