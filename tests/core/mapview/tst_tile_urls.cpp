/*
 * Tests how KaTileUrlTemplate turns a template and a tile key into a URL. There are two ways to
 * the result: expandStepwise replaces placeholders one after another, while the expand method of a
 * template object can work from pieces split in advance. The table of cases pins down the text for
 * both, including the order of replacement where one value contains or completes another
 * placeholder. A randomised comparison then holds expand to the output of expandStepwise, which
 * serves as the reference.
 */
#include "KaTileUrlTemplate.h"
#include "KaTokenGenerator.h"

#include <QRandomGenerator>
#include <QTest>

namespace
{
// The lambda captures a copy of the text, so the function stays usable after the argument is gone.
KaTokenFunction fixedToken(const QString& text)
{
    return [text](const KaTileKey&) { return text; };
}
}

class TestTileUrls : public QObject
{
    Q_OBJECT
private slots:
    void expands_data()
    {
        QTest::addColumn<QString>("urlTemplate");
        QTest::addColumn<QStringList>("subDomains");
        QTest::addColumn<bool>("withToken");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("expected");
        const QStringList none;
        QTest::newRow("empty template") << "" << none << true << 3 << 5 << 1 << "";
        // A leading minus mirrors the index within the 2^level tiles of a side: at level 3, row 1
        // becomes 8 - 1 - 1 = 6.
        QTest::newRow("z x -y") << "http://h/{z}/{x}/{-y}.png" << none << false << 3 << 5 << 1 << "http://h/3/5/6.png";
        QTest::newRow("level col row") << "http://h/{level}/{col}/{row}" << none << false << 4 << 7 << 9
                                       << "http://h/4/7/9";
        QTest::newRow("row and -row") << "http://h/{row}/{-row}" << none << false << 2 << 0 << 0 << "http://h/0/3";
        QTest::newRow("-col and -x") << "http://h/{-col}/{-x}" << none << false << 2 << 1 << 0 << "http://h/2/2";
        QTest::newRow("-row at level 20") << "http://h/{-row}" << none << false << 20 << 0 << 0 << "http://h/1048575";
        QTest::newRow("every occurrence")
            << "http://h/{z}/{z}-{level}" << none << false << 6 << 0 << 0 << "http://h/6/6-6";
        QTest::newRow("level plus one") << "http://h/{level+1}" << none << false << 5 << 0 << 0 << "http://h/6";
        // Offsets are plain arithmetic without clamping to the grid, so column 1 minus 2 gives -1.
        // Blanks may surround the sign, but the next case shows that one beside a brace leaves the
        // text untouched.
        QTest::newRow("x minus two with blanks") << "http://h/{x - 2}" << none << false << 0 << 1 << 0 << "http://h/-1";
        QTest::newRow("blank after brace stays")
            << "http://h/{ x-2}/{x-2 }" << none << false << 0 << 1 << 0 << "http://h/{ x-2}/{x-2 }";
        // Only the first offset form of col is replaced, at each place where that same form
        // occurs: {col+1} becomes 5 twice and {col-1} stays.
        QTest::newRow("two offset forms of col")
            << "http://h/{col+1}/{col-1}/{col+1}" << none << false << 3 << 4 << 0 << "http://h/5/{col-1}/5";
        // col and x both stand for the column but count as separate names, so each gets its own
        // offset form: 5 - 1 = 4 and 5 + 10 = 15.
        QTest::newRow("offset forms of every name") << "http://h/{level+1}/{col-1}/{row+2}/{z-1}/{x+10}/{y-3}" << none
                                                    << false << 4 << 5 << 6 << "http://h/5/4/8/3/15/3";
        QTest::newRow("sign elsewhere, no offset form")
            << "http://my-host/{z}/{x}/{y}" << none << false << 1 << 0 << 1 << "http://my-host/1/0/1";
        QTest::newRow("empty sub-domain list keeps the placeholder")
            << "http://{subDomain}.h/{z}" << none << false << 1 << 0 << 0 << "http://{subDomain}.h/1";
        QTest::newRow("one sub-domain") << "http://{subDomain}.h/{subDomain}" << QStringList{"t1"} << false << 1 << 0
                                        << 0 << "http://t1.h/t1";
        // The token text is itself {z}. It survives because the token goes in after {z} has been
        // replaced; the other order would give 2?2.
        QTest::newRow("token last") << "http://h/{z}?{token}" << none << true << 2 << 0 << 0 << "http://h/2?{z}";
        QTest::newRow("no token function keeps the placeholder")
            << "http://h/{token}" << none << false << 2 << 0 << 0 << "http://h/{token}";
        QTest::newRow("capitals are no placeholder")
            << "http://h/{TOKEN}/{Z}" << none << true << 2 << 0 << 0 << "http://h/{TOKEN}/{Z}";
        QTest::newRow("unknown braces stay") << "http://h/{q}/{z}" << none << false << 2 << 0 << 0 << "http://h/{q}/2";
        // The empty sub-domain turns {{subDomain}z} into {z}, which then becomes 2. This works
        // only if sub-domains go in before the level.
        QTest::newRow("sub-domain forms a placeholder")
            << "http://h/{{subDomain}z}" << QStringList{QString()} << false << 2 << 0 << 0 << "http://h/2";
        // {level} is replaced before the offset form of x is looked for: {x+{level}} becomes
        // {x+3}, and column 1 gives 1 + 3 = 4.
        QTest::newRow("digits complete an offset form")
            << "http://h/{x+{level}}" << none << false << 3 << 1 << 0 << "http://h/4";
    }
    void expands()
    {
        QFETCH(QString, urlTemplate);
        QFETCH(QStringList, subDomains);
        QFETCH(bool, withToken);
        QFETCH(int, level);
        QFETCH(int, column);
        QFETCH(int, row);
        QFETCH(QString, expected);
        const KaTokenFunction token = withToken ? fixedToken(QStringLiteral("{z}")) : KaTokenFunction();
        // KaTileKey takes the row before the column, the reverse of the table above.
        const KaTileKey key(level, row, column);
        // Both ways are checked against the same text, so a case holds whichever way the template
        // object chooses for itself.
        QCOMPARE(KaTileUrlTemplate::expandStepwise(urlTemplate, subDomains, token, key), expected);
        QCOMPARE(KaTileUrlTemplate(urlTemplate, subDomains, token).expand(key), expected);
    }

