/*
 * Drives a vector layer's edit buffer against an in-memory provider that counts add batches and
 * can refuse value changes. Most tests start from the same layer with three committed points and
 * editing still open, make edits, then commit, roll back or read, and compare the layer's view
 * with the provider's. The counters and the refusal switch are static and shared by all provider
 * instances, so they are reset before each test. Features not yet committed have negative
 * temporary ids, which a commit replaces with ids from the provider.
 */
#include "KaCore.h"
#include "KaFeature.h"
#include "KaFeatureRenderer.h"
#include "KaSpatialReference.h"
#include "KaGeometry.h"
#include "KaGeometryFactory.h"
#include "KaMemoryProvider.h"
#include "KaPoint.h"
#include "KaProviderMetadata.h"
#include "KaProviderRegister.h"
#include "KaVectorLayer.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

// The real memory provider, counting the write calls a commit makes and
// refusing them on demand.
class CountingMemoryProvider : public KaMemoryProvider
{
public:
    using KaMemoryProvider::KaMemoryProvider;
    // These are static because the layer creates the provider through the registry, so a test sets
    // and reads them without holding the instance.
    static int addBatches;
    static int addedInLastBatch;
    static bool refuseValues;

    // The batch is counted before the base class runs, so a refused batch counts as well.
    bool addFeatures(QList<KaFeature>& features, Flags flags) override
    {
        ++addBatches;
        addedInLastBatch = features.size();
        return KaMemoryProvider::addFeatures(features, flags);
    }
    // When refusing, the error is pushed before returning false; its text must come back through
    // the layer's commitErrors.
    bool changeFieldValues(const KaFeatureChangedFieldsMap& values) override
    {
        if (refuseValues) {
            pushError(QStringLiteral("values are locked"));
            return false;
        }
        return KaMemoryProvider::changeFieldValues(values);
    }
};
int CountingMemoryProvider::addBatches = 0;
int CountingMemoryProvider::addedInLastBatch = 0;
bool CountingMemoryProvider::refuseValues = false;

class CountingMetadata : public KaProviderMetadata
{
public:
    CountingMetadata()
        : KaProviderMetadata(QStringLiteral("counting-memory"), QStringLiteral("test"))
    {
    }
    // Returns a new provider and keeps no pointer to it, so the caller has to take ownership.
    KaDataProvider* createProvider(const QString& uri, KaDataProvider::ReadFlags flags) override
    {
        return new CountingMemoryProvider(uri, flags);
    }
};

// The field order fixes the indexes the tests use as plain numbers: name is 0, value is 1, old is
// 2.
static const char* const kUri =
    "?geometry=Point&field=name:string(20,0)&field=value:integer&field=old:double&srs=EPSG:4326&index=no";

class TestLayerEditBuffer : public QObject
{
    Q_OBJECT
private:
    // The geometry belongs to the caller; the tests wrap it in a unique_ptr at once.
    static KaGeometry* geom(const QString& wkt) { return KaGeometryFactory::fromWKT(wkt); }

    // A layer with three committed points: ids 1, 2, 3.
    std::unique_ptr<KaVectorLayer> makeLayer()
    {
        // LayerOptions(false) leaves the layer without a default renderer, which these tests do
        // not need.
        auto layer =
            std::make_unique<KaVectorLayer>(QString::fromLatin1(kUri), QStringLiteral("pts"),
                                            QStringLiteral("counting-memory"), KaVectorLayer::LayerOptions(false));
        // A failed step gives a null pointer, so callers check the layer with QVERIFY before
        // touching it.
        if (!layer->isValid() || !layer->startEditing())
            return nullptr;
        for (int i = 1; i <= 3; ++i) {
            KaFeature f(layer->featureDefn());
            // Feature i has name "pi", value i * 10 and old i + 0.5, so feature 2 holds "p2", 20
            // and 2.5 at POINT (2 2).
            f.setField(QStringLiteral("name"), QStringLiteral("p%1").arg(i));
            f.setField(QStringLiteral("value"), i * 10);
            f.setField(QStringLiteral("old"), i + 0.5);
            std::unique_ptr<KaGeometry> g(geom(QStringLiteral("POINT (%1 %1)").arg(i)));
            f.setGeometry(g.get());
            if (!layer->addFeature(f))
                return nullptr;
        }
        // Passing false keeps the layer in editing mode after the commit, so tests can edit
        // straight away. The three additions have used up the temporary ids -1 to -3, which is why
        // the first feature a test adds gets -4.
        if (!layer->commitChanges(false))
            return nullptr;
        // The set-up commit has itself written a batch, so the counter starts again from zero for
        // the test.
        CountingMemoryProvider::addBatches = 0;
        return layer;
    }

