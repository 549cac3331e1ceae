// A generated KML file of placemarks (points, lines and polygons in turn,
// five schema fields, three shared styles) read into memory by our provider
// and, in the same run, by ogr2ogr -f Memory with each of GDAL's two KML
// drivers. Every read runs in a child process, interleaved, 5 rounds; the
// medians of the wall times and of the children's peak memory are printed
// with their ratios. Then a rectangle request returning about 1 % of the
// features through the R-tree against a full scan of the same provider.
//
//   bench_kml_read [placemarks] [folder]
//   bench_kml_read --read <file>      (the child that reads with our provider)

#include "KaFeatureIterator.h"
#include "KaFeatureRequest.h"
#include "KaGeometry.h"
#include "KaKMLDataProvider.h"
#include "KaMultiGeometryFeature.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
// Sorts its own copy and takes the middle, index 2 of 5 rounds. The vector must hold at least one
// value.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Gathers the text in a buffer that is written out each time it passes 1 MiB, so memory use does
// not grow with count. The content depends on count alone, so equal counts give equal files.
bool writeDocument(const QString& path, int count)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray out;
    out.reserve(1 << 20);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml "
           "xmlns=\"http://www.opengis.net/kml/2.2\"><Document><name>bench</name>\n"
           "<Style "
           "id=\"s0\"><LineStyle><color>ff0000ff</color><width>2</width></LineStyle><PolyStyle><color>7f00ff00</"
           "color></PolyStyle></Style>\n"
           "<Style "
           "id=\"s1\"><IconStyle><scale>1.2</scale><Icon><href>http://127.0.0.1/icon.png</href></Icon></IconStyle></"
           "Style>\n"
           "<Style "
           "id=\"s2\"><LineStyle><color>ffff0000</color><width>3</width></LineStyle><PolyStyle><color>7fff0000</"
           "color></PolyStyle></Style>\n"
           "<Schema name=\"attrs\" id=\"attrs\"><SimpleField name=\"kind\" type=\"string\"/><SimpleField name=\"rank\" "
           "type=\"int\"/>"
           "<SimpleField name=\"height\" type=\"double\"/><SimpleField name=\"note\" type=\"string\"/><SimpleField "
           "name=\"code\" type=\"int\"/></Schema>\n";
    for (int i = 0; i < count; ++i) {
        // A row holds 1,000 placemarks, from -170 to -170 + 999 * 0.34 = 169.66 degrees, which
        // leaves room for the 0.1 degree added to lines and polygons.
        const double x = -170.0 + (i % 1000) * 0.34;
        // Integer division gives the row. For 100,000 placemarks there are 100 rows spaced 160 /
        // 101 = 1.58 degrees, the last near 76.8. The + 1 keeps the divisor above zero for fewer
        // than 1,000 placemarks and the last row below 80.
        const double y = -80.0 + (i / 1000) * (160.0 / (count / 1000 + 1));
        // The style number and the geometry type both follow i % 3, so points use s0, lines s1 and
        // polygons s2. The SimpleData names must match the Schema fields written above.
        out += "<Placemark><name>placemark " + QByteArray::number(i) + "</name><description>number "
               + QByteArray::number(i) + "</description><styleUrl>#s" + QByteArray::number(i % 3)
               + "</styleUrl><ExtendedData><SchemaData schemaUrl=\"#attrs\">"
                 "<SimpleData name=\"kind\">kind"
               + QByteArray::number(i % 17) + "</SimpleData><SimpleData name=\"rank\">" + QByteArray::number(i % 1000)
               + "</SimpleData><SimpleData name=\"height\">" + QByteArray::number(i * 0.25, 'f', 2)
               + "</SimpleData><SimpleData name=\"note\">note for " + QByteArray::number(i)
               + "</SimpleData><SimpleData name=\"code\">" + QByteArray::number(i * 7)
               + "</SimpleData></SchemaData></ExtendedData>";
        const QByteArray x0 = QByteArray::number(x, 'f', 6), y0 = QByteArray::number(y, 'f', 6);
        const QByteArray x1 = QByteArray::number(x + 0.1, 'f', 6), y1 = QByteArray::number(y + 0.1, 'f', 6);
        switch (i % 3) {
        case 0:
            out += "<Point><coordinates>" + x0 + "," + y0 + "</coordinates></Point>";
            break;
        case 1:
            out += "<LineString><coordinates>" + x0 + "," + y0 + " " + x1 + "," + y0 + " " + x1 + "," + y1
                   + "</coordinates></LineString>";
            break;
        default:
            // The ring ends on the corner it began with, since KML wants a closed LinearRing: four
            // corners, five positions.
            out += "<Polygon><outerBoundaryIs><LinearRing><coordinates>" + x0 + "," + y0 + " " + x1 + "," + y0 + " "
                   + x1 + "," + y1 + " " + x0 + "," + y1 + " " + x0 + "," + y0
                   + "</coordinates></LinearRing></outerBoundaryIs></Polygon>";
        }
        out += "</Placemark>\n";
        if (out.size() > (1 << 20)) {
            file.write(out);
            out.clear();
        }
    }
    out += "</Document></kml>\n";
    // Writes what is left since the last flush, together with the closing tags.
    file.write(out);
    return true;
}