    // A function returning empty text differs from no function at all: here {token} is replaced by
    // nothing, while a default-constructed KaTokenFunction leaves the placeholder in the URL.
    void emptyTokenFunctionRemovesThePlaceholder()
    {
        const KaTileUrlTemplate url(QStringLiteral("http://h/{z}?k={token}"), {},
                                    KaTokenGenerator::GetGenerateNullTokenFun());
        QCOMPARE(url.expand(KaTileKey(1, 0, 0)), QStringLiteral("http://h/1?k="));
    }

    void subDomainsArePickedPerTile()
    {
        const KaTileUrlTemplate url(QStringLiteral("https://{subDomain}.h/{z}/{subDomain}"),
                                    {"tiles1", "tiles2", "tiles3"}, {});
        QSet<QString> seen;
        // The key never changes, so the variety has to come from the pick and not from the tile.
        // With even picks, the chance of missing one of three names in 300 rounds is below 1e-50.
        for (int i = 0; i < 300; ++i) {
            const QString result = url.expand(KaTileKey(1, 0, 0));
            // The scheme takes 8 characters and each sub-domain 6, so this cuts out the pick. Both
            // placeholders in one URL must show the same one.
            const QString sub = result.mid(8, 6);
            QVERIFY2(result == QStringLiteral("https://%1.h/1/%1").arg(sub), qPrintable(result));
            seen.insert(sub);
        }
        QCOMPARE(seen.size(), 3);
    }

