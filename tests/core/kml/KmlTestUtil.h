/*
 * Turns KML text or a file into a ReadResult that tests can inspect, and WKT text into comparable
 * coordinate strings. readBytes writes a temporary file and goes through readFile, which runs the
 * reader and moves the raw pointers left in the context into owning ones. Features are then
 * gathered from the folder tree on demand.
 */
#pragma once
#include "KaFolder.h"
#include "KaKMLReader.h"
#include "KaMultiGeometryFeature.h"
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

// Reading helpers shared by the KML tests.
namespace KmlTest
{
inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // write returns -1 on error or a smaller count on a partial write, so both fail the
    // comparison.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// One finished read: owns the tree and the style sheet the context hands over.
struct ReadResult
{
    bool ok = false;
    // Still holds its raw pointers after the read; the objects they refer to belong to the smart
    // pointers below.
    KaKML::KaKMLReadContext context;
    std::unique_ptr<KaNode> root;
    std::unique_ptr<KaStyleContext::KaStyleSheetContent> styles;
    std::unique_ptr<KaKML::KaKMLSpatialIndex> index;

    KaFolder* rootFolder() const { return root ? root->AsFolder() : nullptr; }
    // Features in document order, their pending values applied to the read's definition.
    QList<KaMultiGeometryFeature*> features() const
    {
        QList<KaMultiGeometryFeature*> out;
        collect(rootFolder(), out);
        return out;
    }

private:
    void collect(KaFolder* folder, QList<KaMultiGeometryFeature*>& out) const
    {
        if (!folder)
            return;
        for (KaNode* child : folder->children()) {
            if (KaMultiGeometryFeature* feature = child->AsFeature()) {
                // Features that already have a definition are left alone, so their values are not
                // flushed here again.
                if (!feature->hasFeatureDefn()) {
                    feature->setFeatureDefn(context.featureDefn);
                    feature->Flush();
                }
                out << feature;
            } else {
                // A child that is neither feature nor folder gives a null folder, which ends the
                // recursion at once.
                collect(child->AsFolder(), out);
            }
        }
    }
};

inline std::unique_ptr<ReadResult> readFile(const QString& path, bool withIndex = false)
{
    auto result = std::make_unique<ReadResult>();
    // Must be set before Read, which takes its options from the context.
    result->context.buildSpatialIndex = withIndex;
    // Ownership is taken below even when the read fails, so a partly built tree is freed too. With
    // an empty folder stack root stays null and features() returns an empty list.
    result->ok = KaKML::KaKMLReader().Read(path, result->context);
    if (!result->context.folderStack.isEmpty())
        result->root.reset(result->context.folderStack.first());
    result->styles.reset(result->context.styleSheet);
    result->index.reset(result->context.spatialIndex);
    return result;
}

inline std::unique_ptr<ReadResult> readBytes(const QByteArray& bytes, bool withIndex = false)
{
    // The directory is deleted on return, after readFile has finished with the document.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc.kml"));
    writeFile(path, bytes);
    return readFile(path, withIndex);
}

// The body is inserted unescaped, so it must already be well-formed XML.
inline QByteArray kml(const QByteArray& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">" + body
           + "</kml>\n";
}

// The x,y pairs of a WKT text, rounded, in order.
inline QStringList xyPairs(const QString& wkt)
{
    QStringList pairs;
    // Text without a bracket, such as "POINT EMPTY", gives an empty list.
    const int open = wkt.indexOf(QLatin1Char('('));
    if (open < 0)
        return pairs;
    QString body = wkt.mid(open);
    // Brackets become separators: "POLYGON((1 2 3,4 5 6))" turns into ",,1 2 3,4 5 6,,", and
    // skipping empty parts leaves two tuples. Ring boundaries are lost.
    body.replace(QLatin1Char('('), QLatin1Char(',')).replace(QLatin1Char(')'), QLatin1Char(','));
    static const QRegularExpression number(QStringLiteral("-?[0-9]+(\\.[0-9]*)?([eE][-+]?[0-9]+)?"));
    for (const QString& tuple : body.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        QStringList numbers;
        auto it = number.globalMatch(tuple);
        while (it.hasNext())
            numbers << it.next().captured(0);
        // Only the first two numbers count, so "1 2 3" becomes "1.000000 2.000000" and the height
        // is dropped.
        if (numbers.size() >= 2)
            pairs
                << QStringLiteral("%1 %2").arg(numbers[0].toDouble(), 0, 'f', 6).arg(numbers[1].toDouble(), 0, 'f', 6);
    }
    return pairs;
}
}
