#pragma once
#include "KaCoreModuleGlobal.h"
#include "KaFeatureDefn.h"
#include "KaKMLRTree.h"
#include "KaStyleContext.h"
#include <QHash>
#include <QStack>
#include <QString>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
class KaNode;
class KaMultiGeometryFeature;
namespace KaKML
{
using KaKMLSpatialIndex = RTree<KaMultiGeometryFeature*, double, 2, double, 8, 4>;

// Everything one read of a KML 2.2 document produces. The caller constructs
// it, Read fills it once, and the caller takes over the root folder (bottom
// of folderStack) and the style sheet; the context frees neither.
struct KACOREMODULE_EXPORT KaKMLReadContext
{
    KaKMLReadContext();

    KaFeatureDefn featureDefn;
    bool buildSpatialIndex = false;
    // Made by the read when asked for; the caller takes it over.
    KaKMLSpatialIndex* spatialIndex = nullptr;
    QHash<qint64, KaNode*> idIndexMap;
    qint64 featureCount = 0;
    qint64 folderCount = 0;
    QStack<KaNode*> folderStack;
    KaStyleContext::KaStyleSheetContent* styleSheet = nullptr;
    KaStyleContext::KaStyleContent lastStyle;
    // One style object for all placemarks that use a shared style as it is:
    // by style URL, and by URL with the default symbols a geometry adds.
    std::map<std::string, std::shared_ptr<const KaStyleContext::KaStyleContent>> sharedStyles;
    std::map<std::pair<const KaStyleContext::KaStyleContent*, int>,
             std::shared_ptr<const KaStyleContext::KaStyleContent>>
        defaultedStyles;
    // Field texts met so far, so equal values share one string.
    std::unordered_map<std::string, QString> sharedTexts;
    static constexpr size_t kSharedTextLimit = 4096;

    // Refused before anything is allocated; from the setting KML/MaxFileSizeMB.
    qint64 maxFileSize = 0;
    // Why the read gave nothing; the byte offset of a parse error, else -1.
    QString errorString;
    qint64 errorOffset = -1;
};

// Reads one plain KML 2.2 file (KMZ archives are refused) into a read
// context. Nothing in the file is fetched or opened: hrefs are only stored.
class KACOREMODULE_EXPORT KaKMLReader
{
public:
    virtual ~KaKMLReader() = default;
    // False with context.errorString set when the file cannot be opened, is
    // too large, is not KML text, does not parse or does not fit in memory;
    // the context is then untouched apart from the error.
    bool Read(const QString& path, KaKMLReadContext& context);
    // Elements nested deeper than this are refused before parsing.
    static constexpr int kMaxDepth = 256;
    static qint64 defaultMaxFileSize();

private:
    bool readFile(const QString& path, qint64 size, KaKMLReadContext& context);
};
}
