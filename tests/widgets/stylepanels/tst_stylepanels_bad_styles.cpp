// Stored styles that cannot be drawn as they are: an SVG marker naming a file
// that is no SVG, an oversized SVG file, a raster marker naming a 20,000 x
// 20,000 picture, a raster marker of size 1e6, and a label family that is not
// installed. The pannels show and edit them with undo, keep the path and
// family, draw without crashing and stay small in memory.

#include "KaConfigIni.h"
#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaLabelingPannel.h"
#include "KaLayerDataMetadata.h"
#include "KaProviderRegister.h"
#include "KaRasterSymbolLayerContent.h"
#include "KaSvgSymbolLayerContent.h"
#include "KaSymbolPannel.h"
#include "KaColorToolButton.h"
#include "StylePanelControls.h"
#include "StylePanelsTestUtil.h"

#include <QAction>
#include <QFile>
#include <QFontComboBox>
#include <QUndoStack>
#include <QtEndian>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTest>

#include <sys/resource.h>

using namespace StyleTest;

namespace
{
// Bitwise CRC-32 with the reflected polynomial, as PNG chunks need it. Start value and final
// inversion belong to the algorithm, so empty data gives 0.
quint32 crc32Of(const QByteArray& data)
{
    quint32 crc = 0xffffffffu;
    for (char byte : data) {
        crc ^= quint8(byte);
        // One step per bit: 0u - (crc & 1u) is all ones when the low bit is set and zero
        // otherwise, so the polynomial is mixed in only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Builds one PNG chunk: big-endian length, four-letter type, data, big-endian CRC. The type must
// be a NUL-terminated string of exactly four letters. Empty data is fine and gives a length of 0,
// as for IEND.
QByteArray chunk(const char* type, const QByteArray& data)
{
    QByteArray out;
    // The length counts the data alone, while the CRC below covers type and data. Mixing the two
    // up makes the file unreadable.
    quint32 length = qToBigEndian(quint32(data.size()));
    out.append(reinterpret_cast<const char*>(&length), 4);
    const QByteArray body = QByteArray(type) + data;
    out.append(body);
    quint32 crc = qToBigEndian(crc32Of(body));
    out.append(reinterpret_cast<const char*>(&crc), 4);
    return out;
}

// A valid one-bit grey PNG of side x side pixels, all black: small on disk,
// gigabytes once decoded.
QByteArray hugePng(int side)
{
    QByteArray header;
    quint32 w = qToBigEndian(quint32(side)), h = qToBigEndian(quint32(side));
    header.append(reinterpret_cast<const char*>(&w), 4);
    header.append(reinterpret_cast<const char*>(&h), 4);
    // Bit depth 1, then 0 for grey, and 0 for compression, filter and interlace. With the two
    // sizes above this makes the 13 bytes an IHDR must have.
    header.append(char(1)).append(char(0)).append(char(0)).append(char(0)).append(char(0));
    // Each row is one filter byte plus the pixels packed eight to a byte. For side 20000 that is 1
    // + 2500 = 2501 bytes a row, about 50 MB in all, which zeros compress to very little. A 32-bit
    // decode would take 20000 x 20000 x 4 = 1.6 GB.
    const QByteArray raw(qsizetype(side) * (1 + (side + 7) / 8), '\0');
    // qCompress prefixes the zlib stream with its length.
    const QByteArray zlib = qCompress(raw, 9).mid(4);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", zlib)
           + chunk("IEND", QByteArray());
}

// Highest resident size of the process so far, in MB, as Linux gives ru_maxrss in kilobytes. The
// value does not fall when memory is freed, so a test takes it before and after and looks at the
// growth.
long peakMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// One-layer symbol whose only layer is an SVG marker. The path is set unchecked, so it may be
// empty or name a file that is no SVG. The layer is handed to the content as a raw pointer and not
// deleted here.
std::unique_ptr<KaSingleSymbolContent> svgContent(const QString& path)
{
    auto content = std::make_unique<KaSingleSymbolContent>(KaMapping::SymbolType(0));
    auto* svg = new KaSvgSymbolLayerContent();
    svg->setPath(path);
    svg->setSize(32);
    content->appendSymbolLayer(svg);
    return content;
}

// Raster counterpart of svgContent; the size is a parameter because one test needs it far out of
// range.
std::unique_ptr<KaSingleSymbolContent> rasterContent(const QString& path, double size)
{
    auto content = std::make_unique<KaSingleSymbolContent>(KaMapping::SymbolType(0));
    auto* raster = new KaRasterSymbolLayerContent();
    raster->setPath(path);
    raster->setSize(size);
    content->appendSymbolLayer(raster);
    return content;
}

// The undo stack is shared by the whole process, so commands of one test are still on it in the
// next unless they are cleared. The exact count checked in the marker test relies on an empty
// stack at that point.
QUndoStack* stack()
{
    return KaCoreModule::undoStackInstance();
}
}

// Each test writes its damaged data into a fresh layer, reopens it, then renders it or edits it
// through a pannel and compares what is stored with what was there before. Memory is judged by the
// growth of the process peak, so large test data has to be built before the first reading.
class tst_stylepanels_bad_styles : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests. The program directory is reset first because the config path is
    // derived from GetConfigDir, and that path is set before KaCore starts up.
    void initTestCase()
    {
        KaTest::resetProgramDir();
        KaConfigIni::setConfigPath(QDir(KaCoreModule::GetConfigDir()).filePath(QStringLiteral("config.ini")));
        KaCore::initialize();
        KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
    }

    void markersThatCannotBeDrawnAreEditedAndKept()
    {
        NativeLayer m;
        QVERIFY(m.open(7));
        const QString notSvg = m.dir.filePath(QStringLiteral("notes.svg"));
        QFile text(notSvg);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("this is no drawing\n");
        text.close();
        const QString bigSvg = m.dir.filePath(QStringLiteral("big.svg"));
        QFile big(bigSvg);
        QVERIFY(big.open(QIODevice::WriteOnly));
        // A well-formed drawing of one small rectangle; the 6 MB come from a comment, so only the
        // file size is unusual, not the shape.
        big.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\"><!--");
        big.write(QByteArray(6 * 1024 * 1024, 'x'));
        big.write("--><rect width=\"32\" height=\"32\" fill=\"#ff0000\"/></svg>");
        big.close();
        const QString hugePicture = m.dir.filePath(QStringLiteral("huge.png"));
        QFile png(hugePicture);
        QVERIFY(png.open(QIODevice::WriteOnly));
        png.write(hugePng(20000));
        png.close();
        const QString smallPicture = m.dir.filePath(QStringLiteral("small.png"));
        QImage(4, 4, QImage::Format_ARGB32).save(smallPicture);

        // The temporary content lives until the end of the statement, so its pointer is good only
        // during the add call. The same holds for the three calls below.
        const qint64 a = m.add(QStringLiteral("POINT (2 2)"), "a", svgContent(notSvg).get());
        const qint64 b = m.add(QStringLiteral("POINT (5 5)"), "b", svgContent(bigSvg).get());
        const qint64 c = m.add(QStringLiteral("POINT (8 2)"), "c", rasterContent(hugePicture, 32).get());
        const qint64 d = m.add(QStringLiteral("POINT (8 8)"), "d", rasterContent(smallPicture, 1e6).get());
        m.reopen();
        // Read after the files are written: the 50 MB of raw rows built by hugePng are already
        // part of this peak and do not count as growth from drawing.
        const long before = peakMb();
        KaMapSettings used;
        QVERIFY(!render(m.layer.get(), &used).isNull());

        KaSymbolPannel pannel(KaWkbTypes::GeometryType(0));
        pannel.show();
        pannel.setSelectFeature({{m.layer.get(), {a, b, c, d}}});
        QCOMPARE(pannel.mixedLayerSelection().value(m.layer.get()).size(), 4);
        // Taken before the edit, so undo can be compared with the text as it was stored.
        const QString stored[] = {m.styleOf(a), m.styleOf(b), m.styleOf(c), m.styleOf(d)};
        // One colour change on four selected features must give a single command, so the one undo
        // below takes all four back.
        SymbolControls(pannel).colorButton->setSelectColor(QColor(0, 0, 255));
        QCOMPARE(stack()->count(), 1);
        // The colour edit rewrites the styles, so this is where a path that could not be loaded
        // would get lost.
        QCOMPARE(m.styleValue(a, QStringLiteral("$.paint[0].\"svg-marker-path\"")), notSvg);
        QCOMPARE(m.styleValue(b, QStringLiteral("$.paint[0].\"svg-marker-path\"")), bigSvg);
        QCOMPARE(m.styleValue(c, QStringLiteral("$.paint[0].\"picture-marker-path\"")), hugePicture);
        QCOMPARE(m.styleValue(d, QStringLiteral("$.paint[0].\"picture-marker-path\"")), smallPicture);
        QVERIFY(!render(m.layer.get(), &used).isNull());
        stack()->undo();
        QCOMPARE(m.styleOf(a), stored[0]);
        QCOMPARE(m.styleOf(b), stored[1]);
        QCOMPARE(m.styleOf(c), stored[2]);
        // A size outside 0 to 128 reads as 128 (with the style module's log
        // line), so that is what comes back; the path is kept.
        QCOMPARE(m.styleValue(d, QStringLiteral("$.paint[0].\"picture-marker-path\"")), smallPicture);
        QCOMPARE(m.styleValue(d, QStringLiteral("$.paint[0].\"picture-marker-size\"")), QStringLiteral("128"));
        // The fourth style is checked by path and size instead of by its full text, because undo
        // brings back 128 and not the 1e6 it was made with.
        Q_UNUSED(stored[3]);
        QVERIFY(!render(m.layer.get(), &used).isNull());
        // Neither the picture nor the drawing was ever held whole.
        QVERIFY2(peakMb() - before < 150, qPrintable(QString::number(peakMb() - before)));
    }

