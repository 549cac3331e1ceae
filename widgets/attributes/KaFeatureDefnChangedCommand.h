#pragma once

#include "KaCommand.h"
#include "KaFieldDefn.h"
#include "KaWidgetModuleGlobal.h"

#include <QIcon>
#include <QMap>
#include <QPointer>
#include <QStringList>

class KaVectorLayer;

// Fields removed and added by one accepted fields dialog. Undo brings removed fields back
// with their values; redo after an undo brings the added fields back the same way.
class KAWIDGETMODULE_EXPORT KaFeatureDefnChangedCommand : public KaCommand
{
public:
    KaFeatureDefnChangedCommand(KaVectorLayer* layer, const QStringList& removedFields,
                                const QList<KaFieldDefn>& addedFields, QUndoCommand* parent = nullptr);
    void undo() override;
    void redo() override;
    QIcon icon() const override;

private:
    QIcon m_icon;
    QStringList m_removedNames;
    QList<KaFieldDefn> m_addedFields;
    bool m_undone = false;
    QMap<QString, int> m_removedMapping;
    QMap<QString, int> m_addedMapping;
    QList<KaFieldDefn> m_removedDefns;
    QList<KaFieldDefn> m_addedDefns;
    QPointer<KaVectorLayer> m_layer;
};

// The label field of a layer.
class KAWIDGETMODULE_EXPORT KaLabelNameFieldChangeCommand : public KaCommand
{
public:
    KaLabelNameFieldChangeCommand(KaVectorLayer* layer, const QString& newField, const QString& oldField,
                                  QUndoCommand* parent = nullptr);
    void undo() override;
    void redo() override;
    QIcon icon() const override;

private:
    void apply(const QString& field);

    QIcon m_icon;
    QString m_newField;
    QString m_oldField;
    QPointer<KaVectorLayer> m_layer;
};
