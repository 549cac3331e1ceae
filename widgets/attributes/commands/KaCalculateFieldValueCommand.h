#pragma once

#include "KaCommand.h"
#include "KaFieldDefn.h"
#include "KaWidgetModuleGlobal.h"

#include <QIcon>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QVariant>

#include <functional>

class KaLayerVectorLayer;
class KaVectorLayer;

// Fills a field with the result of an expression for some or all features, writing and
// committing in batches (a native layer file: the field and all values in one write). A
// run that fails part-way leaves the layer as it was before the run (or says what it
// could not put back), tells the user, and drops itself from the history, so nothing
// claims a change that did not happen. A later undo or redo the layer refuses leaves the layer and the step
// where they were, to be tried again, and is shown.
class KAWIDGETMODULE_EXPORT KaCalculateFieldValueCommand : public KaCommand
{
public:
    KaCalculateFieldValueCommand(KaVectorLayer* layer, const KaFieldDefn& field, const QString& expression,
                                 const QSet<qint64>& featureIds, QUndoCommand* parent = nullptr);
    ~KaCalculateFieldValueCommand() override;

    void undoStep() override;
    void redoStep() override;
    QIcon icon() const override;

    // Who tells the user about a failed run; a message box unless replaced (tests replace it).
    static void setFailureNotifier(std::function<void(const QString&)> notifier);

private:
    bool commit(bool rollback);
    bool addNewField();
    bool writeValues(const QMap<qint64, QVariant>& values, int index, const QMap<qint64, QVariant>& restore);
    bool dropNewField();
    // Writes the values into the field; on failure a field added for them is dropped
    // again and reason says why.
    bool writeField(const QMap<qint64, QVariant>& values, const QMap<qint64, QVariant>& restore, bool newField,
                    QString& reason);
    // A native layer file takes the new field (when addField) and the values in one write.
    bool writeNative(KaLayerVectorLayer* native, bool addField, const QMap<qint64, QVariant>& values);
    // The calculated values back after an undo; false when the layer refused.
    bool reapply();
    void fail(const QString& reason);

    QIcon m_icon;
    bool m_undone = false;
    bool m_pushed = false;
    // A refused run could not remove the field it had added.
    bool m_fieldLeft = false;
    QSet<qint64> m_featureIds;
    KaFieldDefn m_field;
    QString m_expression;
    QMap<qint64, QVariant> m_oldValues;
    QMap<qint64, QVariant> m_newValues;
    QPointer<KaVectorLayer> m_layer;
    QMap<QString, int> m_fieldMapping;
};