    // A family this system lacks is shown as the family the labels are drawn in,
    // and stays stored as it is.
    void absentFamilyIsShownAsUsedAndKept_data()
    {
        // Both families must be missing on the machine that runs the test; the test checks this
        // first and fails if one is installed.
        QTest::addColumn<QString>("family");
        QTest::newRow("preset's family") << QStringLiteral("Arial");
        QTest::newRow("default label family") << QString::fromUtf8("等线");
    }
    void absentFamilyIsShownAsUsedAndKept()
    {
        QFETCH(QString, family);
        QVERIFY(!QFontDatabase().families().contains(family, Qt::CaseInsensitive));
        // QFontInfo names the font that was really matched, whereas QFont::family() would only
        // repeat the requested name.
        const QString used = QFontInfo(QFont(family)).family();
        QVERIFY(!used.isEmpty() && used != family);
        NativeLayer m;
        QVERIFY(m.open(7));
        const qint64 p = m.add(QStringLiteral("POINT (2 2)"), "a", svgContent(QString()).get());
        KaLabelSettingsContent label;
        label.setFamily(family);
        label.setPixelSize(12);
        m.provider->addLabelStyle(label, {p});
        m.reopen();
        KaLabelingPannel pannel;
        pannel.setSelectFeature({{m.layer.get(), {p}}}, KaSelectFeaturePannel::MixedLayer_Point);
        const LabelingControls c(pannel);
        QCOMPARE(c.familyBox->currentText(), used);
        const QString before = m.labelOf(p);
        // Underline has nothing to do with the family. If the pannel wrote back all it shows, the
        // substitute family would now replace the stored one.
        c.underlineAction->trigger();
        QCOMPARE(m.labelValue(p, QStringLiteral("$.paint.\"text-font\".family")), family);
        QCOMPARE(m.labelValue(p, QStringLiteral("$.paint.\"text-font\".underline")), QStringLiteral("1"));
        QCOMPARE(c.familyBox->currentText(), used);
        stack()->undo();
        QCOMPARE(m.labelOf(p), before);
    }