    // The templates of the default list split into pieces once; only offset
    // forms (and unsafe sub-domains) take the step-by-step path.
    void fastPathChoice_data()
    {
        QTest::addColumn<QString>("urlTemplate");
        QTest::addColumn<QStringList>("subDomains");
        QTest::addColumn<bool>("stepwise");
        QTest::newRow("cloud service") << "https://{subDomain}.cloud-tiles.example/base/v1/img/{level}/{col}/{row}"
                                          "?format=webp&{token}"
                                       << QStringList{"tiles1", "tiles2", "tiles3"} << false;
        QTest::newRow("mosaic service") << "https://m.example/getMap/{level}/{col}/{-row}?mk=a&tk=b&sign={token}"
                                        << QStringList{QString()} << false;
        QTest::newRow("offset form") << "http://h/{z}/{x}/{y+1}" << QStringList() << true;
        QTest::newRow("sub-domain with a sign") << "http://{subDomain}.h/{z}" << QStringList{"a-b"} << true;
        // A minus in the host or in front of a name is no offset, so this template still splits.
        // In the case before, the sign sits in the sub-domain, which could complete an offset form
        // once inserted.
        QTest::newRow("sign but no offset form") << "http://a-b.h/{z}/{-x}/{-y}" << QStringList() << false;
    }
    void fastPathChoice()
    {
        QFETCH(QString, urlTemplate);
        QFETCH(QStringList, subDomains);
        QFETCH(bool, stepwise);
        QCOMPARE(KaTileUrlTemplate(urlTemplate, subDomains, {}).usesStepwiseExpansion(), stepwise);
    }

    // Random templates made of placeholders, offset forms and literal text:
    // the split form always gives what the steps give.
    void splitFormAgreesWithTheSteps()
    {
        // Fragments such as "{", "{z", "x}" and "+" can join into placeholders across the borders
        // of pieces: "{" followed by "x}" reads as {x}.
        const QStringList pieces{"{z}",   "{x}",     "{y}",    "{-x}",      "{-y}",        "{level}", "{col}",
                                 "{row}", "{-col}",  "{-row}", "{token}",   "{subDomain}", "/",       "a-b",
                                 "{",     "}",       "{x+1}",  "{row - 3}", "+",           "-",       "{z",
                                 "x}",    "{TOKEN}", "?k=",    "{level}+"};
        // The fixed seed repeats the same sequence of draws, so a failure can be reproduced.
        QRandomGenerator random(20261212);
        const KaTokenFunction token = fixedToken(QStringLiteral("t{z}"));
        for (int i = 0; i < 20000; ++i) {
            QString text = QStringLiteral("http://");
            const int count = random.bounded(1, 8);
            for (int j = 0; j < count; ++j)
                text += pieces.at(random.bounded(pieces.size()));
            // At most one sub-domain is given, because with several the two expansions could pick
            // different ones and disagree for that reason alone.
            const QStringList subDomains = random.bounded(2) ? QStringList{"s"} : QStringList();
            // Mostly keys inside the grid; now and then one outside it.
            const int level = random.bounded(0, 23);
            // Nine times in ten the indexes stay below 2^level. Otherwise they run up to 4999,
            // which can leave the grid only up to level 12 with its 4096 tiles a side; from level
            // 13 (8192) on, such keys are still inside.
            const int size = random.bounded(10) ? (1 << level) : 5000;
            const KaTileKey key(level, random.bounded(0, size), random.bounded(0, size));
            const QString stepwise = KaTileUrlTemplate::expandStepwise(text, subDomains, token, key);
            QCOMPARE(KaTileUrlTemplate(text, subDomains, token).expand(key), stepwise);
        }
    }
};

QTEST_GUILESS_MAIN(TestTileUrls)
#include "tst_tile_urls.moc"
