#pragma once

#include "KaWidgetModuleGlobal.h"

#include <QAbstractTableModel>
#include <QList>

#include <memory>

class KaVectorLayer;
class KaAttributeTableModelPrivate;

// The rows of one vector layer's attribute table: feature id, geometry type, then the
// layer's attribute fields. Never loads the layer as a whole: a cache thread lists the
// row order once per load or sort, and row records are read by id a page at a time
// into a cache of at most 1000 rows (plus the 1000 shown before the last reset).
// GUI thread only; the cache thread is stopped and joined before the layer goes.
class KAWIDGETMODULE_EXPORT KaAttributeTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    KaAttributeTableModel(KaVectorLayer* layer, QObject* parent = nullptr);
    ~KaAttributeTableModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // The column the rows are ordered by (-1: none) and in which direction; the table
    // opens ordered by id (column 0), ascending.
    int sortColumn() const;
    Qt::SortOrder sortOrder() const;
    // The feature ids of rows first..last in the table's order, from the row order
    // alone (no record is read); waits for the listing to pass last.
    QList<qint64> featureIds(int first, int last) const;
    // Shows only these features (empty: all); always resets the model.
    void setFilterFeatureIDs(const QList<qint64>& ids);
    // The first row of the next cache window (the first row the view shows).
    void setCacheStartRow(int row);
    void startLoading();
    bool isLoaded() const;
    // Whether two cell values are the same value, null with null; reals exactly
    // (a QVariant takes 1 and 1 + 1e-13 for equal).
    static bool isSameValue(const QVariant& a, const QVariant& b);
    // A real as the cell shows it: six decimals without trailing zeros or a
    // bare point.
    static QString sixDecimalsText(double number);

signals:
    void sigRowsChanged();
    void sigFrozenBegin();
    void sigFrozenEnd();

private slots:
    void slotFrozenEnd(int pass);

private:
    friend class KaAttributeTableModelPrivate;
    friend class KaAttributesTestSeam;
    std::unique_ptr<KaAttributeTableModelPrivate> d;
};
