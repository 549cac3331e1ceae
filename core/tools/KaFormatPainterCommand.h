#pragma once

#include "KaCommand.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QSharedPointer>
#include <QString>

class KaLabelSettingsContent;
class KaLayerVectorLayer;
class KaSymbolContent;
class KaVectorLayer;

// The symbol and label of one source painted onto features of native
// layers: per feature on mixed layers (only features of the source's
// geometry kind), the whole layer on single-geometry layers of that kind.
// What the targets had is recorded once, at construction, as stored keys and
// texts, so undo brings back exactly that (also features without a stored
// style, and unique-value layers). Layers are borrowed and held weakly; the
// command owns its copies of the contents. A step a layer file refuses is
// taken back from every layer and shown; a refused first redo leaves no step,
// a refused undo or redo leaves the step where it stood.
class KACOREMODULE_EXPORT KaFormatPainterCommand : public KaCommand
{
    Q_DECLARE_TR_FUNCTIONS(KaFormatPainterCommand)
public:
    // geometryKind: a KaWkbTypes::GeometryType; only point, line and polygon
    // features of that kind take the style (UnknownGeometry: none does).
    KaFormatPainterCommand(const QMap<KaVectorLayer*, QList<qint64>>& targets, KaSymbolContent* symbol,
                           KaLabelSettingsContent* label, int geometryKind, QUndoCommand* parent = nullptr);
    ~KaFormatPainterCommand() override;

    void redoStep() override;
    void undoStep() override;
    QIcon icon() const override;

    int geometryKind() const { return m_geometryKind; }
    // Per layer the ids that take the style; an empty list for a
    // single-geometry layer (the whole layer). Deleted layers left out.
    QMap<KaVectorLayer*, QList<qint64>> targets() const;

private:
    // The keys one feature set had, grouped by key; features without a
    // stored key apart.
    struct Keys
    {
        QMap<qint64, QSet<qint64>> byKey;
        QSet<qint64> withoutKey;
    };
    struct Target
    {
        QPointer<KaLayerVectorLayer> layer;
        bool mixed = false;
        QList<qint64> ids;
        Keys symbols;
        Keys labels;
        QString symbolText;
        QString labelText;
    };
    void recordMixed(Target& target, const QList<qint64>& ids);
    bool recordSingle(Target& target);
    // Null when every layer (its file) took the step; else none keeps it and
    // the target whose file refused is answered.
    const Target* applyAll(bool painting);
    static QString refusalOf(const Target* target);
    // Whether the target's file took the painted style or the recorded one,
    // symbol and label in one write.
    bool paint(const Target& target);
    bool restore(const Target& target);

    QIcon m_icon;
    int m_geometryKind;
    QSharedPointer<KaSymbolContent> m_symbol;
    QSharedPointer<KaLabelSettingsContent> m_label;
    QList<Target> m_targets;
};