// Keeps the first three fields of the line, the 1, 5 and 15 minute averages. The result is empty
// where the file cannot be opened.
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2)
                                          : QString();
}

// The negative defaults mark a failed run; main tests seconds < 0 before it uses any figure.
struct Run
{
    double seconds = -1;
    double peakMb = -1;
};

// Runs a program to its end; wall time and the child's peak resident memory.
Run runChild(const QByteArray& program, const QList<QByteArray>& arguments)
{
    // The array holds pointers into the caller's byte arrays, which stay alive until the child has
    // been waited for. exec wants non-const pointers and a closing null.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.constData()));
    for (const QByteArray& argument : arguments)
        argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);
    QElapsedTimer timer;
    // Started before fork, so the time covers process start, the read and the exit alike for all
    // three programs.
    timer.start();
    const pid_t pid = fork();
    if (pid == 0) {
        // Quiet children: only the timings of this program are printed.
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        // Searches PATH, which is how plain "ogr2ogr" is found. It returns only on failure.
        execvp(argv[0], argv.data());
        // _exit leaves without running the exit handlers or flushing the stdio buffers copied from
        // the parent. The status 127 makes the parent treat the run as failed.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child. getrusage with RUSAGE_CHILDREN would give the
    // largest peak of all children so far, which would mix the programs.
    wait4(pid, &status, 0, &usage);
    Run run;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        run.seconds = timer.nsecsElapsed() / 1e9;
        // Linux gives ru_maxrss in KiB, so 51200 becomes 50 MB.
        run.peakMb = usage.ru_maxrss / 1024.0;
    }
    return run;
}

// The result becomes the child's exit status: 0 for a full read, 1 for a provider that is not
// valid, 2 when the number of features read differs from featureCount or is zero. Anything but 0
// makes runChild return the failed Run.
int readWithProvider(const QString& path)
{
    KaKMLDataProvider provider(path);
    if (!provider.isValid())
        return 1;
    // Touch every feature once so nothing is left to be done lazily.
    qint64 count = 0;
    KaFeatureIterator it = provider.features();
    KaMultiGeometryFeature feature;
    while (it.next(feature))
        ++count;
    return count == provider.featureCount() && count > 0 ? 0 : 2;
}

// Times one call of work and stores its result in hits, so a repeated call leaves only the latest
// count there.
double seconds(const std::function<int()>& work, int& hits)
{
    QElapsedTimer timer;
    timer.start();
    hits = work();
    return timer.nsecsElapsed() / 1e9;
}
}