    // Reads the iterator to its end and keeps the order of arrival, so comparing with a list
    // checks the order as well as the content.
    static QList<qint64> ids(KaFeatureIterator it)
    {
        QList<qint64> out;
        KaFeature f;
        while (it.next(f))
            out << f.FID();
        return out;
    }

private slots:
    // The provider has to be registered under its key before makeLayer asks for "counting-memory".
    void initTestCase()
    {
        KaCore::initialize();
        KaProviderRegister::instance()->registerMetadata(new CountingMetadata());
    }

    // Qt Test calls this before each test function and data row, so a test that stops while
    // refusal is on cannot affect the next one.
    void init()
    {
        CountingMemoryProvider::addBatches = 0;
        CountingMemoryProvider::refuseValues = false;
    }

    // Puts each kind of edit into one commit, then checks the order of the signals, the calls made
    // to the provider, the new ids and the final content.
    void commitWritesOneBatchInPhaseOrder()
    {
        auto layer = makeLayer();
        QVERIFY(layer);
        QStringList order;
        // The slots run directly within the emitting call, so the list records the order in which
        // the layer emits.
        connect(layer.get(), &KaVectorLayer::beforeCommitChanges, this, [&] { order << "before"; });
        connect(layer.get(), &KaVectorLayer::committedFieldDeleted, this, [&] { order << "fieldDeleted"; });
        connect(layer.get(), &KaVectorLayer::committedFieldAdded, this, [&] { order << "fieldAdded"; });
        connect(layer.get(), &KaVectorLayer::committedFeaturesRemoved, this, [&] { order << "removed"; });
        connect(layer.get(), &KaVectorLayer::committedFeaturesAdded, this, [&] { order << "added"; });
        connect(layer.get(), &KaVectorLayer::committedGeometriesChanges, this, [&] { order << "geometries"; });
        connect(layer.get(), &KaVectorLayer::committedFieldsValuesChanges, this, [&] { order << "values"; });
        connect(layer.get(), &KaVectorLayer::afterCommitChanges, this, [&] { order << "after"; });
        connect(layer.get(), &KaVectorLayer::editingStopped, this, [&] { order << "stopped"; });
        QSignalSpy addedSpy(layer.get(), &KaVectorLayer::committedFeaturesAdded);
        QSignalSpy valuesSpy(layer.get(), &KaVectorLayer::committedFieldsValuesChanges);
        QSignalSpy fieldsSpy(layer.get(), &KaVectorLayer::committedFieldAdded);

        // Field edits: drop "old", add "extra".
        QVERIFY(layer->deleteField(layer->fieldIndex(QStringLiteral("old"))));
        QVERIFY(layer->addField(KaFieldDefn(QStringLiteral("extra"), KaFieldString)));
        // With "old" gone, "extra" moves up to index 2; the value map of the commit is read with
        // that index below.
        QCOMPARE(layer->featureDefn().names(), (QStringList{"name", "value", "extra"}));

        // Two new features, one selected before the commit.
        QList<KaFeature> fresh;
        for (int i = 0; i < 2; ++i) {
            KaFeature f(layer->featureDefn());
            f.setField(QStringLiteral("name"), QStringLiteral("new%1").arg(i));
            f.setField(QStringLiteral("extra"), QStringLiteral("e%1").arg(i));
            std::unique_ptr<KaGeometry> g(geom(QStringLiteral("POINT (%1 5)").arg(10 + i)));
            f.setGeometry(g.get());
            fresh << f;
        }
        // The call writes the temporary ids back into the caller's list, so they can be used for
        // the selection right after.
        QVERIFY(layer->addFeatures(fresh));
        QCOMPARE(fresh.at(0).FID(), qint64(-4)); // -1..-3 went to the set-up
        QCOMPARE(fresh.at(1).FID(), qint64(-5));
        // The selection mixes a temporary id with a provider id; after the commit the first must
        // have become 5 and the second must still be 1.
        layer->selectByIDs({-5, 1}, KaMapping::SetSelection);

        // Provider features: change, move, delete.
        QVERIFY(layer->changeFieldValue(1, layer->fieldIndex(QStringLiteral("value")), 99));
        QVERIFY(layer->changeFieldValue(1, layer->fieldIndex(QStringLiteral("extra")), QStringLiteral("one")));
        std::unique_ptr<KaGeometry> moved(geom(QStringLiteral("POINT (7 7)")));
        QVERIFY(layer->changeGeometry(2, moved.get()));
        QVERIFY(layer->deleteFeature(3));
        // The layer counts its buffer: 3 committed + 2 added - 1 deleted = 4.
        QCOMPARE(layer->featureCount(), qint64(4));
        QCOMPARE(layer->dataProvider()->featureCount(), qint64(3)); // nothing reached the provider yet

        QVERIFY2(layer->commitChanges(true), qPrintable(layer->commitErrors().join('\n')));
        // The field changes come before the features because the new features and the changed
        // values carry "extra", which the provider must know by then.
        QCOMPARE(order, (QStringList{"before", "fieldDeleted", "fieldAdded", "removed", "added", "geometries", "values",
                                     "after", "stopped"}));
        // Both new features travel in a single call, not one call per feature.
        QCOMPARE(CountingMemoryProvider::addBatches, 1);
        QCOMPARE(CountingMemoryProvider::addedInLastBatch, 2);

        // New ids come from the provider and reach the selection.
        QCOMPARE(addedSpy.count(), 1);
        const KaFeatureList written = addedSpy.at(0).at(1).value<KaFeatureList>();
        QCOMPARE(written.size(), 2);
        // The provider numbers on from 3 and does not reuse the id of feature 3, although that was
        // removed earlier in the same commit.
        QCOMPARE(written.at(0).FID(), qint64(4));
        QCOMPARE(written.at(1).FID(), qint64(5));
        QCOMPARE(written.at(1).attribute(QStringLiteral("extra")), QVariant(QStringLiteral("e1")));
        QCOMPARE(addedSpy.at(0).at(0).toString(), layer->id());
        QCOMPARE(layer->selectedFeatureIDs(), (QSet<qint64>{1, 5}));
        QCOMPARE(fieldsSpy.at(0).at(1).value<KaFieldDefnList>().first().name(), QStringLiteral("extra"));
        const KaFeatureChangedFieldsMap values = valuesSpy.at(0).at(1).value<KaFeatureChangedFieldsMap>();
        // The outer key is the feature id and the inner key the field index, here value (1) and
        // extra (2).
        QCOMPARE(values.value(1).value(1), QVariant(99));
        QCOMPARE(values.value(1).value(2), QVariant(QStringLiteral("one")));

        // The provider holds exactly the committed state.
        KaVectorDataProvider* provider = layer->dataProvider();
        QCOMPARE(provider->featureDefn().names(), (QStringList{"name", "value", "extra"}));
        // The provider has lost 3 and gained 4 and 5, so no temporary id is left in it.
        QCOMPARE(ids(provider->features()), (QList<qint64>{1, 2, 4, 5}));
        KaFeatureIterator it = provider->features(KaFeatureRequest(1));
        KaFeature f;
        QVERIFY(it.next(f));
        QCOMPARE(f.attribute(QStringLiteral("value")), QVariant(99));
        QCOMPARE(f.attribute(QStringLiteral("extra")), QVariant(QStringLiteral("one")));
        it = provider->features(KaFeatureRequest(2));
        QVERIFY(it.next(f));
        QCOMPARE(f.geometry()->asWkt(), QStringLiteral("POINT (7 7)"));
        QVERIFY(!layer->isModified());
        // Passing true to commitChanges ends the editing session once the commit has succeeded.
        QVERIFY(!layer->isEditable());
    }

