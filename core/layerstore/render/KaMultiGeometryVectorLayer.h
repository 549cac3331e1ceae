#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaVectorLayer.h"

#include <QList>
#include <QMap>
#include <vector>

class KaFolder;
class KaNode;

// Base of the layers whose features form a tree of folders with a style per
// feature (native mixed layers and KML layers). Re-emits its provider's name
// field and symbol signals and gives access to the provider's tree. A
// GUI-thread object like every layer.
class KACOREMODULE_EXPORT KaMultiGeometryVectorLayer : public KaVectorLayer
{
    Q_OBJECT
public:
    // What a feature's pop-up shows; nothing reads it yet.
    enum E_BUBBLE_TYPE
    {
        E_BUBBLE_NONE = 0,
        E_BUBBLE_FIELD = 1
    };

    explicit KaMultiGeometryVectorLayer(const QString& path = QString(), const QString& baseName = QString(),
                                        const QString& providerKey = QStringLiteral("KML"),
                                        const KaVectorLayer::LayerOptions& options = KaVectorLayer::LayerOptions());
    ~KaMultiGeometryVectorLayer() override;

    QString nameField() const { return m_nameField; }
    void setNameField(const QString& field) { m_nameField = field; }
    QString bubbleField() const { return m_bubbleField; }
    void setBubbleField(const QString& field) { m_bubbleField = field; }
    E_BUBBLE_TYPE bubbleType() const { return m_bubbleType; }
    void setBubbleType(E_BUBBLE_TYPE type) { m_bubbleType = type; }

    // The provider's in-memory root, null when it keeps none.
    virtual KaNode* rootNode();
    // New nodes, owned by the caller.
    virtual std::vector<KaNode*> childrenList(const KaFolder* folder, int count) = 0;
    virtual KaNode* getNode(qint64 id) = 0;

signals:
    void sigNameFieldChange();
    void sigFeatureSymbolChanged(QList<qint64> ids);

protected:
    // Nodes accepted by a derived layer before its provider stores them, by
    // object id; not owned.
    QMap<qint64, KaNode*> m_pendingNodes;

private:
    E_BUBBLE_TYPE m_bubbleType = E_BUBBLE_NONE;
    QString m_bubbleField;
    QString m_nameField;
};
