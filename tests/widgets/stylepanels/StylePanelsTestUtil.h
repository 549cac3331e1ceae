#pragma once

// Helpers of the style pannel tests: native layers made in a temporary folder,
// the stored style texts read back with the sqlite3 tool, and offscreen
// renders probed at feature positions.

#include "KaTestSupport.h"
#include "KaFillSymbol.h"
#include "KaLabelSettingsContent.h"
#include "KaLayerDataProvider.h"
#include "KaLayerVectorLayer.h"
#include "KaLineSymbol.h"
#include "KaMapRendererJob.h"
#include "KaMapSettings.h"
#include "KaMarkerSymbol.h"
#include "KaSimpleFillSymbolLayer.h"
#include "KaSimpleLineSymbolLayer.h"
#include "KaSimpleMarkerSymbolLayer.h"
#include "KaSingleSymbolContent.h"
#include "KaSpatialReference.h"
#include "ProviderTestUtil.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QTest>

#include <memory>

namespace StyleTest
{
inline std::unique_ptr<KaSingleSymbolContent> markerContent(const QColor& color, double size = 12)
{
    KaMarkerSymbol symbol({new KaSimpleMarkerSymbolLayer(KaSimpleMarkerSymbolLayerBase::Circle, size, 0,
                                                         KaMapping::DEFAULT_SCALE_METHOD, color, color)});
    return std::make_unique<KaSingleSymbolContent>(&symbol);
}

inline std::unique_ptr<KaSingleSymbolContent> lineContent(const QColor& color, double width = 6)
{
    KaLineSymbol symbol({new KaSimpleLineSymbolLayer(color, width)});
    return std::make_unique<KaSingleSymbolContent>(&symbol);
}

inline std::unique_ptr<KaSingleSymbolContent> fillContent(const QColor& color, double outlineWidth = 1)
{
    KaFillSymbol symbol({new KaSimpleFillSymbolLayer(color, Qt::SolidPattern, color, outlineWidth)});
    return std::make_unique<KaSingleSymbolContent>(&symbol);
}

// A native layer file of the type (1 point, 2 line, 3 polygon, 7 mixed) with
// a text field "name", opened as a layer.
struct NativeLayer
{
    NativeLayer() = default;
    // In a folder of its own under folder (a small disk, say).
    explicit NativeLayer(const QString& folder)
        : dir(folder + QStringLiteral("/layerXXXXXX"))
    {
    }

    QTemporaryDir dir;
    std::unique_ptr<KaLayerVectorLayer> layer;
    KaLayerDataProvider* provider = nullptr;
    QString path;

