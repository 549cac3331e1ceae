/*
 * Sets, clears and toggles the show flags of features and folders, then checks the stored words
 * and the check states derived from them. A feature's flags are one integer, and kVisible is the
 * bit that decides the check states. A folder's state comes from what lies below it, and the id -1
 * stands for the whole layer. In a mixed layer (type 7) flags belong to each row; in a
 * single-geometry layer (type 1) a change through one id reaches the others. Several tests read a
 * feature before changing its flags, so that a stale cached copy would show up.
 */
#include "LayerstoreTestUtil.h"

#include <QTemporaryDir>
#include <QTest>

using namespace LayerstoreTest;

namespace
{
// The default word 0x40000003 is this bit plus 3, so clearing it from a new feature leaves 3.
const int kVisible = 0x40000000;
}

// Show flags of rows, folders and whole layers, with the check states the
// layer tree shows.
class TestLayerstoreFlags : public QObject
{
    Q_OBJECT

private slots:
    // Folders' states read together agree with each folder's own; folders
    // needing a walk (no shown live child) are left out.
    void quickCheckStatesAgreeWithEachFolder()
    {
        QTemporaryDir dir;
        auto store = createLayer(dir.path(), 7);
        QVERIFY(store);
        // More folders than one statement takes; every fifth is empty, every
        // third has its points hidden, every seventh a hidden point in a
        // sub-folder, every eleventh its shown point deleted.
        QList<qint64> folders;
        // Changes are collected first and applied after the first check, so the same folders are
        // compared both untouched and changed.
        QList<qint64> toHide, toDelete;
        for (int i = 0; i < 70; ++i) {
            qint64 f = -1;
            QVERIFY(addFolder(*store, QStringLiteral("F%1").arg(i), -1, -1, &f));
            folders << f;
            // Skips the rest of the loop, so folders 0, 5, 10 and so on get neither points nor a
            // sub-folder: 14 of the 70.
            if (i % 5 == 0)
                continue;
            KaFeature a = feature(*store, QStringLiteral("POINT (1 1)"));
            KaFeature b = feature(*store, QStringLiteral("POINT (2 2)"));
            QVERIFY(store->addFeature(a, f, -1) && store->addFeature(b, f, -1));
            if (i % 3 == 0)
                toHide << a.FID() << b.FID();
            if (i % 11 == 0)
                toDelete << a.FID() << b.FID();
            // The sub-folder's own row stays visible; only the point in it is hidden later.
            if (i % 7 == 0) {
                qint64 s = -1;
                QVERIFY(addFolder(*store, QStringLiteral("S%1").arg(i), f, -1, &s));
                KaFeature c = feature(*store, QStringLiteral("POINT (3 3)"));
                QVERIFY(store->addFeature(c, s, -1));
                toHide << c.FID();
            }
        }
        // Compares only the folders that were answered, so the minimum count is needed: without it
        // an empty result would pass.
        const auto agree = [&](int answeredAtLeast) {
            const QHash<qint64, Qt::CheckState> states = store->quickCheckStates(folders);
            for (auto it = states.cbegin(); it != states.cend(); ++it)
                QCOMPARE(int(it.value()), int(store->visibleCheckState(it.key())));
            QVERIFY2(states.size() >= answeredAtLeast, qPrintable(QString::number(states.size())));
        };
        agree(56); // nothing hidden: every folder with a point
        QVERIFY(store->clearFeatureShowFlags(toHide, kVisible));
        QVERIFY(store->deleteFeatures(QSet<qint64>(toDelete.cbegin(), toDelete.cend())));
        // Of the 56 folders with points, 19 have them hidden and 3 more (11, 22 and 44) have them
        // deleted. That leaves 34 with a shown live point, above the 30 asked for.
        agree(30);
        QVERIFY(store->quickCheckStates({}).isEmpty());
        // An id that belongs to no folder gets no entry, rather than a default state.
        QVERIFY(store->quickCheckStates({12345}).isEmpty());
    }

