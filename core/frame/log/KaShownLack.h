#pragma once

#include "KaCoreModuleGlobal.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QHash>
#include <QString>

#include <functional>

// What a file another program put in place of a layer's (or of the layer
// list) lacks of the entries the program showed of the file before: the
// features and the feature folders apart, or the layer list's layers and
// folders together. Every box that tells a replacement counts and words it
// here, so that they all tell the same count.
class KACOREMODULE_EXPORT KaShownLack
{
    Q_DECLARE_TR_FUNCTIONS(KaShownLack)

public:
    // An entry shown: a feature or a folder, by the id it has in the file,
    // and its birth: which layer's file and when its row was made there. A
    // feature renamed, moved or edited is the same entry; the birth tells
    // it from another layer's under the same id, or from another that took
    // its id in another copy of the file (an older copy put back hands out
    // the ids of rows made since again). An empty birth is not compared.
    struct Entry
    {
        bool folder = false;
        QByteArray birth;
    };
    using Entries = QHash<qint64, Entry>;
    // The entry the new file holds under an id; false when it holds none.
    using Finder = std::function<bool(qint64 id, Entry& now)>;

    int features = 0;
    int folders = 0;
    // The layers and folders of the layer list, told together.
    int listed = 0;

    bool isEmpty() const { return features <= 0 && folders <= 0 && listed <= 0; }
    bool operator==(const KaShownLack& other) const
    {
        return features == other.features && folders == other.folders && listed == other.listed;
    }

    // The entries shown that the new file lacks: an entry is in it when its
    // id names a live entry there of the same kind and birth, whatever its
    // name, shape or values are now (it is shown as it now stands).
    static KaShownLack between(const Entries& shown, const Finder& findNow);
    static KaShownLack between(const Entries& shown, const Entries& now);
    // The layer list's: how many of its layers and folders shown it lacks.
    static KaShownLack ofList(int missing);

    // The words a line ends with ("2 of the features shown"); empty when
    // nothing is lacking.
    QString words() const;
};
