/*
 * Tests a tree of KaNode objects made of KaFolder and KaMultiGeometryFeature. Small helpers build
 * named nodes and turn a node list into one comma-separated string, so most checks on order
 * compare a single text. A slot whose name ends in _data supplies rows, and QTest runs the slot of
 * the same name once per row. The class has no fields, so each slot builds its own tree, and what
 * carries over between slots is the running sequence of object ids. Folders delete the children
 * they hold, so the slots delete by hand just the nodes that were taken out or never put in.
 */
#include "KaChildrenNodeVisitor.h"
#include "KaFeatureDefn.h"
#include "KaFieldDefn.h"
#include "KaFolder.h"
#include "KaGeometry.h"
#include "KaGeometryFactory.h"
#include "KaMultiGeometryFeature.h"
#include "KaObjectIdNodeVisitor.h"

#include <QTest>

#include <memory>

// The feature tree: ownership and order of children, bounds, visitors,
// object ids and the mixed-geometry feature.
class TestLayerstoreNodes : public QObject
{
    Q_OBJECT

private:
    // Builds a feature on the heap that the caller must delete or hand to a folder. It needs both
    // the definition and the geometry: bounds() shows that a feature without a definition reports
    // a null bound, even with a geometry set.
    static KaMultiGeometryFeature* point(const QString& name, double x, double y, qint64 fid = 1)
    {
        KaFeatureDefn defn;
        defn.addFieldDefn(KaFieldDefn(QStringLiteral("a"), KaFieldInteger));
        auto* feature = new KaMultiGeometryFeature(fid);
        feature->setFeatureDefn(defn);
        KaGeometry* geometry = KaGeometryFactory::fromWKT(QStringLiteral("POINT (%1 %2)").arg(x).arg(y));
        // The feature takes over the geometry here, which is why nothing in this helper deletes
        // it.
        feature->setGeometryDirectly(geometry);
        // The name is set through KaNode explicitly because names() reads it back through a KaNode
        // pointer.
        feature->KaNode::SetName(name);
        return feature;
    }

    static KaFolder* folder(const QString& name)
    {
        auto* f = new KaFolder;
        f->SetName(name);
        return f;
    }

    // Joins the node names with commas in list order. An unnamed node leaves an empty entry, so an
    // unnamed root above sub reads as ",sub", and a null pointer reads as "null". An empty list
    // and a single unnamed node both give an empty string, so give nodes a name where that
    // difference matters.
    static QString names(const QVector<KaNode*>& nodes)
    {
        QStringList list;
        for (KaNode* node : nodes)
            list << (node ? node->GetName() : QStringLiteral("null"));
        return list.join(QLatin1Char(','));
    }

    static QString names(const KaFolder& folder) { return names(folder.children()); }

private slots:
    void objectIdsAndCopies_data()
    {
        QTest::addColumn<int>("option");
        QTest::addColumn<bool>("keepsIdentity");
        QTest::newRow("new identity") << 0 << false;
        QTest::newRow("identity") << 1 << true;
        // The value 7 is cast to the enum later on. It shows that the identity is kept for the
        // value 1 alone and that other values do not count as flags.
        QTest::newRow("any other value") << 7 << false;
    }

