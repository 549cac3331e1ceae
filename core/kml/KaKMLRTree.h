/*
 * Keeps boxes with attached data in a height-balanced tree, so a query can skip every subtree
 * whose covering box it misses. Entries sit in the nodes of level 0, and each inner branch holds a
 * child and a box covering all of that child's entries; searching and removing both rely on that
 * cover. An insertion descends to one leaf, then corrects boxes and passes splits upward on the
 * way back, adding a level only at the root. A removal tightens boxes on its way back, takes thin
 * nodes apart, and puts their entries through the insertion path again.
 */
#pragma once
#include <algorithm>
#include <functional>
#include <limits>
#include <vector>

// An in-memory R-tree (Guttman, quadratic split) over axis-aligned boxes.
// Boxes that only touch a query box count as hits. Owns its nodes, not the
// data it stores; not thread-safe: readers share it only while nobody writes.
template <class DATATYPE, class ELEMTYPE, int NUMDIMS, class ELEMTYPEREAL = ELEMTYPE, int TMAXNODES = 8,
          int TMINNODES = TMAXNODES / 2>
class RTree
{
public:
    RTree()
        : m_root(new Node(0))
    {
    }
    ~RTree() { freeNode(m_root); }
    // A copy would share m_root, and both destructors would then delete the same nodes.
    RTree(const RTree&) = delete;
    RTree& operator=(const RTree&) = delete;

    void Insert(const ELEMTYPE min[NUMDIMS], const ELEMTYPE max[NUMDIMS], const DATATYPE& data)
    {
        Branch branch;
        branch.rect = makeRect(min, max);
        branch.data = data;
        insertBranch(branch, 0);
        ++m_count;
    }

    // False when no entry with that box and data exists.
    bool Remove(const ELEMTYPE min[NUMDIMS], const ELEMTYPE max[NUMDIMS], const DATATYPE& data)
    {
        std::vector<Branch> orphans;
        // Takes out at most one entry, so of several equal ones the others stay.
        if (!removeFrom(m_root, makeRect(min, max), data, orphans))
            return false;
        --m_count;
        // A root with one child only adds a step to each descent, so that child becomes the root.
        // Node has no destructor that frees children, so deleting the old root leaves the child
        // alive.
        while (m_root->level > 0 && m_root->branches.size() == 1) {
            Node* old = m_root;
            m_root = old->branches[0].child;
            old->branches.clear();
            delete old;
        }
        // Reinsertion waits until the removal has finished and the root has settled, because it
        // can split nodes and replace m_root. It goes through insertBranch rather than Insert
        // since these entries are still included in m_count.
        for (const Branch& orphan : orphans)
            insertBranch(orphan, 0);
        return true;
    }

    // Calls back for every entry whose box meets the query box; the callback
    // returns false to stop. Returns the number of hits delivered.
    int Search(const ELEMTYPE min[NUMDIMS], const ELEMTYPE max[NUMDIMS],
               const std::function<bool(const DATATYPE&)>& callback) const
    {
        int hits = 0;
        // Shared by the whole recursion, so one false from the callback ends the search at every
        // level.
        bool go = true;
        search(m_root, makeRect(min, max), callback, hits, go);
        return hits;
    }

    int Count() const { return m_count; }
    // 0 while the root is a leaf.
    int Depth() const { return m_root->level; }
    void RemoveAll()
    {
        freeNode(m_root);
        m_root = new Node(0);
        m_count = 0;
    }

private:
    struct Rect
    {
        ELEMTYPE min[NUMDIMS];
        ELEMTYPE max[NUMDIMS];
    };
    struct Node;
    // In a leaf, data is the stored value and child stays null; in an inner node, child is set and
    // data is just a default value. DATATYPE must therefore be default-constructible as well as
    // copyable.
    struct Branch
    {
        Rect rect;
        Node* child = nullptr;
        DATATYPE data{};
    };
    struct Node
    {
        explicit Node(int nodeLevel)
            : level(nodeLevel)
        {
        }
        // Height above the leaves: 0 for a leaf, and one more than its children for an inner node.
        int level;
        std::vector<Branch> branches;
    };