    // Buffers an addition, a deletion, a value change and a new field, then checks that a rollback
    // drops them all.
    void rollbackLeavesProviderUntouched()
    {
        auto layer = makeLayer();
        QVERIFY(layer);
        QSignalSpy rolledBack(layer.get(), &KaVectorLayer::afterRollBack);
        KaFeature f(layer->featureDefn());
        QVERIFY(layer->addFeature(f));
        QVERIFY(layer->deleteFeature(1));
        QVERIFY(layer->changeFieldValue(2, 0, QStringLiteral("changed")));
        QVERIFY(layer->addField(KaFieldDefn(QStringLiteral("tmp"), KaFieldInteger)));
        // addFeature has written the temporary id into f. The rollback removes that feature, so
        // the id must leave the selection too.
        layer->selectByIDs({f.FID()});
        // As with a commit, false means that editing goes on afterwards.
        QVERIFY(layer->rollback(false));
        QCOMPARE(rolledBack.count(), 1);
        QVERIFY(layer->isEditable());
        QCOMPARE(CountingMemoryProvider::addBatches, 0);
        QCOMPARE(ids(layer->features()), (QList<qint64>{1, 2, 3}));
        QCOMPARE(layer->feature(2).attribute(QStringLiteral("name")), QVariant(QStringLiteral("p2")));
        QCOMPARE(layer->featureDefn().names(), (QStringList{"name", "value", "old"}));
        QVERIFY(layer->selectedFeatureIDs().isEmpty());
    }