    void objectIdsAndCopies()
    {
        QFETCH(int, option);
        QFETCH(bool, keepsIdentity);

        KaFolder first;
        KaFolder source;
        // Ids are handed out in sequence, so two folders created back to back differ by exactly 1.
        // Creating another node between first and source would break this check.
        QCOMPARE(source.ObjectId(), first.ObjectId() + 1);
        KaFolder pre;
        KaFolder next;
        source.SetName(QStringLiteral("name"));
        source.SetDescription(QStringLiteral("text"));
        // From here to the folder id, source gets values that the copy is later checked against.
        // The siblings must differ from null, or the check that a non-identity copy drops them
        // would prove nothing.
        source.SetNodeMask(0);
        source.SetPreSiblingNode(&pre);
        source.SetNextSiblingNode(&next);
        source.SetFolderId(42);

        std::unique_ptr<KaNode> copy(source.Clone(KaNode::E_COPY_OPTIONS(option)));
        KaFolder* copied = copy->AsFolder();
        // QVERIFY leaves the slot when the cast gave null, so the lines below can use the pointer.
        QVERIFY(copied);
        // The option is recorded on the source, not on the copy, and is stored as given, even for
        // 7.
        QCOMPARE(source.CloneType(), KaNode::E_COPY_OPTIONS(option));
        QCOMPARE(copied->ObjectId() == source.ObjectId(), keepsIdentity);
        QCOMPARE(copied->GetPreSiblingNode(), keepsIdentity ? &pre : nullptr);
        QCOMPARE(copied->GetNextSiblingNode(), keepsIdentity ? &next : nullptr);
        // Name and description stay behind in both kinds of copy; an identity copy shares the id
        // and the siblings but is not a full duplicate.
        QVERIFY(copied->GetName().isEmpty());
        QVERIFY(copied->GetDescription().isEmpty());
        QCOMPARE(copied->GetNodeMask(), 0u);
        // The 42 set on source is not carried over, not even by an identity copy; the copy reports
        // -100.
        QCOMPARE(copied->FolderId(), qint64(-100));
        QCOMPARE(copied->childCount(), qint64(0));
        if (!keepsIdentity)
            QVERIFY(copied->ObjectId() > next.ObjectId());
    }

    // Each row names an operation and gives it two numbers whose meaning depends on it: position
    // and count for a range, two indexes for "swap", and just a position for "insert" and "set".
    // Operations on fixed nodes, such as "removeNode" and "replace", ignore them. The LL suffix is
    // needed because QTest checks that a value has the type of its column, here qint64.
    void childList_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<qint64>("pos");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("order");