    // Label numbers of a damaged or hand-edited file: drawing stays quick and
    // small (the text engine caps what it rasterises), nothing is rewritten.
    void damagedLabelNumbersDrawSmall_data()
    {
        // Columns from and to are pieces of the stored label JSON: the test swaps one for the
        // other directly in the database, past the setters. They must match the stored text to the
        // character, including the space after the colon.
        QTest::addColumn<QString>("wkt");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        const QString point = QStringLiteral("POINT (5 5)");
        const QString line = QStringLiteral("LINESTRING (1 5,5 6,9 5)");
        const QString size = QStringLiteral("\"size\": 12");
        QTest::newRow("size 1e9") << point << size << "\"size\": 1e9";
        // Beyond a double: the parser refuses the text, the label is not read.
        QTest::newRow("size 1e999") << point << size << "\"size\": 1e999";
        QTest::newRow("size -5") << point << size << "\"size\": -5";
        // Here the replacement only changes the placement. The size of 1e9 is set through the
        // label content in the test, which picks this row by its tag, so the tag must stay the
        // same in both places.
        QTest::newRow("curved size 1e9") << line << "\"OverPoint\""
                                         << "\"Curved\"";
        // The line break is part of the pattern: it matches a size of exactly 1 at the end of a
        // line and leaves "size": 12 of the font alone.
        QTest::newRow("buffer 1e9") << point << "\"size\": 1\n"
                                    << "\"size\": 1e9\n";
        QTest::newRow("distance -1e300") << point << "\"text-distance\": 0"
                                         << "\"text-distance\": -1e300";
    }