    // Nothing here checks that min <= max in each dimension; the caller has to ensure it.
    static Rect makeRect(const ELEMTYPE min[NUMDIMS], const ELEMTYPE max[NUMDIMS])
    {
        Rect rect;
        for (int d = 0; d < NUMDIMS; ++d) {
            rect.min[d] = min[d];
            rect.max[d] = max[d];
        }
        return rect;
    }
    static Rect combine(const Rect& a, const Rect& b)
    {
        Rect rect;
        for (int d = 0; d < NUMDIMS; ++d) {
            rect.min[d] = std::min(a.min[d], b.min[d]);
            rect.max[d] = std::max(a.max[d], b.max[d]);
        }
        return rect;
    }
    // A box of 2 by 3 gives 6. A box that is flat in any dimension, such as a point, gives 0, so
    // the callers need rules for ties.
    static ELEMTYPEREAL volume(const Rect& rect)
    {
        ELEMTYPEREAL v = 1;
        for (int d = 0; d < NUMDIMS; ++d)
            v *= ELEMTYPEREAL(rect.max[d] - rect.min[d]);
        return v;
    }
    // Boxes are apart as soon as one dimension separates them. The strict comparisons let [0,1]
    // and [1,2] meet at 1.
    static bool overlaps(const Rect& a, const Rect& b)
    {
        for (int d = 0; d < NUMDIMS; ++d) {
            if (a.min[d] > b.max[d] || b.min[d] > a.max[d])
                return false;
        }
        return true;
    }
    // Exact comparison without tolerance: a removal must pass the same coordinates that were
    // inserted.
    static bool sameRect(const Rect& a, const Rect& b)
    {
        for (int d = 0; d < NUMDIMS; ++d) {
            if (a.min[d] != b.min[d] || a.max[d] != b.max[d])
                return false;
        }
        return true;
    }
    // The node must have at least one branch, as front() on an empty vector is undefined.
    static Rect cover(const Node* node)
    {
        Rect rect = node->branches.front().rect;
        for (const Branch& branch : node->branches)
            rect = combine(rect, branch.rect);
        return rect;
    }

    void freeNode(Node* node)
    {
        if (node->level > 0) {
            for (Branch& branch : node->branches)
                freeNode(branch.child);
        }
        delete node;
    }

    // Inserts a branch at the given level, growing the tree at the root.
    void insertBranch(const Branch& branch, int level)
    {
        Node* sibling = nullptr;
        if (insertInto(m_root, branch, level, sibling)) {
            // The old root keeps one half of its entries and becomes the left child. Growing only
            // here keeps all leaves at the same depth.
            Node* root = new Node(m_root->level + 1);
            Branch left;
            left.rect = cover(m_root);
            left.child = m_root;
            Branch right;
            right.rect = cover(sibling);
            right.child = sibling;
            root->branches = {left, right};
            m_root = root;
        }
    }

    // True when the node was split; the new half is in sibling.
    bool insertInto(Node* node, const Branch& branch, int level, Node*& sibling)
    {
        if (node->level > level) {
            // Picks the child whose box grows least, and on equal growth the smaller one. If boxes
            // of volume 16 and 4 both already contain the new box, both grow by 0 and the one of
            // volume 4 is taken.
            int best = 0;
            ELEMTYPEREAL bestGrowth = std::numeric_limits<ELEMTYPEREAL>::max();
            ELEMTYPEREAL bestVolume = bestGrowth;
            for (int i = 0; i < int(node->branches.size()); ++i) {
                const ELEMTYPEREAL v = volume(node->branches[i].rect);
                const ELEMTYPEREAL growth = volume(combine(node->branches[i].rect, branch.rect)) - v;
                if (growth < bestGrowth || (growth == bestGrowth && v < bestVolume)) {
                    best = i;
                    bestGrowth = growth;
                    bestVolume = v;
                }
            }
            Node* split = nullptr;
            // This reference must not be used after addBranch below, whose push_back may
            // reallocate the vector.
            Branch& chosen = node->branches[best];
            if (!insertInto(chosen.child, branch, level, split)) {
                // Without a split the child only gained this box, so widening is enough.
                chosen.rect = combine(chosen.rect, branch.rect);
                return false;
            }
            // After a split some entries have moved to the new node, so the box is recomputed and
            // may shrink.
            chosen.rect = cover(chosen.child);
            Branch added;
            added.rect = cover(split);
            added.child = split;
            return addBranch(node, added, sibling);
        }
        return addBranch(node, branch, sibling);
    }

    bool addBranch(Node* node, const Branch& branch, Node*& sibling)
    {
        // The node may briefly hold TMAXNODES + 1 branches, 9 by default, so that the split can
        // weigh the new one along with the rest.
        node->branches.push_back(branch);
        if (int(node->branches.size()) <= TMAXNODES)
            return false;
        sibling = new Node(node->level);
        splitNode(node, sibling);
        return true;
    }