        // Starting from the children a,b,c; x is a new node, y a node of
        // another folder.
        QTest::newRow("add") << "add" << 0LL << 0LL << true << "a,b,c,x";
        QTest::newRow("insert at -1 appends") << "insert" << -1LL << 0LL << true << "a,b,c,x";
        QTest::newRow("insert at count appends") << "insert" << 3LL << 0LL << true << "a,b,c,x";
        QTest::newRow("insert at -2 appends") << "insert" << -2LL << 0LL << true << "a,b,c,x";
        QTest::newRow("insert at 0") << "insert" << 0LL << 0LL << true << "x,a,b,c";
        QTest::newRow("insert at 2") << "insert" << 2LL << 0LL << true << "a,b,x,c";
        // Start 1 with count 10 reaches past the three children, so the range is cut at the end: b
        // and c go, a stays and the call still succeeds.
        QTest::newRow("remove too many") << "removeChildren" << 1LL << 10LL << true << "a";
        QTest::newRow("remove past end") << "removeChildren" << 3LL << 1LL << false << "a,b,c";
        QTest::newRow("remove none") << "removeChildren" << 0LL << 0LL << false << "a,b,c";
        // RemoveChildren treats a negative start as 0: from -4 with count 1 it drops a and leaves
        // b,c. RemoveChild with a range refuses a negative start instead, as the row with -1 below
        // shows.
        QTest::newRow("remove from negative") << "removeChildren" << -4LL << 1LL << true << "b,c";
        QTest::newRow("remove range") << "removeChild" << 0LL << 2LL << true << "c";
        QTest::newRow("remove range from negative") << "removeChild" << -1LL << 1LL << false << "a,b,c";
        QTest::newRow("remove node") << "removeNode" << 1LL << 0LL << true << "a,c";
        QTest::newRow("remove stranger") << "removeStranger" << 0LL << 0LL << false << "a,b,c";
        QTest::newRow("replace") << "replace" << 1LL << 0LL << true << "a,x,c";
        QTest::newRow("replace by itself") << "replaceSelf" << 1LL << 0LL << false << "a,b,c";
        QTest::newRow("set") << "set" << 2LL << 0LL << true << "a,b,x";
        QTest::newRow("set past end") << "set" << 3LL << 0LL << false << "a,b,c";
        QTest::newRow("swap") << "swap" << 0LL << 2LL << true << "c,b,a";
        QTest::newRow("swap with stranger") << "swapStranger" << 0LL << 0LL << false << "a,b,c";
    }

    // Runs one operation on the children a,b,c, then checks the order, the parent pointers and the
    // index lookup, and finally frees the nodes that no folder holds any more.
    void childList()
    {
        QFETCH(QString, operation);
        QFETCH(qint64, pos);
        QFETCH(qint64, count);
        QFETCH(bool, result);
        QFETCH(QString, order);

        KaFolder root;
        KaFolder other;
        KaNode* a = folder(QStringLiteral("a"));
        KaNode* b = point(QStringLiteral("b"), 1, 1);
        KaNode* c = folder(QStringLiteral("c"));
        for (KaNode* node : {a, b, c})
            QVERIFY(root.AddChild(node));
        KaNode* y = point(QStringLiteral("y"), 2, 2);
        QVERIFY(other.AddChild(y));
        KaNode* x = point(QStringLiteral("x"), 3, 3);
        KaFolder hint;
        // Both sibling hints are set beforehand so that the later checks can tell an operation
        // that clears them from one that leaves them alone.
        x->SetPreSiblingNode(&hint);
        x->SetNextSiblingNode(&hint);
        // This copy of the list is taken before the operation, since it is the one place where
        // removed nodes can still be found and deleted afterwards.
        const QVector<KaNode*> before = root.children();

        if (operation == QLatin1String("add")) {
            QCOMPARE(root.AddChild(x), result);
        } else if (operation == QLatin1String("insert")) {
            QCOMPARE(root.InsertChild(pos, x), result);
        } else if (operation == QLatin1String("removeChildren")) {
            // The message is expected just when the range starts inside the list and runs over its
            // end: 1 + 10 is more than 3 and 1 is less than 3. Start 3 with count 1 also passes
            // the end, but it removes nothing and prints no message. QTest reports a failure if an
            // announced message does not arrive, so the condition must match exactly.
            if (pos + count > 3 && pos < 3)
                QTest::ignoreMessage(
                    QtDebugMsg,
                    "Warning: Group::removeChild(i,numChildrenToRemove) has been passed an excessive number");
            QCOMPARE(root.RemoveChildren(pos, count), result);
        } else if (operation == QLatin1String("removeChild")) {
            QCOMPARE(root.RemoveChild(pos, count), result);
        } else if (operation == QLatin1String("removeNode")) {
            // Adding b to root cleared its hints, so one is set again here; otherwise the null
            // check after the removal would hold in any case.
            b->SetPreSiblingNode(&hint);
            QCOMPARE(root.RemoveChild(b), result);
            QCOMPARE(b->GetParent(), nullptr);
            QCOMPARE(b->GetPreSiblingNode(), nullptr);
        } else if (operation == QLatin1String("removeStranger")) {
            QCOMPARE(root.RemoveChild(y), result);
            // A refused removal must leave the node's link to its real parent untouched.
            QCOMPARE(y->GetParent(), &other);
        } else if (operation == QLatin1String("replace")) {
            QCOMPARE(root.ReplaceChild(b, x), result);
            QCOMPARE(x->GetPreSiblingNode(), &hint);
        } else if (operation == QLatin1String("replaceSelf")) {
            QCOMPARE(root.ReplaceChild(b, b), result);
        } else if (operation == QLatin1String("set")) {
            QCOMPARE(root.SetChild(pos, x), result);
        } else if (operation == QLatin1String("swap")) {
            // Here count is the second index, so 0 and 2 swap a and c and give c,b,a.
            QCOMPARE(root.ChangeChildPos(root.childAt(pos), root.childAt(count)), result);
        } else if (operation == QLatin1String("swapStranger")) {
            QCOMPARE(root.ChangeChildPos(a, y), result);
        }

        QCOMPARE(names(root), order);
        for (KaNode* child : root.children()) {
            QCOMPARE(child->GetParent(), &root);
            // The index lookup must agree with the position in the list after each operation,
            // including those that shift later children.
            QCOMPARE(root.GetChildIndex(child), qint64(root.children().indexOf(child)));
        }
        if (operation == QLatin1String("add") || operation == QLatin1String("insert")) {
            // Insertion clears the hints; replacing and setting keep them.
            QCOMPARE(x->GetPreSiblingNode(), nullptr);
            QCOMPARE(x->GetNextSiblingNode(), nullptr);
        }
        // Nodes dropped from the list are the caller's again; removing a
        // range leaves their parent pointer as it was.
        for (KaNode* node : before) {
            if (!root.ContainsNode(node)) {
                if (operation == QLatin1String("removeChildren") || operation == QLatin1String("removeChild"))
                    QCOMPARE(node->GetParent(), &root);
                delete node;
            }
        }
        // The before list does not contain x, so the loop above cannot free it. When x did enter
        // the tree, root deletes it.
        if (!root.ContainsNode(x))
            delete x;
        // The node y belongs to the other folder throughout, and for such a node the lookup gives
        // -1.
        QCOMPARE(root.GetChildIndex(y), qint64(-1));
    }

    void folderOwnsChildren()
    {
        // Valgrind shows a leak or a double free here if ownership is wrong.
        auto* root = new KaFolder;
        KaFolder* sub = folder(QStringLiteral("sub"));
        root->AddChild(sub);
        sub->AddChild(point(QStringLiteral("p"), 1, 1));
        sub->AddChild(folder(QStringLiteral("empty")));
        root->AddChild(point(QStringLiteral("q"), 2, 2));

        // Copying takes no children along, otherwise two folders would delete the same nodes. The
        // copy constructor makes a folder with a new id, while assignment takes over the id of the
        // source and keeps the children the target already had.
        KaFolder copy(*root);
        KaFolder assigned;
        assigned.AddChild(point(QStringLiteral("own"), 0, 0));
        assigned = *root;
        QCOMPARE(copy.childCount(), qint64(0));
        QCOMPARE(names(assigned), QStringLiteral("own"));
        QVERIFY(copy.ObjectId() != root->ObjectId());
        QCOMPARE(assigned.ObjectId(), root->ObjectId());
        // Root goes first and takes sub, p, empty and q with it; copy and assigned are destroyed
        // afterwards and must not refer to those nodes.
        delete root;
    }

    void bounds()
    {
        KaFolder root;
        QVERIFY(root.GetBound().isNull());

        KaFolder* sub = folder(QStringLiteral("sub"));
        root.AddChild(sub);
        sub->AddChild(point(QStringLiteral("p"), 1, 2));
        // A single point at 1,2 gives a rectangle whose corners coincide, and it is not treated as
        // null. The value passes up through sub, which has no geometry of its own.
        QCOMPARE(root.GetBound(), KaRectangle(1, 2, 1, 2));

        // A node added deep down after the root's bound was computed must
        // show up in the root's next bound.
        sub->AddChild(point(QStringLiteral("q"), 5, 7));
        QCOMPARE(root.GetBound(), KaRectangle(1, 2, 5, 7));

        KaMultiGeometryFeature* r = point(QStringLiteral("r"), -1, -1);
        root.InsertChild(0, r);
        QCOMPARE(root.GetBound(), KaRectangle(-1, -1, 5, 7));
        // Changing the initial bound of a child must also refresh the root's bound, which was
        // already computed above. The upper corner 5,7 still comes from q.
        r->SetInitialBound(KaRectangle(-10, -10, -9, -9));
        QCOMPARE(root.GetBound(), KaRectangle(-10, -10, 5, 7));

        // An invalid feature (no definition) has no extent.
        KaMultiGeometryFeature bare(3);
        // The geometry is valid, so the null bound below can come only from the lack of a
        // definition.
        KaGeometry* geometry = KaGeometryFactory::fromWKT(QStringLiteral("POINT (9 9)"));
        bare.setGeometryDirectly(geometry);
        QVERIFY(bare.GetBound().isNull());
    }

    void visitors()
    {
        KaFolder root;
        KaFolder* sub = folder(QStringLiteral("sub"));
        KaMultiGeometryFeature* p = point(QStringLiteral("p"), 1, 1, 11);
        KaMultiGeometryFeature* q = point(QStringLiteral("q"), 2, 2, 12);
        KaMultiGeometryFeature* r = point(QStringLiteral("r"), 3, 3, 13);
        root.AddChild(p);
        root.AddChild(sub);
        sub->AddChild(q);
        sub->AddChild(r);

        KaChildrenNodeVisitor children;
        // A new visitor starts at the largest unsigned 32-bit number, whereas Reset() sets -1. The
        // two start values differ, so do not merge the checks.
        QCOMPARE(children.getTraversalNumber(), qint64(4294967295LL));
        children.Traverse(&root);
        // Without descending, the visitor collects just the direct children. The root itself is
        // not part of the result.
        QCOMPARE(names(children.nodes()), QStringLiteral("p,sub"));
        QCOMPARE(children.count(), 2);
        // Features are looked up by feature id, not by object id, so p is found under 11. The
        // feature q has id 12 but sits one level down and is not reached.
        QCOMPARE(children.features().value(11), static_cast<KaNode*>(p));
        QVERIFY(!children.features().contains(12));

        children.Reset();
        QCOMPARE(children.getTraversalNumber(), qint64(-1));
        children.setDescend(true);
        children.Traverse(&root);
        // When descending, a folder comes before its own children. The value of count() is 0 in
        // this mode, so use the size of nodes() to learn how many were collected.
        QCOMPARE(names(children.nodes()), QStringLiteral("p,sub,q,r"));
        QCOMPARE(children.count(), 0);
        QCOMPARE(children.features().size(), 3);

        children.Reset();
        children.setDescend(true);
        // The limit has to be set after Reset(), which puts the number back to -1. With 3,
        // collecting stops after p, sub and q, so r is missing.
        children.setTraversalNumber(3);
        children.Traverse(&root);
        QCOMPARE(names(children.nodes()), QStringLiteral("p,sub,q"));

        // The path lists the chain topmost first in both directions.
        struct PathRecorder : KaNodeVisitor
        {
            using KaNodeVisitor::Apply;
            using KaNodeVisitor::KaNodeVisitor;
            QStringList paths;
            void Apply(KaNode* node) override
            {
                // The path is recorded before the base class call, so that a node's entry stands
                // ahead of those of nodes visited during that call.
                paths << names(GetNodePath());
                KaNodeVisitor::Apply(node);
            }
        };
        PathRecorder down(KaNodeVisitor::E_TRAVERSE_CHILDREN);
        down.Traverse(&root);
        QCOMPARE(down.paths.join(QLatin1Char(';')), QStringLiteral("p;sub;sub,q;sub,r"));
        PathRecorder up(KaNodeVisitor::E_TRAVERSE_PARENTS);
        up.Traverse(r);
        // Going up from r, the first node is sub. The next is the unnamed root, whose path is root
        // then sub and therefore reads ",sub". The starting node r is not visited.
        QCOMPARE(up.paths.join(QLatin1Char(';')), QStringLiteral("sub;,sub"));
        PathRecorder none;
        // A visitor built without a mode goes nowhere from the node it is given.
        none.Traverse(&root);
        QVERIFY(none.paths.isEmpty());

        QCOMPARE(findNodeByObjectId(&root, r->ObjectId()), static_cast<KaNode*>(r));
        QCOMPARE(findNodeByObjectId(&root, sub->ObjectId()), static_cast<KaNode*>(sub));
        // The search starts below the given node, so the root's own id is not found and gives
        // null, just like an id that no node has.
        QCOMPARE(findNodeByObjectId(&root, root.ObjectId()), nullptr);
        QCOMPARE(findNodeByObjectId(&root, -5), nullptr);
    }

    void collectChildNodes_data()
    {
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QStringList>("pending"); // name:pre or name:>next or name
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("expected");

        QTest::newRow("none") << "a,b" << QStringList() << 10LL << "a,b";
        QTest::newRow("count 0") << "a,b" << QStringList{"x:a"} << 0LL << "";
        QTest::newRow("after") << "a,b" << QStringList{"x:a"} << 10LL << "a,x,b";
        QTest::newRow("before") << "a,b" << QStringList{"x:>a"} << 10LL << "x,a,b";
        // A hint that points to a node outside the folder does not drop the pending node; it goes
        // to the end of the list.
        QTest::newRow("unknown sibling") << "a,b" << QStringList{"x:z"} << 10LL << "a,b,x";
        // Without a hint x is left out, while y, which follows b, is placed. This holds only when
        // the folder already has children, as the last row shows.
        QTest::newRow("no hint skipped") << "a,b" << QStringList{"x", "y:b"} << 10LL << "a,b,y";
        // Placed after a, x takes the second of the two places allowed, so b and c no longer fit.
        QTest::newRow("limited") << "a,b,c" << QStringList{"x:a"} << 2LL << "a,x";
        QTest::newRow("placement limited") << "a,b" << QStringList{"x:a", "y:a"} << 1LL << "a";
        // With no existing children there is nothing to place against: the pending nodes are taken
        // in key order, hints are not needed and the count of 1 does not cut the list.
        QTest::newRow("empty folder takes all") << "" << QStringList{"x", "y:a"} << 1LL << "x,y";
    }

    // Builds a folder from the existing names and a map of pending nodes from the entries, then
    // checks the merged list. A pending node names the folder as its parent but is not among its
    // children.
    void collectChildNodes()
    {
        QFETCH(QString, existing);
        QFETCH(QStringList, pending);
        QFETCH(qint64, count);
        QFETCH(QString, expected);

        KaFolder root;
        KaFolder stranger;
        QMap<QString, KaNode*> byName;
        // Skipping empty parts makes an empty text produce no children; otherwise it would give
        // one unnamed folder and the last row would test something else.
        for (const QString& name : existing.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            KaNode* node = folder(name);
            root.AddChild(node);
            byName.insert(name, node);
        }
        QMap<qint64, KaNode*> map;
        std::vector<std::unique_ptr<KaNode>> owned;
        qint64 key = 0;
        for (const QString& entry : pending) {
            const QStringList parts = entry.split(QLatin1Char(':'));
            // Setting the parent does not put the node in the folder's list, so root will not
            // delete it and the unique_ptr has to. The vector is declared after root and is
            // therefore destroyed before it.
            owned.emplace_back(folder(parts.first()));
            KaNode* node = owned.back().get();
            node->SetParent(&root);
            if (parts.size() > 1) {
                const bool before = parts.at(1).startsWith(QLatin1Char('>'));
                const QString sibling = parts.at(1).mid(before ? 1 : 0);
                // A name that is not among the existing children, such as z, resolves to a folder
                // outside root, which gives a hint that is set but cannot be matched.
                KaNode* target = byName.value(sibling, &stranger);
                if (before)
                    node->SetNextSiblingNode(target);
                else
                    node->SetPreSiblingNode(target);
            }
            map.insert(key++, node);
        }
        // A pending node of another folder never shows up.
        KaFolder otherParent;
        KaFolder foreign;
        foreign.SetName(QStringLiteral("foreign"));
        foreign.SetParent(&otherParent);
        // When a exists, the hint is a usable one, so only the different parent can keep this node
        // out of the result.
        foreign.SetNextSiblingNode(byName.value(QStringLiteral("a")));
        map.insert(key++, &foreign);

        // The leading colons are needed because this slot has the same name as the free function
        // and would hide it.
        QCOMPARE(names(::collectChildNodes(map, &root, count)), expected);
        // Collecting builds a separate list and must not add the pending nodes to the folder.
        QCOMPARE(root.childCount(), qint64(byName.size()));
    }

    void featureConstruction_data()
    {
        QTest::addColumn<QString>("wkt");
        QTest::addColumn<int>("type");
        // With no geometry to go by, the type is 1, the same as for a point.
        QTest::newRow("no geometry") << QString() << 1;
        QTest::newRow("point") << "POINT (1 2)" << 1;
        QTest::newRow("line") << "LINESTRING (0 0, 1 1)" << 2;
        QTest::newRow("polygon") << "POLYGON ((0 0, 1 0, 1 1, 0 0))" << 3;
    }

    // Builds the special feature from a plain one and checks that the id is kept, that the type
    // follows the geometry and that the display settings have their starting values.
    void featureConstruction()
    {
        QFETCH(QString, wkt);
        QFETCH(int, type);

        KaFeature plain(5);
        if (!wkt.isEmpty()) {
            KaGeometry* geometry = KaGeometryFactory::fromWKT(wkt);
            plain.setGeometryDirectly(geometry);
        }
        KaMultiGeometryFeature feature(plain);
        QCOMPARE(int(feature.GetFeatureType()), type);
        QCOMPARE(feature.FID(), qint64(5));
        QCOMPARE(feature.showFlags(), 0x40000003);
        QCOMPARE(feature.labelStyleKey(), qint64(-1));
        QVERIFY(feature.GetStyleKey().isEmpty());
        QVERIFY(feature.GetStyleContent().GetName().empty());
        QCOMPARE(feature.NodeType(), KaNode::E_NODE_FEATURE);
        QCOMPARE(feature.AsFolder(), nullptr);
        // Unlike a folder, a feature cannot be cloned through KaNode: the result is null, so code
        // that clones mixed trees must check for it. Copies are made with the copy constructor
        // instead.
        QCOMPARE(feature.Clone(KaNode::E_COPY_IDENTITY), nullptr);

        // Handed around as a plain feature, it is still recognised.
        KaFeature& asFeature = feature;
        QCOMPARE(dynamic_cast<KaMultiGeometryFeature*>(&asFeature), &feature);
        KaNode* asNode = &feature;
        QCOMPARE(asNode->AsFeature(), &feature);
        KaFeature& plainRef = plain;
        QCOMPARE(dynamic_cast<KaMultiGeometryFeature*>(&plainRef), nullptr);
    }

    void showFlags()
    {
        KaMultiGeometryFeature feature(1);
        feature.clearShowFlags(KaMapCore::E_KA_FEATURE_SHOW_LABEL);
        // Starting from 0x40000003, clearing the label flag removes the bit 0x2.
        QCOMPARE(feature.showFlags(), 0x40000001);
        QVERIFY(!feature.isShowFlags(KaMapCore::E_KA_FEATURE_SHOW_LABEL));
        feature.toggleShowFlags(KaMapCore::E_KA_FEATURE_SHOW_VISIBLE);
        // Toggling visibility leaves 0x1, so the bit switched off is 0x40000000.
        QCOMPARE(feature.showFlags(), 0x1);
        feature.setShowFlags(KaMapCore::E_KA_FEATURE_SHOW_LABEL);
        QCOMPARE(feature.showFlags(), 0x3);
        QVERIFY(feature.isShowFlags(KaMapCore::E_KA_FEATURE_SHOW_NEW));
        // A flag passed to setShowFlags is added to those already set, as 0x1 became 0x3 above.
        // Passing 0 is the exception and clears them all.
        feature.setShowFlags(0);
        QCOMPARE(feature.showFlags(), 0);
    }

    void pendingValues_data()
    {
        QTest::addColumn<QStringList>("definition");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("pendingAfter");
        QTest::addColumn<QVariant>("valueOfA");
        QTest::newRow("known field") << QStringList{"a"} << true << 0 << QVariant(2);
        QTest::newRow("unknown field dropped") << QStringList{"b"} << true << 0 << QVariant();
        // Without a definition Flush() still returns true, so its result does not tell whether the
        // values were written; both of them remain pending.
        QTest::newRow("no definition keeps them") << QStringList() << true << 2 << QVariant();
    }

    void pendingValues()
    {
        QFETCH(QStringList, definition);
        QFETCH(bool, result);
        QFETCH(int, pendingAfter);
        QFETCH(QVariant, valueOfA);

        KaMultiGeometryFeature feature(1);
        if (!definition.isEmpty()) {
            KaFeatureDefn defn;
            for (const QString& name : definition)
                defn.addFieldDefn(KaFieldDefn(name, KaFieldInteger));
            feature.setFeatureDefn(defn);
        }
        // Values wait under their field name until Flush(). The second value for a replaces the
        // first, so two entries remain: a with 2 and z with 9. No row defines z, so it is dropped
        // whenever a definition exists.
        feature.AddField(QStringLiteral("a"), 1);
        feature.AddField(QStringLiteral("a"), 2);
        feature.AddField(QStringLiteral("z"), 9);
        QCOMPARE(feature.pendingValues().size(), 2);
        QCOMPARE(feature.pendingValues().value(QStringLiteral("a")), QVariant(2));
        QCOMPARE(feature.Flush(), result);
        QCOMPARE(feature.pendingValues().size(), pendingAfter);
        QCOMPARE(feature.attribute(QStringLiteral("a")).toInt(), valueOfA.toInt());
        // A null value also converts to 0, so the check for null is what separates a field without
        // a value from one holding 0.
        QCOMPARE(feature.attribute(QStringLiteral("a")).isNull(), valueOfA.isNull());
    }

    void comparisonAndAssignment()
    {
        std::unique_ptr<KaMultiGeometryFeature> feature(point(QString(), 1, 1));
        KaMultiGeometryFeature copy(*feature, KaNode::E_COPY_IDENTITY);
        QCOMPARE(copy.ObjectId(), feature->ObjectId());
        copy.setShowFlags(0);
        copy.SetStyleKey(QStringLiteral("4"));
        // Show flags and style key do not take part in the comparison. Assigning an equal feature
        // therefore changes nothing, and the target keeps its old flags and empty style key, as
        // the next checks show.
        QVERIFY(copy == *feature);
        *feature = copy;
        QCOMPARE(feature->showFlags(), 0x40000003);
        QVERIFY(feature->GetStyleKey().isEmpty());

        // A real difference is assigned, name and description stay.
        copy.SetFeatureType(KaLayer_Spatialite::KA_FEATURE_POLYGON);
        feature->KaNode::SetName(QStringLiteral("kept"));
        QVERIFY(copy != *feature);
        *feature = copy;
        QCOMPARE(feature->showFlags(), 0);
        QCOMPARE(feature->GetStyleKey(), QStringLiteral("4"));
        QCOMPARE(feature->GetFeatureType(), KaLayer_Spatialite::KA_FEATURE_POLYGON);
        QCOMPARE(feature->KaNode::GetName(), QStringLiteral("kept"));

        // A plain copy is a new node carrying all feature data.
        KaMultiGeometryFeature plainCopy(*feature);
        QVERIFY(plainCopy.ObjectId() != feature->ObjectId());
        QCOMPARE(plainCopy.showFlags(), 0);
        QCOMPARE(plainCopy.GetStyleKey(), QStringLiteral("4"));
        QVERIFY(plainCopy.KaNode::GetName().isEmpty());

        // Against a plain feature: equal parts and nothing pending.
        KaFeature same(*feature);
        QVERIFY(*feature == same);
        feature->AddField(QStringLiteral("a"), 5);
        // A single pending value is enough to make the feature differ from a plain one. Assigning
        // the plain feature then discards that value.
        QVERIFY(!(*feature == same));
        *feature = same;
        QVERIFY(feature->pendingValues().isEmpty());
        QVERIFY(*feature == same);
        KaFeature other(same);
        other.setFID(99);
        *feature = other;
        QCOMPARE(feature->FID(), qint64(99));
        // Assigning a plain feature with another id takes over the id but does not work out the
        // type again from the point geometry; it stays the polygon set earlier.
        QCOMPARE(feature->GetFeatureType(), KaLayer_Spatialite::KA_FEATURE_POLYGON);
    }
};

// The guiless main runs the slots without a GUI application, so no display is needed. The moc file
// has to be included below because the class with Q_OBJECT is defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TestLayerstoreNodes)
#include "tst_layerstore_nodes.moc"
