/*
 * Tests KaVersion as a value of three numbers: reading it from text, writing it back, ordering,
 * incrementing and setting parts. Two of the tests are table driven, with a _data slot supplying
 * the rows that the slot of the same name fetches. The ordering and round-trip tests build their
 * values with fromString(), so a fault in parsing shows up there too.
 */
#include "KaVersion.h"

#include <QTest>

// Lets a QVariant hold a KaVersion, which addColumn() and QFETCH need for the expected column.
Q_DECLARE_METATYPE(KaVersion)

class TestFrameVersion : public QObject
{
    Q_OBJECT
private slots:
    void fromString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<KaVersion>("expected");
        QTest::newRow("three parts") << "1.0.3" << KaVersion(1, 0, 3);
        QTest::newRow("store version") << "2.1.0" << KaVersion(2, 1, 0);
        QTest::newRow("extra part ignored") << "2.1.0.7" << KaVersion(2, 1, 0);
        QTest::newRow("letters") << "a.b.c" << KaVersion(0, 0, 0);
        // The empty part counts as 0 and keeps its place, so the 3 stays the patch number.
        QTest::newRow("empty part") << "1..3" << KaVersion(1, 0, 3);
        QTest::newRow("two parts") << "1.0" << KaVersion(1, 0, 0);
        QTest::newRow("empty") << "" << KaVersion(0, 0, 0);
        QTest::newRow("multi-digit") << "10.20.300" << KaVersion(10, 20, 300);
        // The third part is "3-beta", which is not a number as a whole, so it becomes 0 and not 3.
        QTest::newRow("suffix is not cut") << "1.2.3-beta" << KaVersion(1, 2, 0);
    }

    // Compares part by part, so a failure shows which number was read wrongly.
    void fromString()
    {
        QFETCH(QString, text);
        QFETCH(KaVersion, expected);
        const KaVersion read = KaVersion::fromString(text);
        QCOMPARE(read.major(), expected.major());
        QCOMPARE(read.minor(), expected.minor());
        QCOMPARE(read.patch(), expected.patch());
    }

    void toStringRoundTrips()
    {
        for (const char* text : {"1.0.3", "0.0.0", "5.3.0", "12.0.101"})
            QCOMPARE(KaVersion::fromString(QLatin1String(text)).toString(), QLatin1String(text));
        // A default-made version is all zeros.
        QCOMPARE(KaVersion().toString(), QStringLiteral("0.0.0"));
    }

    void order_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order"); // -1: a < b, 0: equal, 1: a > b
        QTest::newRow("patch") << "1.0.2"
                               << "1.0.3" << -1;
        QTest::newRow("patch reversed") << "1.0.3"
                                        << "1.0.2" << 1;
        QTest::newRow("equal") << "1.0.3"
                               << "1.0.3" << 0;
        QTest::newRow("minor") << "1.0.3"
                               << "1.1.3" << -1;
        // Compared as text, "1.10.0" would come before "1.9.0"; as numbers, 10 is greater than 9.
        QTest::newRow("numeric not textual") << "1.10.0"
                                             << "1.9.0" << 1;
        QTest::newRow("major beats the rest") << "2.0.0"
                                              << "1.99.99" << 1;
        QTest::newRow("minor beats patch") << "1.2.0"
                                           << "1.1.9" << 1;
    }

    // One expected sign checks four operators: for -1, < and != must be true, > and == false.
    void order()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        const KaVersion va = KaVersion::fromString(a);
        const KaVersion vb = KaVersion::fromString(b);
        QCOMPARE(va < vb, order < 0);
        QCOMPARE(va > vb, order > 0);
        QCOMPARE(va == vb, order == 0);
        QCOMPARE(va != vb, order != 0);
    }

    // Raising a part sets the lower ones to 0: from 1.2.3 the minor step gives 1.3.0 and the major
    // step 2.0.0. The value is reset between steps to keep them independent.
    void increments()
    {
        KaVersion v(1, 2, 3);
        v.incrementPatch();
        QCOMPARE(v.toString(), QStringLiteral("1.2.4"));
        v = KaVersion(1, 2, 3);
        v.incrementMinor();
        QCOMPARE(v.toString(), QStringLiteral("1.3.0"));
        v = KaVersion(1, 2, 3);
        v.incrementMajor();
        QCOMPARE(v.toString(), QStringLiteral("2.0.0"));
    }

    // Unlike the increments, a setter leaves the other parts alone. The changes build on each
    // other, from 1.2.3 to 7.8.9.
    void setters()
    {
        KaVersion v(1, 2, 3);
        v.setMajor(7);
        QCOMPARE(v.toString(), QStringLiteral("7.2.3"));
        v.setMinor(8);
        QCOMPARE(v.toString(), QStringLiteral("7.8.3"));
        v.setPatch(9);
        QCOMPARE(v.toString(), QStringLiteral("7.8.9"));
    }
};

QTEST_GUILESS_MAIN(TestFrameVersion)
#include "tst_frame_version.moc"
