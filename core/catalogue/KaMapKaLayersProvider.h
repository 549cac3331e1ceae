#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaMapKaLayers.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QScopedPointer>
#include <QString>
#include <QStringList>

#include <functional>

class KaMapKaLayersProviderPrivate;

// The layer catalogue "ka_layers.db": the user's native folders and layers as
// one SQLite file. Children of a parent form a doubly linked list kept in the
// rows (prev_id/next_id); every layer entry owns a directory beside the file,
// named by a braced UUID, that holds its "ka_layer.db". Deletes are soft so the
// tree's undo can bring entries back.
// Owned by the layer tree's native root; GUI thread only (one Qt Sql
// connection, used by the thread that made it). Failures are results (-1,
// false, empty values); nothing throws.
class KACOREMODULE_EXPORT KaMapKaLayersProvider : public QObject
{
    Q_OBJECT

public:
    explicit KaMapKaLayersProvider(const QString& path);
    ~KaMapKaLayersProvider() override;

    bool isValid() const;
    QString name() const;
    QString description() const;
    // Why the file cannot be used as a catalogue (not a database, unreadable); empty when it can.
    QString lastError() const;
    // Faults found in the file when it was opened and what was done about
    // them (entries its links missed, layers beside it it did not list), one
    // sentence each for the user; empty when it was sound.
    QStringList mended() const;
    QString GetVersion() const;

    int addFolder(const QString& name, int parentId);
    int addLayer(const QString& name, KaMapCore::E_KA_LAYERS_TYPE type, int parentId);
    // A folder (type 0) or layer (1 to 4) right after afterId, or first when afterId is -1.
    int insert(const QString& name, KaMapCore::E_KA_LAYERS_TYPE type, int parentId, int afterId);
    // Duplicates an entry (a folder with its live subtree, a layer with its
    // file) right after afterId. All or nothing: a failed file copy files no
    // entry. A target inside the copied subtree is refused.
    int copy(int id, int parentId, int afterId);
    // Moves an entry to parentId right after afterId (-1: first). A move into
    // the entry's own subtree is refused.
    bool UpdateIndex(int id, int parentId, int afterId);
    bool UpdateName(int id, const QString& name);
    // Runs write, made of the changes above, as one transaction: the file
    // takes all of them or none (false; a refused commit is told).
    bool inOneTransaction(const std::function<bool()>& write);
    bool remove(int id);
    bool deleteFolder(int id);
    // Removes the layer's directory, then soft-deletes the entry. Only a live
    // layer entry whose directory is a braced UUID inside the catalogue folder
    // is accepted; anything else is refused with nothing removed.
    bool deleteLayer(int id);
    bool undoDelete(int id);
    bool exist(int id, bool& deleted);
    KaMapKaLayers layer(int id);
    QList<KaMapKaLayers> layers(int parentId) const;
    QString GetPath(int id);
    // The folder holding the catalogue file and the layers' directories.
    QString folder() const;
    Qt::CheckState checkState(qint64 id) const;
    bool setCheckState(qint64 id, Qt::CheckState state);

    // The tree has read the file another program put in place anew: changes
    // by the entries it shows go in again.
    void replacementShown();

    int AddCustomStyle(const QString& property);
    QString Style(int id) const;
    QMap<int, QString> Styles() const;
    bool updateCustomStyle(int id, const QString& property);
    bool deleteCustomStyle(int id);

signals:
    // Another program put another file in place of the one read; the change
    // that found it was refused (unless another provider of the file found
    // it first). While someone listens, no change goes in until
    // replacementShown() says the entries shown are the file's.
    void sigFileReplaced();

private:
    friend class KaMapKaLayersProviderPrivate;
    // Whether someone shows the entries and reads them anew after a replacement.
    bool isReplacementWatched() const;

    QScopedPointer<KaMapKaLayersProviderPrivate> d;
};
