#pragma once

#include "KaCustomMapInfo.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QStringList>

class QTableWidget;
class KaCustomMapInfoTableDelegate;
class KaLayersManagerDialog;

// Pending state and helpers of the map-source management dialog.
class KaLayersManagerDialogPrivate
{
public:
    // Row states, stored under Qt::UserRole + 2 of the edit column's item.
    enum RowState
    {
        SystemRow = 0,
        StoredRow = 1,
        AddedRow = 2,
        EditedRow = 3
    };
    static const int kMaxRows = 100;
    // Bounds of what a QR code may hand us (it is outside input): a QR symbol
    // carries at most 7089 characters or 2953 bytes, a description a few
    // hundred bytes.
    static const int kMaxQrTextLength = 4096;
    static const int kMaxArchiveBytes = 3072;
    static const int kMaxArchiveTextBytes = 64 * 1024;

    explicit KaLayersManagerDialogPrivate(KaLayersManagerDialog* dialog);

    void loadMapTable();
    void appendMapRow(const KaCustomMapInfo& info, int id);
    void updateMapRow(int row, const KaCustomMapInfo& info);
    int rowState(int row) const;
    int rowMapId(int row) const;
    void editRow(int row);
    // Removes the row and records what its deletion means for the catalogue.
    void deleteRow(int row);

    void copyMapIcon(KaCustomMapInfo& info);
    // Deletes the icon copy of a stored description when it lies in the user
    // map-icon folder and no source will name it after the Apply.
    void removeMapIcon(const KaCustomMapInfo& stored, const QStringList& stillNamed);

    // QR codes: the text forms and the flow over the chosen image files.
    static bool parseOvobjQrCode(const QString& text, KaCustomMapInfo& info);
    static bool parseArchiveQrCode(const QString& archiveText, KaCustomMapInfo& info);
    static QString serverPartText(const QString& value);
    // Reads the files in order until the first failure; false when the run
    // was ended by a message.
    bool addFromQrImages(const QStringList& files);
    void showLimitMessage();
    void showScanFailure();

    KaLayersManagerDialog* dialog;
    QTableWidget* table = nullptr;
    KaCustomMapInfoTableDelegate* delegate = nullptr;
    bool changed = false;
    int currentMapId = 0;
    int nextMapId = 0;
    int systemRowCount = 0;
    QMap<int, QJsonObject> addedMaps;
    QMap<int, QJsonObject> editedMaps;
    QList<int> removedMapIds;
};
