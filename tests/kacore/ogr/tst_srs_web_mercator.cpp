#include "KaCoordinateTransformation.h"
#include "KaCore.h"
#include "KaSpatialReference.h"

#include <QRandomGenerator>
#include <QTest>

#include <ogr_spatialref.h>

#include <cmath>
#include <memory>
#include <vector>

// Our transformation against GDAL's own over PROJ, point by point.
class TestSrsWebMercator : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { KaCore::initialize(); }

    // Degrees to web Mercator, worked out without PROJ's pipeline, give
    // PROJ's own results to the bit (a marker lands on the same pixel), and
    // points beyond the range it takes are left to PROJ.
    void degreesToWebMercatorAsProj()
    {
        std::vector<double> lon{0.0, -0.0, 180.0, -180.0, 179.99999999, 1e-300, -1e-12, 116.391, 45.0, 90.0};
        std::vector<double> lat{0.0,    -0.0,   89.0, -89.0, 85.0511287798066, -85.0511287798066,
                                1e-300, 39.907, 45.0, 60.0};
        QRandomGenerator random(5);
        for (int i = 0; i < 200000; ++i) {
            lon.push_back(random.bounded(360.0) - 180.0);
            lat.push_back(random.bounded(178.0) - 89.0);
        }
        // Beyond: longitudes PROJ wraps, latitudes near and past the poles.
        lon.insert(lon.end(), {190.0, -540.0, 10.0, 10.0, 10.0});
        lat.insert(lat.end(), {10.0, 10.0, 89.5, -90.0, 95.0});
        std::unique_ptr<KaSpatialReference> wgs84(KaSpatialReference::fromEPSG(4326));
        std::unique_ptr<KaSpatialReference> mercator(KaSpatialReference::fromEPSG(3857));
        std::unique_ptr<KaCoordinateTransformation> ct(KaCoordinateTransformation::create(wgs84.get(), mercator.get()));
        QVERIFY(ct);
        OGRSpatialReference from;
        OGRSpatialReference to;
        QCOMPARE(from.importFromEPSG(4326), OGRERR_NONE);
        QCOMPARE(to.importFromEPSG(3857), OGRERR_NONE);
        from.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        to.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        std::unique_ptr<OGRCoordinateTransformation> proj(OGRCreateCoordinateTransformation(&from, &to));
        QVERIFY(proj);
        // In batches as a draw hands them over, and one by one; a batch
        // with a point beyond the range goes to PROJ whole.
        for (int size : {1024, 1}) {
            for (size_t start = 0; start < lon.size(); start += size_t(size)) {
                const int count = int(std::min(lon.size() - start, size_t(size)));
                std::vector<double> x(lon.begin() + long(start), lon.begin() + long(start) + count);
                std::vector<double> y(lat.begin() + long(start), lat.begin() + long(start) + count);
                std::vector<double> px = x;
                std::vector<double> py = y;
                std::vector<int> errors(size_t(count), 0);
                const bool projOk =
                    proj->TransformWithErrorCodes(size_t(count), px.data(), py.data(), nullptr, nullptr, errors.data());
                bool allOk = projOk;
                for (int k = 0; k < count; ++k)
                    allOk =
                        allOk && errors[size_t(k)] == 0 && std::isfinite(px[size_t(k)]) && std::isfinite(py[size_t(k)]);
                QCOMPARE(ct->transformInPlace(x.data(), y.data(), nullptr, count), allOk);
                for (int k = 0; k < count; ++k) {
                    if (!std::isfinite(px[size_t(k)]) || !std::isfinite(py[size_t(k)]))
                        continue;
                    // Equal as numbers (a zero's sign aside, to the bit).
                    QVERIFY2(x[size_t(k)] == px[size_t(k)] && y[size_t(k)] == py[size_t(k)],
                             qPrintable(QStringLiteral("(%1, %2): (%3, %4), PROJ (%5, %6)")
                                            .arg(lon[start + size_t(k)], 0, 'g', 17)
                                            .arg(lat[start + size_t(k)], 0, 'g', 17)
                                            .arg(x[size_t(k)], 0, 'g', 17)
                                            .arg(y[size_t(k)], 0, 'g', 17)
                                            .arg(px[size_t(k)], 0, 'g', 17)
                                            .arg(py[size_t(k)], 0, 'g', 17)));
                }
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestSrsWebMercator)
#include "tst_srs_web_mercator.moc"
