#pragma once
#include "KaCoreModuleGlobal.h"
#include "KaFeatureDefn.h"
#include <QColor>
#include <QString>
#include <deque>
class KaFolder;
class KaGeometry;
class KaNode;
namespace rapidxml
{
template <class Ch>
class xml_node;
template <class Ch>
class xml_document;
}
namespace KaKML
{
// What the writer writes: the last entry of nodeStack is the folder whose
// children become the document. The queues hold borrowed pointers.
struct KACOREMODULE_EXPORT KaKMLWriteContext
{
    KaFeatureDefn featureDefn;
    qint64 nodeCount = 0;
    std::deque<KaNode*> nodeStack;
    std::deque<rapidxml::xml_node<char>*> elementStack;
};

// Writes a feature tree as a KML 2.2 document in UTF-8, elements in the
// order the KML 2.2 schema gives them and numbers in the C locale, so the
// same tree always gives the same bytes.
class KACOREMODULE_EXPORT KaKMLWriter
{
public:
    // False with a line on standard error when the file cannot be written.
    bool Write(const QString& path, KaKMLWriteContext& context) const;
    void BuildDocument(KaKMLWriteContext& context, rapidxml::xml_document<char>& document) const;
    void WriteChildren(KaFolder* folder, rapidxml::xml_node<char>* parent, const KaFeatureDefn& defn,
                       rapidxml::xml_document<char>& document) const;
    void WriteGeometry(rapidxml::xml_node<char>* parent, const KaGeometry* geometry,
                       rapidxml::xml_document<char>& document) const;
    static QString FormatColor(const QColor& color);
};
}
