#pragma once

#include "KaCommand.h"

#include <QPointer>

#include <memory>

class KaGeometry;
class KaVectorLayer;

// Replaces a feature's geometry (after continue or reverse drawing); undo
// puts the old one back. Owns copies of both geometries; the layer is
// borrowed and held weakly.
class KACOREMODULE_EXPORT KaMapGeometryChangeCommand : public KaCommand
{
    Q_DECLARE_TR_FUNCTIONS(KaMapGeometryChangeCommand)
public:
    // Copies geometry; the caller keeps its own.
    KaMapGeometryChangeCommand(KaVectorLayer* layer, qint64 fid, KaGeometry* geometry, QUndoCommand* parent = nullptr);
    ~KaMapGeometryChangeCommand() override;

    void undoStep() override;
    void redoStep() override;
    QIcon icon() const override;

private:
    qint64 m_fid;
    QIcon m_icon;
    std::unique_ptr<KaGeometry> m_newGeometry;
    std::unique_ptr<KaGeometry> m_oldGeometry;
    QPointer<KaVectorLayer> m_layer;
    bool m_done = false;
    bool m_first = true;
};
