#include "KaMapVectorRootItem.h"

#include "KaConfigIni.h"
#include "KaCoreModule.h"
#include "KaMapKaLayersProvider.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace
{
const char kCheckStateGroup[] = "TreeItemCheckState";
const char kRootCheckStateKey[] = "KaVectorRootItem";
}

KaMapVectorRootItem::KaMapVectorRootItem(qint64 id, const QString& name, KaMapTreeModel* model)
    : KaMapLayerFolderItem(id, name, E_KA_TREE_ITEM_VECTOR_ROOT)
{
    setDragEnabled(false);
    _setParent(nullptr, model);

    const QString path = cataloguePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    m_provider = new KaMapKaLayersProvider(path);
    if (!m_provider->lastError().isEmpty())
        qWarning().noquote() << QStringLiteral("[layer tree] the layer catalogue %1 cannot be read: %2")
                                    .arg(QDir::toNativeSeparators(path), m_provider->lastError());

    setFolderIcon(QStringLiteral(":/Resource/ka_layer.png"), QString());

    bool ok = false;
    const int stored = KaConfigIni::config(QString::fromLatin1(kCheckStateGroup),
                                           QString::fromLatin1(kRootCheckStateKey), int(Qt::Checked))
                           .toInt(&ok);
    setAutoTristate(false);
    KaMapTreeDataItem::setCheckState(
        ok && stored >= Qt::Unchecked && stored <= Qt::Checked ? static_cast<Qt::CheckState>(stored) : Qt::Checked);
    setAutoTristate(true);

    initChild();
}

KaMapVectorRootItem::~KaMapVectorRootItem()
{
    // The items go first: layer items may still reach the catalogue.
    deleteChildren();
    delete m_provider;
}

QString KaMapVectorRootItem::cataloguePath()
{
    return KaCoreModule::GetDataDir() + QStringLiteral("/user/temp/ka_layers.db");
}

void KaMapVectorRootItem::setName(const QString&)
{
}

void KaMapVectorRootItem::setIcon(const QIcon&)
{
}

void KaMapVectorRootItem::setId(qint64)
{
}

void KaMapVectorRootItem::setCheckState(Qt::CheckState state)
{
    KaMapTreeDataItem::setCheckState(state);
    KaConfigIni::setConfig(QString::fromLatin1(kCheckStateGroup), QString::fromLatin1(kRootCheckStateKey),
                           static_cast<int>(state));
}

qint64 KaMapVectorRootItem::layerId() const
{
    return -1;
}

KaMapKaLayersProvider* KaMapVectorRootItem::layersProvider() const
{
    return m_provider;
}