    void damagedLabelNumbersDrawSmall()
    {
        QFETCH(QString, wkt);
        QFETCH(QString, from);
        QFETCH(QString, to);
        NativeLayer m;
        QVERIFY(m.open(7));
        // Twenty wide letters make the label long, so an oversized font would need a very large
        // area. Lines get no symbol, as the helper only makes a point marker.
        const qint64 p = m.add(wkt, QStringLiteral("WWWWWWWWWWWWWWWWWWWW"),
                               wkt.startsWith("POINT") ? svgContent(QString()).get() : nullptr);
        KaLabelSettingsContent label;
        label.setFamily(QStringLiteral("DejaVu Sans"));
        label.setPixelSize(QTest::currentDataTag() == QByteArray("curved size 1e9") ? 1e9 : 12);
        label.setColor(Qt::black);
        label.setBufferColor(Qt::white);
        m.provider->addLabelStyle(label, {p});
        m.provider->setIsLabelVisible(true);
        m.sql(QStringLiteral("UPDATE properties_schema SET lable_filed = 'name';"));
        // The pieces are put straight into the SQL text, which works because none of them holds a
        // single quote.
        m.sql(QStringLiteral("UPDATE label SET json = replace(json, '%1', '%2');").arg(from, to));
        const QString stored = m.sql(QStringLiteral("SELECT json FROM label;"));
        // Guards against a replacement that found nothing, after which the test would pass on an
        // undamaged label.
        QVERIFY2(stored.contains(to), qPrintable(stored));
        m.reopen();
        const long before = peakMb();
        KaMapSettings used;
        QVERIFY(!render(m.layer.get(), &used).isNull());
        QVERIFY2(peakMb() - before < 100, qPrintable(QString::number(peakMb() - before)));
        // Compares the whole label table, so drawing must not have clamped or normalised the
        // number in the file.
        QCOMPARE(m.sql(QStringLiteral("SELECT json FROM label;")), stored);
    }
};

// The class is declared in a .cpp file, so the moc output has to be included below it.
QTEST_MAIN(tst_stylepanels_bad_styles)
#include "tst_stylepanels_bad_styles.moc"