    bool open(int type)
    {
        if (!LayerstoreTest::createLayer(
                dir.path(), type,
                LayerstoreTest::fields({LayerstoreTest::field(QStringLiteral("name"), KaFieldString)})))
            return false;
        path = LayerstoreTest::layerPath(dir.path());
        reopen();
        return provider != nullptr;
    }
    void reopen()
    {
        layer.reset();
        layer.reset(new KaLayerVectorLayer(path, QStringLiteral("layer")));
        provider = qobject_cast<KaLayerDataProvider*>(layer->dataProvider());
    }
    // A feature written straight into the file with its own symbol style (mixed layers).
    qint64 add(const QString& wkt, const QString& name, const KaSymbolContent* style = nullptr)
    {
        KaLayerSpatialiteDB* store = provider->GetSpatialiteDb();
        KaFeature f = ProviderTest::featureOf(store->featureDefn(), wkt, {{QStringLiteral("name"), name}});
        if (!store->addFeature(f))
            return -1;
        if (style)
            provider->addSymbolStyle(style, {f.FID()});
        return f.FID();
    }
    QString sql(const QString& statement) const { return LayerstoreTest::sqlite(path, statement); }
    // The file moved away while open, so that it refuses every write, and back.
    bool moveAway() const { return QFile::rename(path, path + QStringLiteral(".away")); }
    bool moveBack() const { return QFile::rename(path + QStringLiteral(".away"), path); }
    // The stored symbol text of a feature, with its style id.
    QString styleOf(qint64 fid) const
    {
        return sql(QStringLiteral("SELECT s.id || '|' || s.sld FROM feature f JOIN style s ON s.id = f.style_id "
                                  "WHERE f.fid = %1;")
                       .arg(fid));
    }
    QString labelOf(qint64 fid) const
    {
        return sql(QStringLiteral("SELECT l.id || '|' || l.json FROM feature f JOIN label l ON l.id = f.label_id "
                                  "WHERE f.fid = %1;")
                       .arg(fid));
    }
    QString styleValue(qint64 fid, const QString& jsonPath) const
    {
        return sql(QStringLiteral("SELECT json_extract(s.sld, '%2') FROM feature f JOIN style s ON s.id = f.style_id "
                                  "WHERE f.fid = %1;")
                       .arg(fid)
                       .arg(jsonPath));
    }
    QString labelValue(qint64 fid, const QString& jsonPath) const
    {
        return sql(QStringLiteral("SELECT json_extract(l.json, '%2') FROM feature f JOIN label l ON l.id = f.label_id "
                                  "WHERE f.fid = %1;")
                       .arg(fid)
                       .arg(jsonPath));
    }
    int rows(const QString& table) const { return sql(QStringLiteral("SELECT count(*) FROM %1;").arg(table)).toInt(); }
};

// Whether the texts are the one box telling that the action could not be
// written to a layer file moved away (NativeLayer::moveAway).
inline bool isMovedAwayBox(const QStringList& texts, const QString& action)
{
    return texts.size() == 1 && texts.at(0).startsWith(action + QStringLiteral(" could not be written to \""))
           && texts.at(0).endsWith(QStringLiteral("\": the file is no longer on disk."));
}

// The rows of a test of a refused step, column "step": the change itself
// (empty), its undo and its redo (the words their boxes begin with); column
// "tries": how often the undo or redo is refused before the file is back
// (each time one box, the step kept).
inline void refusedStepRows()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("tries");
    QTest::newRow("change") << QString() << 1;
    QTest::newRow("undo") << QStringLiteral("Undoing") << 1;
    QTest::newRow("redo") << QStringLiteral("Redoing") << 1;
    QTest::newRow("undo refused twice") << QStringLiteral("Undoing") << 2;
    QTest::newRow("redo refused twice") << QStringLiteral("Redoing") << 2;
}

inline void undoOrRedo(QUndoStack* stack, bool undoing)
{
    if (undoing)
        stack->undo();
    else
        stack->redo();
}

const KaRectangle kExtent(0, 0, 10, 10);

inline QImage render(KaLayer* layer, KaMapSettings* used, const QSize& size = QSize(200, 200),
                     const KaRectangle& extent = kExtent)
{
    KaMapSettings settings;
    std::unique_ptr<KaSpatialReference> srs(KaSpatialReference::fromEPSG(4326));
    settings.setDestinationSrs(srs.get());
    settings.setOutputSize(size);
    settings.setExtent(extent);
    settings.setBackgroundColor(Qt::white);
    settings.setLayers({layer});
    KaMapRendererJob job(settings);
    QSignalSpy finished(&job, &KaMapRendererJob::finished);
    job.start();
    if (!finished.wait(KaTest::patienceMs()))
        return QImage();
    *used = job.mapSettings();
    return job.renderedImage();
}

inline QColor probe(KaLayer* layer, double x, double y)
{
    KaMapSettings used;
    const QImage image = render(layer, &used);
    const QPointF p = used.mapToPixel().locationToScreen(KaPointXY(x, y));
    return image.isNull() ? QColor() : image.pixelColor(int(p.x()), int(p.y()));
}

inline bool near(const QColor& a, const QColor& b, int tolerance = 40)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

// Whether some pixel of the colour lies within the box (pixels) above and
// beside the point: where a marker anchored at its bottom edge is drawn.
inline bool drawnAbove(KaLayer* layer, double x, double y, const QColor& colour, int box = 40, int tolerance = 40)
{
    KaMapSettings used;
    const QImage image = render(layer, &used);
    const QPointF at = used.mapToPixel().locationToScreen(KaPointXY(x, y));
    for (int py = int(at.y()) - box; py <= int(at.y()); ++py)
        for (int px = int(at.x()) - box; px <= int(at.x()) + box; ++px)
            if (image.rect().contains(px, py) && near(image.pixelColor(px, py), colour, tolerance))
                return true;
    return false;
}
}
