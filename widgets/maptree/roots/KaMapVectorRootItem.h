#pragma once

#include "KaMapLayerFolderItem.h"

#include <QObject>
#include <QVector>

#include <memory>

// Root of the native-layer tree (kind 1): opens the layer catalogue
// "ka_layers.db" in the user data folder and builds the whole catalogue tree
// (opening every layer file) when it is made. Owned by the tree model; owns
// the catalogue. Its own check state lives in the settings. A catalogue file
// another program put in place is shown as it then stands.
class KAWIDGETMODULE_EXPORT KaMapVectorRootItem : public KaMapLayerFolderItem
{
public:
    KaMapVectorRootItem(qint64 id, const QString& name, KaMapTreeModel* model);
    ~KaMapVectorRootItem() override;

    // The root keeps its name, icon and id.
    void setName(const QString& name) override;
    void setIcon(const QIcon& icon) override;
    void setId(qint64 id) override;
    void setCheckState(Qt::CheckState state) override;

    qint64 layerId() const override;
    KaMapKaLayersProvider* layersProvider() const override;

    // Path of the catalogue file the root opens.
    static QString cataloguePath();

    // The catalogue, when the tree read it anew after a replacement later
    // than takenAt: ids of entries taken before may name others now.
    QString idsReplacedSince(quint64 takenAt) const override;

private:
    // Brings the tree to the catalogue file another program put in place and
    // tells the user, with how many of the entries shown it lacks.
    void showReplacedCatalogue();

    KaMapKaLayersProvider* m_provider = nullptr;
    // Receives the catalogue's news of a replacement; gone with the root.
    std::unique_ptr<QObject> m_replacementContext;
    // Items of entries a replacing file lacked, kept for the undo steps that
    // may still name them (the catalogue refuses those steps' writes).
    QVector<KaMapTreeDataItem*> m_gone;
    // The number of the replacements found (KaFileReplacements) when the
    // tree last read a replaced catalogue anew.
    quint64 m_readAnewAt = 0;
};
