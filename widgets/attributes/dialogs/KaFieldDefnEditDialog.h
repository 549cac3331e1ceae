#pragma once

#include "KaDialog.h"
#include "KaFeatureDefn.h"
#include "KaWidgetModuleGlobal.h"
#include "KaWkbTypes.h"

#include <QStringList>

#include <functional>
#include <memory>

class KaVectorLayer;
class QPushButton;
class QTableWidget;
class QToolButton;
struct KaFieldDefnEditDialogPrivate;

// The fields dialog: shows a layer's attribute fields and lets the user add free or
// system fields, rename and retype the added ones and delete fields. It never changes
// a layer: the opener reads removedFieldNames() and addedFieldDefns() (or featureDefn())
// after an accepted exec(). Modal, one exec() per dialog.
class KAWIDGETMODULE_EXPORT KaFieldDefnEditDialog : public KaDialog
{
    Q_OBJECT
public:
    // geometryKind: the KaMapCore::E_KA_LAYERS_TYPE of the layer (point, line, polygon or
    // mixed), whose system fields are offered; -1 offers none.
    KaFieldDefnEditDialog(const KaFeatureDefn& fields, const QString& layerName, int geometryKind,
                          QWidget* parent = nullptr, bool readOnly = false);
    ~KaFieldDefnEditDialog() override;

    // The geometryKind of a layer of this geometry type.
    static int geometryKindOf(KaWkbTypes::Type type);
    // The name a new field gets: "New Field", or the first "New Field n"
    // (n = 1, 2, ...) for which taken is false.
    static QString newFieldName(const std::function<bool(const QString&)>& taken);

    // The feature-name field (never deletable) and the label field (deleted only after a question).
    void setNameField(const QString& name);
    void setLabelField(const QString& name);

    QStringList removedFieldNames() const;
    QList<KaFieldDefn> addedFieldDefns() const;
    // The initial definition less the removed fields, plus the added ones in table order.
    KaFeatureDefn featureDefn() const;

    QTableWidget* tableWidget() const;
    QToolButton* addButton() const;
    QPushButton* deleteButton() const;
    QPushButton* okButton() const;
    QPushButton* cancelButton() const;

private:
    void prepareTable();
    void addExistingRow(const KaFieldDefn& field);
    void addFieldRow(const KaFieldDefn& field);
    void addNewField();
    void addSystemField(const QString& name);
    void deleteCheckedFields();
    void validate();
    void onItemChanged(int row, int column);
    void updateCheckState();
    void setAllChecked(Qt::CheckState state);
    int addedIndexOfRow(int row) const;
    void setTypeCell(int row, int type, bool editable);

    std::unique_ptr<KaFieldDefnEditDialogPrivate> d;
};

// Opens the fields dialog for a layer and pushes one undoable field change when the
// user accepts a change on an editable layer. Does nothing for a null layer.
KAWIDGETMODULE_EXPORT void openFieldDefnEditDialog(KaVectorLayer* layer, QWidget* parent);