    // A commit is not all or nothing: phases that succeeded stay written, while the refused phase
    // keeps its edits in the buffer for another try.
    void refusedCommitKeepsTheBuffer()
    {
        auto layer = makeLayer();
        QVERIFY(layer);
        // A polygon cannot go into a point layer: the provider refuses the batch.
        KaFeature good(layer->featureDefn());
        std::unique_ptr<KaGeometry> p(geom(QStringLiteral("POINT (1 1)")));
        good.setGeometry(p.get());
        KaFeature bad(layer->featureDefn());
        std::unique_ptr<KaGeometry> poly(geom(QStringLiteral("POLYGON ((0 0, 1 0, 1 1, 0 0))")));
        bad.setGeometry(poly.get());
        QVERIFY(layer->addFeature(good));
        QVERIFY(layer->addFeature(bad));
        // Deletions are written before additions, so this one gets through although the additions
        // fail.
        QVERIFY(layer->deleteFeature(3));
        QSignalSpy added(layer.get(), &KaVectorLayer::committedFeaturesAdded);
        QSignalSpy removed(layer.get(), &KaVectorLayer::committedFeaturesRemoved);

        // Even with true as the argument, a failed commit leaves the layer editable, so the
        // remaining edits are not lost.
        QVERIFY(!layer->commitChanges(true));
        QVERIFY(layer->isEditable());
        QCOMPARE(layer->commitErrors().size(), 1);
        QVERIFY2(layer->commitErrors().first().contains(QStringLiteral("not added")),
                 qPrintable(layer->commitErrors().first()));
        QVERIFY2(layer->commitErrors().first().contains(QStringLiteral("Polygon")),
                 qPrintable(layer->commitErrors().first()));
        QCOMPARE(layer->lastError(), layer->commitErrors().first());
        QCOMPARE(added.count(), 0);
        QCOMPARE(removed.count(), 1); // the phase before succeeded and left the buffer
        // Both additions are still in the buffer, nothing of them in the provider.
        QCOMPARE(layer->dataProvider()->featureCount(), qint64(2));
        // Features held by the provider come first, then the buffered ones in the order they were
        // added.
        QCOMPARE(ids(layer->features()), (QList<qint64>{1, 2, -4, -5}));

        // Dropping the bad feature lets the rest through.
        QVERIFY(layer->deleteFeature(-5));
        QVERIFY(layer->commitChanges(true));
        // The good feature becomes 4, so the refused batch has used up no provider id.
        QCOMPARE(ids(layer->features()), (QList<qint64>{1, 2, 4}));
    }