    void mixedLayerFlagsAndCheckStates()
    {
        QTemporaryDir dir;
        auto store = createLayer(dir.path(), 7);
        QVERIFY(store);
        // The tree is F holding a, b and the sub-folder S, and S holding c.
        qint64 f = -1, s = -1;
        QVERIFY(addFolder(*store, QStringLiteral("F"), -1, -1, &f));
        QVERIFY(addFolder(*store, QStringLiteral("S"), f, -1, &s));
        KaFeature a = feature(*store, QStringLiteral("POINT (1 1)"));
        KaFeature b = feature(*store, QStringLiteral("POINT (2 2)"));
        KaFeature c = feature(*store, QStringLiteral("POINT (3 3)"));
        QVERIFY(store->addFeature(a, f, -1) && store->addFeature(b, f, -1) && store->addFeature(c, s, -1));

        QCOMPARE(store->featureShowFlags(a.FID()), 0x40000003);
        // With a mask the call answers whether the bits are set; without one it returns the whole
        // word.
        QVERIFY(store->featureShowFlags(a.FID(), kVisible));
        QCOMPARE(store->visibleCheckState(f), Qt::Checked);

        // Cached copies follow the file.
        KaFeature read(store->featureDefn());
        // This read and the one after the clear go through getFeature, so the second must not
        // return the word the first one saw.
        QVERIFY(store->getFeature(read, a.FID()));
        QVERIFY(store->clearFeatureShowFlags(a.FID(), kVisible));
        QCOMPARE(store->featureShowFlags(a.FID()), 3);
        QVERIFY(store->getFeature(read, a.FID()));
        QCOMPARE(read.attribute(QStringLiteral("ka_visible")).toInt(), 3);
        // a is hidden while b, S and c still show.
        QCOMPARE(store->visibleCheckState(f), Qt::PartiallyChecked);
        QCOMPARE(store->visibleCheckState(a.FID()), Qt::Unchecked);

        // The folder row S is hidden as well as the points, so nothing below F shows and F turns
        // Unchecked, though its own bit is still set.
        QVERIFY(store->clearFeatureShowFlags(QList<qint64>{b.FID(), c.FID(), s}, kVisible));
        QCOMPARE(store->visibleCheckState(f), Qt::Unchecked);
        QCOMPARE(store->visibleCheckState(-1), Qt::PartiallyChecked); // F itself still visible
        // allChildrenId reaches below the sub-folder too: S could not be Checked again if c had
        // been left hidden.
        QVERIFY(store->setFeatureShowFlags(store->allChildrenId(f), kVisible));
        QCOMPARE(store->visibleCheckState(f), Qt::Checked);
        QCOMPARE(store->visibleCheckState(s), Qt::Checked);

        // Replaces the whole word instead of adding bits, so bit 2 is lost.
        QVERIFY(store->updateFeatureShowFlags(a.FID(), 0x40000001));
        // The mask asks for all its bits: 0x40000001 has the visible bit and bit 1 but lacks bit
        // 2, so the answer is no.
        QVERIFY(!store->featureShowFlags(a.FID(), 0x40000003));
        // Two toggles cancel out: 0x40000001 becomes 0x40000003 and then 0x40000001 again.
        QVERIFY(store->toggleFeatureShowFlags(a.FID(), 2));
        QVERIFY(store->toggleFeatureShowFlags(a.FID(), 2));
        QCOMPARE(store->featureShowFlags(a.FID()), 0x40000001);

        // Deleted rows keep their word; the single forms do not touch them.
        QVERIFY(store->deleteFeatures({b.FID()}));
        // -1 clears the bit in the live rows of the layer; b, deleted just before, keeps the word
        // it had.
        QVERIFY(store->clearFeatureShowFlags(-1, kVisible));
        QCOMPARE(store->featureShowFlags(b.FID()), 0x40000003);
        QVERIFY(!store->featureShowFlags(b.FID(), kVisible)); // only live rows answer
        QCOMPARE(store->visibleCheckState(-1), Qt::Unchecked);
        // Unlike the clear above, this whole-layer update does reach the deleted row, so b reads
        // 7.
        QVERIFY(store->updateFeatureShowFlags(-1, 7));
        QCOMPARE(store->featureShowFlags(b.FID()), 7);
        // -1 as a result means there is no such feature.
        QCOMPARE(store->featureShowFlags(12345), -1);
    }

