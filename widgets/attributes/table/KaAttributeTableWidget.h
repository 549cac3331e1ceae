#pragma once

#include "KaWidgetModuleGlobal.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QWidget>

#include <limits>
#include <memory>

class KaVectorLayer;
class KaAttributeTableModel;
class KaAttributeTableWidgetPrivate;
class KaAttributeWidgetPrivate;

// The attribute table of one vector layer: its own row selection by feature id (not the
// layer's selection), selected rows painted, typed cell editors, a context menu, sorting
// by header click and links to the map views. GUI thread only.
class KAWIDGETMODULE_EXPORT KaAttributeTableWidget : public QTableView
{
    Q_OBJECT

public:
    explicit KaAttributeTableWidget(QWidget* parent = nullptr);
    KaAttributeTableWidget(KaVectorLayer* layer, QWidget* parent = nullptr);
    ~KaAttributeTableWidget() override;

    void InitAttributeTableWidget(KaVectorLayer* layer);
    KaVectorLayer* layer() const;
    KaAttributeTableModel* attributeModel() const;
    int columnCount() const;
    int rowCount() const;
    int currentRow() const;
    int currentColumn() const;
    // The null feature id (the smallest qint64) without a current row.
    qint64 currentFeatureId() const;
    QList<qint64> selectFeatureIDs() const;
    int selectRowsCount() const;
    void setSelectExpression(const QString& expression);
    QString selectExpression() const;
    // Row heights of 28 x (style + 1) pixels.
    void setTableStyle(int style);
    int tableStyle() const;

signals:
    void sigSelectRowsChanged(QList<qint64> listSelectRows);
    void sigRowsChanged();
    void sigCurrentChanged(QModelIndex current);

public slots:
    void adjustVerticalHeaderWidth();
    void slotContextMenuRequested(QPoint pos);
    void slotExport();
    void slotFlash();
    void slotFlashSelectedOne();

protected:
    void showEvent(QShowEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void build();
    qint64 rowFeatureId(int row) const;
    QList<qint64> layerFeatureIds(const QList<qint64>& among, bool all) const;
    void selectByHeader(int row);
    void sortByHeader(int column);
    // The header's sort arrow on the column the model's rows are ordered by; none
    // when they follow no column.
    void showSortOrder();
    void toggleShowSelectedOnly(bool checked);
    void selectAllRows();
    void invertSelection();
    void clearSelection();
    void repaintSelection();
    void deleteCurrentRow();
    void deleteSelectedRows();
    bool refuseTemporaryLayer() const;
    void freeze();
    void thaw();

    std::unique_ptr<KaAttributeTableWidgetPrivate> d;
};

// Paints selected rows and gives each field type its editor; 64-bit integers and
// reals get editors of their own, so every value they are given stays exact.
class KAWIDGETMODULE_EXPORT KaAttributeTableDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit KaAttributeTableDelegate(QObject* parent = nullptr);
    ~KaAttributeTableDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The base class's, remembering whether the user changes the editor afterwards.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    // The base class's, for an editor the user changed only (an unchanged one
    // would write 0 or today's date over a NULL cell) and whose text reads as
    // a value; the same value again writes nothing.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    // The base class's, telling the user of a number typed that the field
    // cannot take (out of its range, or no number): it goes with the editor,
    // the cell keeps its stored value. An emptied number editor keeps it
    // untold.
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
    // Numbers unformatted; dates in the locale's short form with four-digit years.
    QString displayText(const QVariant& value, const QLocale& locale) const override;

    // The table's row selection, in the order the ids were added, and the same
    // ids to look a painted row up in.
    const QList<qint64>& selectedIds() const { return m_selectedIds; }
    bool isSelected(qint64 fid) const { return m_selectedSet.contains(fid); }
    void setSelectedIds(const QList<qint64>& ids);
    // Adds the id, or takes it out when it is selected.
    void toggleSelected(qint64 fid);

    bool m_showSelectedOnly = false;

protected:
    // Return in a number editor whose text cannot be stored closes it, as a
    // click elsewhere does, rather than doing nothing: the user is told. A
    // date editor takes a date typed with its separators as it is written.
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    // Why the number editor's text cannot be stored in the field, in the
    // user's words; empty when it can (or holds nothing).
    static QString refusalOf(const QWidget* editor, const QString& field);

    QList<qint64> m_selectedIds;
    QSet<qint64> m_selectedSet;
};

// Marks selected and current rows in the vertical header.
class KAWIDGETMODULE_EXPORT KaAttributeTableVHeaderView : public QHeaderView
{
    Q_OBJECT

public:
    explicit KaAttributeTableVHeaderView(QWidget* parent = nullptr);
    ~KaAttributeTableVHeaderView() override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
};

// Edits a whole number exactly: only texts that read as one within the range
// (a qint64's at first) are accepted. Digits beyond it are taken as typed and
// left unacceptable, so the table can say why it does not store them.
class KAWIDGETMODULE_EXPORT KaInt64Edit : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(qlonglong value READ value WRITE setValue USER true)

public:
    explicit KaInt64Edit(QWidget* parent = nullptr);
    void setRange(qlonglong bottom, qlonglong top);
    qlonglong bottom() const { return m_bottom; }
    qlonglong top() const { return m_top; }
    qlonglong value() const;
    void setValue(qlonglong value);

private:
    qlonglong m_bottom = std::numeric_limits<qlonglong>::min();
    qlonglong m_top = std::numeric_limits<qlonglong>::max();
};

// Edits a real exactly: it opens on a text that reads back as the same double
// (the cell's six decimals where they do, else the shortest), and gives back
// the double its text reads as. A null value opens empty; empty or unfinished
// text is no value, which the table does not write.
class KAWIDGETMODULE_EXPORT KaRealEdit : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(QVariant value READ value WRITE setValue USER true)

public:
    explicit KaRealEdit(QWidget* parent = nullptr);
    // A double, or a null value while the text reads as no finite number.
    QVariant value() const;
    void setValue(const QVariant& value);
};

// The attribute window: the table and a line counting selected and all features.
class KAWIDGETMODULE_EXPORT KaAttributeWidget : public QWidget
{
    Q_OBJECT

public:
    KaAttributeWidget(KaVectorLayer* layer, QWidget* parent = nullptr);
    ~KaAttributeWidget() override;

    KaAttributeTableWidget* attributeTableWidget() const;

public slots:
    void slotUpdateLabel();
    void slotUpdateTitle();

private:
    std::unique_ptr<KaAttributeWidgetPrivate> d;
};