    // Quadratic split: the two entries that waste most space seed the halves.
    static void splitNode(Node* node, Node* sibling)
    {
        std::vector<Branch> all;
        // Empties the node so that it can be refilled as the first half.
        all.swap(node->branches);
        int seedA = 0, seedB = 1;
        // Waste can be negative, so the search starts from the lowest value: two identical boxes
        // of volume 4 give 4 - 4 - 4 = -4. Unit squares at opposite ends of a 10 by 1 strip give
        // 10 - 1 - 1 = 8 and are preferred as seeds.
        ELEMTYPEREAL worst = -std::numeric_limits<ELEMTYPEREAL>::max();
        for (int i = 0; i < int(all.size()); ++i) {
            for (int j = i + 1; j < int(all.size()); ++j) {
                const ELEMTYPEREAL waste =
                    volume(combine(all[i].rect, all[j].rect)) - volume(all[i].rect) - volume(all[j].rect);
                if (waste > worst) {
                    worst = waste;
                    seedA = i;
                    seedB = j;
                }
            }
        }
        node->branches.push_back(all[seedA]);
        sibling->branches.push_back(all[seedB]);
        Rect coverA = all[seedA].rect;
        Rect coverB = all[seedB].rect;
        const int total = int(all.size());
        for (int i = 0; i < total; ++i) {
            if (i == seedA || i == seedB)
                continue;
            const int left = total - i;
            Node* target;
            if (int(node->branches.size()) + left <= TMINNODES + 0 && int(node->branches.size()) < TMINNODES)
                target = node;
            else if (int(sibling->branches.size()) + left <= TMINNODES && int(sibling->branches.size()) < TMINNODES)
                target = sibling;
            else {
                const ELEMTYPEREAL growA = volume(combine(coverA, all[i].rect)) - volume(coverA);
                const ELEMTYPEREAL growB = volume(combine(coverB, all[i].rect)) - volume(coverB);
                // Equal growth, common with flat boxes, goes to the half with fewer entries, or to
                // node if both have the same number.
                target = growA < growB || (growA == growB && node->branches.size() <= sibling->branches.size())
                             ? node
                             : sibling;
            }
            target->branches.push_back(all[i]);
            if (target == node)
                coverA = combine(coverA, all[i].rect);
            else
                coverB = combine(coverB, all[i].rect);
        }
    }

    // Moves every entry below the node into out and deletes the whole subtree. Only level 0
    // entries are handed back, whatever the node's level, which is why Remove can reinsert them
    // all at level 0.
    void collectLeaves(Node* node, std::vector<Branch>& out)
    {
        if (node->level == 0) {
            out.insert(out.end(), node->branches.begin(), node->branches.end());
        } else {
            for (Branch& branch : node->branches)
                collectLeaves(branch.child, out);
        }
        node->branches.clear();
        delete node;
    }

    // Removes the entry; underfull nodes on the way are dissolved and their
    // entries handed back for reinsertion.
    bool removeFrom(Node* node, const Rect& rect, const DATATYPE& data, std::vector<Branch>& orphans)
    {
        if (node->level == 0) {
            for (auto it = node->branches.begin(); it != node->branches.end(); ++it) {
                if (it->data == data && sameRect(it->rect, rect)) {
                    node->branches.erase(it);
                    return true;
                }
            }
            return false;
        }
        for (int i = 0; i < int(node->branches.size()); ++i) {
            Branch& branch = node->branches[i];
            // Sibling boxes may overlap, so a matching box does not prove that the entry is below
            // it; when the recursion finds nothing, the next child is tried.
            if (!overlaps(branch.rect, rect) || !removeFrom(branch.child, rect, data, orphans))
                continue;
            // With the default minimum of 4, a child left with 3 branches is dissolved. The root
            // has no parent to make this test, so it may hold fewer.
            if (int(branch.child->branches.size()) >= TMINNODES) {
                branch.rect = cover(branch.child);
            } else {
                // The child is deleted here, so its branch must be erased before anything follows
                // the pointer again.
                collectLeaves(branch.child, orphans);
                node->branches.erase(node->branches.begin() + i);
            }
            return true;
        }
        return false;
    }

    void search(const Node* node, const Rect& rect, const std::function<bool(const DATATYPE&)>& callback, int& hits,
                bool& go) const
    {
        for (const Branch& branch : node->branches) {
            if (!go)
                return;
            if (!overlaps(branch.rect, rect))
                continue;
            if (node->level > 0) {
                search(branch.child, rect, callback, hits, go);
            } else {
                // Counted before the call, so the hit on which the callback stops is included. The
                // callback must not change the tree, since the loops up the stack are still
                // iterating over its nodes.
                ++hits;
                go = callback(branch.data);
            }
        }
    }

    // Never null between calls: an empty tree is a leaf without branches.
    Node* m_root;
    int m_count = 0;
};