    // The list forms addressing the whole layer leave deleted rows alone
    // too, so an undone delete brings back the feature's own flags.
    void wholeLayerListFormsSkipDeletedRows_data()
    {
        // Two ways for a list to mean the whole layer: -1 in a mixed layer, and any id in a
        // single-geometry layer, even 12345, which names no feature.
        QTest::addColumn<int>("layerType");
        QTest::addColumn<QList<qint64>>("ids");
        QTest::newRow("mixed, -1 in the list") << 7 << QList<qint64>{-1};
        QTest::newRow("single geometry, any list") << 1 << QList<qint64>{12345};
    }

    void wholeLayerListFormsSkipDeletedRows()
    {
        QFETCH(int, layerType);
        QFETCH(QList<qint64>, ids);
        QTemporaryDir dir;
        auto store = createLayer(dir.path(), layerType);
        QVERIFY(store);
        KaFeature live = feature(*store, QStringLiteral("POINT (1 1)"));
        KaFeature gone = feature(*store, QStringLiteral("POINT (2 2)"));
        QVERIFY(store->addFeature(live) && store->addFeature(gone));
        QVERIFY(store->deleteFeatures({gone.FID()}));

        QVERIFY(store->clearFeatureShowFlags(ids, kVisible));
        // 0x40000003 without the visible bit is 3; setting 4 below then makes it 7.
        QCOMPARE(store->featureShowFlags(live.FID()), 3);
        QCOMPARE(store->featureShowFlags(gone.FID()), 0x40000003);
        QVERIFY(store->setFeatureShowFlags(ids, 4));
        QCOMPARE(store->featureShowFlags(live.FID()), 7);
        QCOMPARE(store->featureShowFlags(gone.FID()), 0x40000003);

        // The restored feature must come back with the flags it had when deleted, untouched by the
        // clear and the set in between.
        QVERIFY(store->undoDeleteFeatures({gone.FID()}, -1, -1));
        KaFeature back(store->featureDefn());
        QVERIFY(store->getFeature(back, gone.FID()));
        QCOMPARE(back.attribute(QStringLiteral("ka_visible")).toInt(), 0x40000003);
    }

    void singleLayerFlagsApplyToAll()
    {
        QTemporaryDir dir;
        auto store = createLayer(dir.path(), 1);
        QVERIFY(store);
        KaFeature a = feature(*store, QStringLiteral("POINT (1 1)"));
        KaFeature b = feature(*store, QStringLiteral("POINT (2 2)"));
        QVERIFY(store->addFeature(a) && store->addFeature(b));
        KaFeature read(store->featureDefn());
        // Puts b in the cache before its flags change through a, so the second read proves that
        // the cached copy was renewed.
        QVERIFY(store->getFeature(read, b.FID()));
        QVERIFY(store->clearFeatureShowFlags(a.FID(), kVisible));
        QCOMPARE(store->featureShowFlags(b.FID()), 3);
        QVERIFY(store->getFeature(read, b.FID()));
        QCOMPARE(read.attribute(QStringLiteral("ka_visible")).toInt(), 3);
        // Setting the bit through a alone makes the whole layer Checked, as b follows.
        QVERIFY(store->setFeatureShowFlags(a.FID(), kVisible));
        QCOMPARE(store->visibleCheckState(-1), Qt::Checked);
    }
};

QTEST_GUILESS_MAIN(TestLayerstoreFlags)
#include "tst_layerstore_flags.moc"