int main(int argc, char** argv)
{
    // The child's path through main. It returns before any document is made or any further child
    // is started, so the parent's call of its own program cannot recurse.
    if (argc == 3 && QByteArray(argv[1]) == "--read") {
        QCoreApplication app(argc, argv);
        return readWithProvider(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    // Children inherit the environment, so this silences debug messages in our reader too.
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    // Text that is no number becomes 0. That gives a document without placemarks, which
    // readWithProvider rejects.
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    // This folder vanishes when main returns. A folder named on the command line keeps the file
    // for later runs.
    QTemporaryDir temporary;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temporary.path();
    const QString path = QDir(folder).filePath(QStringLiteral("bench_%1.kml").arg(count));
    QTextStream out(stdout);
    // An existing file of the same count is used as it is. After a change to writeDocument, a kept
    // file has to be deleted by hand for the change to show.
    if (!QFile::exists(path) && !writeDocument(path, count)) {
        out << "cannot write " << path << Qt::endl;
        return 1;
    }
    out << path << ": " << count << " placemarks, " << QFile(path).size() / (1024 * 1024) << " MB; load "
        << loadAverage() << Qt::endl;

    // Our reader is this same program started with --read, so it pays for a process start just as
    // ogr2ogr does.
    const QByteArray self = QCoreApplication::applicationFilePath().toLocal8Bit();
    const QByteArray file = path.toLocal8Bit();
    const QByteArray memoryOut = "/vsimem/out";
    // GDAL_SKIP names the driver to leave out, so skipping LIBKML makes the KML driver read the
    // file, and the next list does the reverse. ogr2ogr takes the destination before the source.
    const QList<QByteArray> kmlDriver{"-f", "Memory", "--config", "GDAL_SKIP", "LIBKML", memoryOut, file};
    const QList<QByteArray> libkmlDriver{"-f", "Memory", "--config", "GDAL_SKIP", "KML", memoryOut, file};
    std::vector<double> ours, kml, libkml, oursMb, kmlMb, libkmlMb;
    for (int round = 0; round < 5; ++round) {
        const Run a = runChild(self, {"--read", file});
        const Run b = runChild("ogr2ogr", kmlDriver);
        const Run c = runChild("ogr2ogr", libkmlDriver);
        // One failed read ends the benchmark, because a round counts only when all three programs
        // have a time.
        if (a.seconds < 0 || b.seconds < 0 || c.seconds < 0) {
            out << "a read failed (ours " << a.seconds << ", KML " << b.seconds << ", LIBKML " << c.seconds << ")"
                << Qt::endl;
            return 1;
        }
        ours.push_back(a.seconds);
        kml.push_back(b.seconds);
        libkml.push_back(c.seconds);
        oursMb.push_back(a.peakMb);
        kmlMb.push_back(b.peakMb);
        libkmlMb.push_back(c.peakMb);
        out << "round " << round + 1 << ": ours " << a.seconds << " s " << a.peakMb << " MB, KML " << b.seconds << " s "
            << b.peakMb << " MB, LIBKML " << c.seconds << " s " << c.peakMb << " MB" << Qt::endl;
    }
    // Our time is held against the better GDAL driver: with medians of 0.9 s and 1.2 s the divisor
    // is 0.9.
    const double faster = std::min(median(kml), median(libkml));
    out << QStringLiteral(
               "read, median of 5: ours %1 s, GDAL KML %2 s, GDAL LIBKML %3 s; ours / faster GDAL = %4 (goal <= 1)")
               .arg(median(ours), 0, 'f', 3)
               .arg(median(kml), 0, 'f', 3)
               .arg(median(libkml), 0, 'f', 3)
               .arg(median(ours) / faster, 0, 'f', 2)
        << Qt::endl;
    // The memory goal is measured against the KML driver alone; the LIBKML figure is printed for
    // information.
    out << QStringLiteral(
               "peak memory, median of 5: ours %1 MB, GDAL KML %2 MB, GDAL LIBKML %3 MB; ours / KML = %4 (goal <= 1)")
               .arg(median(oursMb), 0, 'f', 0)
               .arg(median(kmlMb), 0, 'f', 0)
               .arg(median(libkmlMb), 0, 'f', 0)
               .arg(median(oursMb) / median(kmlMb), 0, 'f', 2)
        << Qt::endl;
    out << "load (1, 5, 15 min): " << loadAverage() << Qt::endl;

    // Rectangle requests: about 1 % of the features, through the R-tree,
    // against a full scan of the same provider testing each feature's box.
    KaKMLDataProvider provider(path);
    const KaRectangle extent = provider.extent();
    const double side = 0.1;
    // Covers 45 % to 55 % of the width and the lowest 10 % of the height, so 0.1 * 0.1 = 1 % of
    // the area. The upper edge is yMin plus a tenth of the height: for -80 to 77 it is 7.7 - 72 =
    // -64.3.
    const KaRectangle rect(extent.xMin() + (extent.xMax() - extent.xMin()) * 0.45, extent.yMin(),
                           extent.xMin() + (extent.xMax() - extent.xMin()) * (0.45 + side),
                           extent.yMax() * side + extent.yMin() * (1 - side));
    std::vector<double> indexed, scanned;
    int indexedHits = 0, scannedHits = 0;
    // Both ways use one provider that is already open, so opening the file is in neither time.
    for (int round = 0; round < 5; ++round) {
        indexed.push_back(seconds(
            [&] {
                int hits = 0;
                KaFeatureIterator it = provider.features(KaFeatureRequest(rect));
                KaMultiGeometryFeature feature;
                while (it.next(feature))
                    ++hits;
                return hits;
            },
            indexedHits));
        scanned.push_back(seconds(
            [&] {
                int hits = 0;
                KaFeatureIterator it = provider.features();
                KaMultiGeometryFeature feature;
                while (it.next(feature)) {
                    const KaRectangle box = feature.geometry()->envelope();
                    // Negates "lies wholly to one side", so boxes that only touch the rectangle's
                    // edge count as hits. The final comparison relies on the index request
                    // treating edges the same way.
                    if (!(box.xMin() > rect.xMax() || rect.xMin() > box.xMax() || box.yMin() > rect.yMax()
                          || rect.yMin() > box.yMax()))
                        ++hits;
                }
                return hits;
            },
            scannedHits));
    }
    out << QStringLiteral("rectangle (%1 of %2 features, %3 %): R-tree %4 ms, full scan %5 ms, ratio %6")
               .arg(indexedHits)
               .arg(provider.featureCount())
               .arg(100.0 * indexedHits / provider.featureCount(), 0, 'f', 2)
               .arg(median(indexed) * 1000, 0, 'f', 2)
               .arg(median(scanned) * 1000, 0, 'f', 2)
               .arg(median(indexed) / median(scanned), 0, 'f', 4)
        << Qt::endl;
    // A fast index that gives another number of features is worthless, so a difference fails the
    // run. The counts compared are those of the last round.
    if (indexedHits != scannedHits) {
        out << "the R-tree gave " << indexedHits << " features, the scan " << scannedHits << Qt::endl;
        return 1;
    }
    // Success means that the reads ran and the counts agreed. The goals are only printed and do
    // not change the exit status.
    return 0;
}