    // The refused value stays readable through the layer, and the same edit goes through once the
    // provider accepts it.
    void refusedValuesStayBuffered()
    {
        auto layer = makeLayer();
        QVERIFY(layer);
        CountingMemoryProvider::refuseValues = true;
        QVERIFY(layer->changeFieldValue(1, 1, 5));
        QVERIFY(!layer->commitChanges(false));
        QVERIFY(layer->commitErrors().first().contains(QStringLiteral("values are locked")));
        QCOMPARE(layer->feature(1).attribute(QStringLiteral("value")), QVariant(5));
        CountingMemoryProvider::refuseValues = false;
        QVERIFY(layer->commitChanges(false));
        // A successful commit clears the errors left by the failed one.
        QVERIFY(layer->commitErrors().isEmpty());
        QCOMPARE(layer->dataProvider()->features(KaFeatureRequest(1)).isValid(), true);
    }

    // The kind selects the request built in the test, and the ids are expected in exactly this
    // order.
    void readingSeesTheBuffer_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QList<qint64>>("expected");
        QTest::newRow("all") << 0 << QList<qint64>{1, 3, -4};
        QTest::newRow("one temporary id") << 1 << QList<qint64>{-4};
        QTest::newRow("ids with a deleted one") << 2 << QList<qint64>{1, -4};
        // In the provider feature 3 is still at (3 3), outside the rectangle; it is found because
        // the buffered geometry is tested.
        QTest::newRow("rectangle sees moved geometry") << 3 << QList<qint64>{3, -4};
        QTest::newRow("expression on buffered values") << 4 << QList<qint64>{3, -4};
        // The buffered values are 400 for -4, 300 for 3 and 10 for 1. Sorting has to come before
        // the limit, or a provider feature with a small value could take one of the two places.
        QTest::newRow("order by value descending, limit 2") << 5 << QList<qint64>{-4, 3};
        // Temporary ids are negative and so sort before the provider's ids.
        QTest::newRow("order by id") << 6 << QList<qint64>{-4, 1, 3};
    }

    void readingSeesTheBuffer()
    {
        QFETCH(int, kind);
        QFETCH(QList<qint64>, expected);
        auto layer = makeLayer();
        QVERIFY(layer);
        // Buffer: 2 deleted, 3 moved to (50 50) with value 300, new -4 at (51 51) value 400.
        QVERIFY(layer->deleteFeature(2));
        std::unique_ptr<KaGeometry> g(geom(QStringLiteral("POINT (50 50)")));
        QVERIFY(layer->changeGeometry(3, g.get()));
        QVERIFY(layer->changeFieldValue(3, 1, 300));
        KaFeature f(layer->featureDefn());
        f.setField(QStringLiteral("value"), 400);
        std::unique_ptr<KaGeometry> g2(geom(QStringLiteral("POINT (51 51)")));
        f.setGeometry(g2.get());
        QVERIFY(layer->addFeature(f));

        KaFeatureRequest request;
        // Kind 0 has no case and leaves the request without a filter.
        switch (kind) {
        case 1:
            request.setFilterFID(-4);
            break;
        case 2:
            // Id 2 is deleted in the buffer, so it is left out of the result without an error.
            request.setFilterFIDs({1, 2, -4});
            break;
        case 3:
            request.setFilterRect(KaRectangle(40, 40, 60, 60));
            break;
        case 4:
            request.setFilterExpression(QStringLiteral("\"value\" >= 300"));
            break;
        case 5:
            request.setOrderBy({KaFeatureRequest::OrderByClause(QStringLiteral("value"), false)});
            request.setLimit(2);
            break;
        case 6:
            request.setOrderBy({KaFeatureRequest::OrderByClause(QStringLiteral("$id"))});
            break;
        }
        QCOMPARE(ids(layer->features(request)), expected);
    }

    // Destroying a macro undoes the edits made since it began, including those of a nested macro
    // that was already ended, and leaves earlier edits alone.
    void macroDestroyRevertsItsEdits()
    {
        auto layer = makeLayer();
        QVERIFY(layer);
        QVERIFY(layer->changeFieldValue(1, 0, QStringLiteral("kept")));
        layer->beginEditMacro(QStringLiteral("outer"));
        QVERIFY(layer->changeFieldValue(2, 0, QStringLiteral("dropped")));
        layer->beginEditMacro(QStringLiteral("inner"));
        KaFeature f(layer->featureDefn());
        QVERIFY(layer->addFeature(f));
        QVERIFY(layer->deleteFeature(3));
        layer->endEditMacro();
        // The inner macro is closed by now, so this call applies to the outer one and takes back
        // the change of 2, the new feature and the deletion of 3.
        layer->destroyEditMacro();
        QCOMPARE(ids(layer->features()), (QList<qint64>{1, 2, 3}));
        QCOMPARE(layer->feature(1).attribute(QStringLiteral("name")), QVariant(QStringLiteral("kept")));
        QCOMPARE(layer->feature(2).attribute(QStringLiteral("name")), QVariant(QStringLiteral("p2")));
        // Unbalanced calls are ignored.
        layer->endEditMacro();
        layer->destroyEditMacro();
        QVERIFY(layer->commitChanges());
        // A temporary id is never handed out twice.
        QVERIFY(layer->startEditing());
        KaFeature g(layer->featureDefn());
        QVERIFY(layer->addFeature(g));
        // The feature dropped with the macro had taken -4; neither the undo nor the commit gives
        // that number back.
        QCOMPARE(g.FID(), qint64(-5));
    }

    // Slots on featureDeleted can still read the feature from the provider, since a deletion stays
    // in the buffer until the commit.
    void featureDeletedFiresBeforeTheProviderChanges()
    {
        auto layer = makeLayer();
        QVERIFY(layer);
        QList<qint64> seen;
        connect(layer.get(), &KaVectorLayer::featureDeleted, this, [&](qint64 fid) {
            // QCOMPARE returns from the lambda on failure, so the id would then be missing from
            // the list as well.
            QCOMPARE(layer->dataProvider()->featureCount(), qint64(3));
            seen << fid;
        });
        layer->selectByIDs({1, 3});
        // The spy is created after selectByIDs, so it does not count the change made by selecting.
        QSignalSpy selection(layer.get(), &KaVectorLayer::selectionChanged);
        int count = 0;
        QVERIFY(layer->deleteSelectedFeatures(&count));
        QCOMPARE(count, 2);
        // The selection is a set without an order, yet the deletions must arrive by ascending id.
        QCOMPARE(seen, (QList<qint64>{1, 3}));
        // Deleting two selected features changes the selection once, not once per feature.
        QCOMPARE(selection.count(), 1);
        QVERIFY(layer->selectedFeatureIDs().isEmpty());
    }

    void editsNeedEditingAndValidInput()
    {
        auto layer = makeLayer();
        QVERIFY(layer);
        // Ends the session that makeLayer left open, so the next addition meets a layer that is
        // not in editing mode.
        QVERIFY(layer->commitChanges(true));
        KaFeature f(layer->featureDefn());
        QVERIFY(!layer->addFeature(f));
        QVERIFY(layer->lastError().contains(QStringLiteral("not in editing mode")));
        QVERIFY(layer->startEditing());
        QVERIFY(!layer->addField(KaFieldDefn(QStringLiteral("NAME"), KaFieldString))); // taken, whatever the case
        QVERIFY(!layer->addField(KaFieldDefn(QStringLiteral("blob"), KaFieldBinary))); // not a type of the provider
        // Neither a field index past the end nor the id of an unknown feature is accepted.
        QVERIFY(!layer->changeFieldValue(1, 17, 1));
        QVERIFY(!layer->changeFieldValue(-9, 0, 1));
        // The indexes -1 and 99 are skipped, and the call still succeeds because 2 is a valid
        // field, here "old".
        QVERIFY(layer->deleteFields({-1, 99, 2}));
        QCOMPARE(layer->featureDefn().names(), (QStringList{"name", "value"}));
        // A value the field cannot hold is refused at commit, with the reason.
        QVERIFY(layer->changeFieldValue(1, 1, QStringLiteral("twelve")));
        QVERIFY(!layer->commitChanges(false));
        QVERIFY2(layer->commitErrors().first().contains(QStringLiteral("twelve")),
                 qPrintable(layer->commitErrors().first()));
        layer->setReadOnly(true);
        QVERIFY(!layer->isSupportsEditing());
    }

    // An edit of an id the data source does not hold is refused whole: no
    // signal, nothing buffered, and a later commit of valid edits still works.
    void editsOfMissingIdsChangeNothing_data()
    {
        QTest::addColumn<int>("edit");
        QTest::addColumn<qint64>("fid");
        QTest::newRow("geometry 999") << 0 << qint64(999);
        QTest::newRow("delete 999") << 1 << qint64(999);
        QTest::newRow("value 998") << 2 << qint64(998);
        // An id of -5 has the form of a temporary one, but the set-up used -1 to -3 and this test
        // adds nothing, so no feature has it.
        QTest::newRow("geometry -5") << 0 << qint64(-5);
        QTest::newRow("delete -5") << 1 << qint64(-5);
        QTest::newRow("value -5") << 2 << qint64(-5);
    }
    void editsOfMissingIdsChangeNothing()
    {
        QFETCH(int, edit);
        QFETCH(qint64, fid);
        auto layer = makeLayer();
        QVERIFY(layer);
        // This is the baseline for the same check after the edit: the set-up commit must have left
        // the buffer empty.
        QVERIFY(!layer->isModified());
        QSignalSpy geometrySpy(layer.get(), &KaVectorLayer::geometryChanged);
        QSignalSpy deleteSpy(layer.get(), &KaVectorLayer::featureDeleted);
        QSignalSpy valueSpy(layer.get(), &KaVectorLayer::attributeValueChanged);
        std::unique_ptr<KaGeometry> g(geom(QStringLiteral("POINT (9 9)")));
        // Starting from true means that the check below passes just when the chosen call has
        // returned false.
        bool ok = true;
        if (edit == 0)
            ok = layer->changeGeometry(fid, g.get());
        else if (edit == 1)
            ok = layer->deleteFeature(fid);
        else
            ok = layer->changeFieldValue(fid, 1, 5);
        QVERIFY(!ok);
        // Counts cannot be negative, so a sum of zero proves that none of the three signals was
        // sent.
        QCOMPARE(geometrySpy.count() + deleteSpy.count() + valueSpy.count(), 0);
        QVERIFY(!layer->isModified());
        QVERIFY(layer->deleteFeature(2));
        QVERIFY(layer->commitChanges(true));
        QCOMPARE(ids(layer->features()), (QList<qint64>{1, 3}));
    }

    // Edits single vertices of a line that exists in the buffer alone, under its temporary id, and
    // checks the result codes for edits that are not possible.
    void vertexEdits()
    {
        KaVectorLayer layer(QStringLiteral("?geometry=LineString&srs=EPSG:4326"), QStringLiteral("lines"),
                            QStringLiteral("memory"), KaVectorLayer::LayerOptions(false));
        QVERIFY(layer.startEditing());
        KaFeature f(layer.featureDefn());
        std::unique_ptr<KaGeometry> g(geom(QStringLiteral("LINESTRING (0 0, 1 1, 2 2)")));
        f.setGeometry(g.get());
        QVERIFY(layer.addFeature(f));
        QSignalSpy changed(&layer, &KaVectorLayer::geometryChanged);
        QVERIFY(layer.moveVertex(5, 6, f.FID(), 1));
        QCOMPARE(changed.count(), 1);
        // The new vertex goes in front of the given index, so index 0 makes it the start of the
        // line.
        QVERIFY(layer.insertVertex(KaPoint(9, 9), f.FID(), 0));
        QCOMPARE(layer.removeVertex(f.FID(), 3), KaMapping::Success);
        std::unique_ptr<KaGeometry> now(layer.geometry(f.FID()));
        // Step by step: moving vertex 1 gives 0 0, 5 6, 2 2; the insertion gives 9 9, 0 0, 5 6, 2
        // 2; removing vertex 3 drops 2 2.
        QCOMPARE(now->asWkt(), QStringLiteral("LINESTRING (9 9,0 0,5 6)"));
        QCOMPARE(layer.removeVertex(f.FID(), 10), KaMapping::VertexNotFound);
        QCOMPARE(layer.removeVertex(12345, 0), KaMapping::FeatureNotFound);
        // This leaves 0 0 and 5 6. A line needs two points, so the next removal is refused and the
        // geometry stays valid for the commit.
        QVERIFY(layer.removeVertex(f.FID(), 0) == KaMapping::Success);
        QCOMPARE(layer.removeVertex(f.FID(), 0), KaMapping::TooFewVertices);
        QVERIFY(layer.commitChanges());
        QCOMPARE(layer.featureCount(), qint64(1));
    }

    // A layer made with the default options gets a renderer but no labeling; with
    // LayerOptions(false) it has no renderer either.
    void defaultStyleAndOwnedSlots()
    {
        KaVectorLayer styled(QStringLiteral("?geometry=Polygon&srs=EPSG:4326"), QStringLiteral("s"));
        QVERIFY(styled.renderer());
        QVERIFY(!styled.labeling());
        QSignalSpy changed(&styled, &KaVectorLayer::rendererChanged);
        // The layer takes ownership of the renderer passed in, so the test keeps no pointer to it.
        styled.setRenderer(KaFeatureRenderer::defaultRenderer(KaWkbTypes::LineGeometry)); // the old one is deleted
        QCOMPARE(changed.count(), 1);
        KaVectorLayer plain(QStringLiteral("?geometry=Point&srs=EPSG:4326"), QStringLiteral("p"),
                            QStringLiteral("memory"), KaVectorLayer::LayerOptions(false));
        QVERIFY(!plain.renderer());
        QCOMPARE(plain.providerDriverName(), QStringLiteral("memory"));
        QCOMPARE(plain.spatialReference()->authorityCode(), QStringLiteral("4326"));
        // The id starts with the layer name and an underscore; the test leaves the rest of it
        // open.
        QVERIFY(plain.id().startsWith(QStringLiteral("p_")));
    }

    // A layer that cannot be set up is still an object that can be used: it reports itself
    // invalid, keeps an error text and refuses to start editing.
    void invalidProviderGivesInvalidLayer()
    {
        KaVectorLayer unknown(QString(), QStringLiteral("x"), QStringLiteral("no-such-provider"));
        QVERIFY(!unknown.isValid());
        QVERIFY(!unknown.startEditing());
        QVERIFY(!unknown.lastError().isEmpty());
        KaVectorLayer badUri(QStringLiteral("?geometry=Blob"), QStringLiteral("x"), QStringLiteral("memory"));
        QVERIFY(!badUri.isValid());
        // The message names the geometry type that was not understood.
        QVERIFY(badUri.lastError().contains(QStringLiteral("Blob")));
        // Reading an invalid layer gives an iterator that ends at once, so callers need no check
        // of their own.
        QCOMPARE(ids(badUri.features()), QList<qint64>());
    }
};

// These tests draw nothing, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestLayerEditBuffer)
#include "tst_layer_editbuffer.moc"
