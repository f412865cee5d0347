/*
 * Checks the container tree from single cuts up to whole trees, using hand-placed rectangles whose
 * gaps can be worked out from their coordinates. Most cases build a tree, flatten it through
 * leavesInOrder and compare the group indices, so a failure may come from the cut, the numbering
 * or the traversal. The direct calls to cutAlong and cutAcross narrow that down.
 */
#include <gtest/gtest.h>

#include "internal/domain/screentext/layout.hpp"

namespace mivo::screentext {
namespace {

using geom::R;

// The groups of the leaves in reading order.
std::vector<int> Order(const std::vector<treeNode>& nodes) {
  std::vector<int> out;
  for (int leaf : leavesInOrder(nodes)) out.push_back(nodes[leaf].group);
  return out;
}

TEST(TreeTest, NoGroupsAndOneGroup) {
  EXPECT_TRUE(buildTree({}).empty());
  EXPECT_TRUE(leavesInOrder({}).empty());
  std::vector<treeNode> one = buildTree({R(5, 5, 50, 20)});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].parent, -1);
  EXPECT_EQ(one[0].group, 0);
  EXPECT_TRUE(one[0].children.empty());
  EXPECT_EQ(leavesInOrder(one), std::vector<int>{0});
}

TEST(TreeTest, TheWiderGapDecidesBetweenRowsAndColumns) {
  struct Case {
    const char* name;
    std::vector<geom::Rect> bounds;
    std::vector<int> order;
  };
  // In the second case the x gap is 100 - 50 = 50 and the y gap 50 - 20 = 30, so columns win and
  // the left group, 1, is read first. In the third both gaps are 50 and the tie goes to rows,
  // which puts the upper group, 0, first.
  const Case cases[] = {
      {"side by side, right given first", {R(200, 0, 300, 20), R(0, 5, 100, 30)}, {1, 0}},
      {"diagonal, wider horizontal gap", {R(100, 0, 150, 20), R(0, 50, 50, 70)}, {1, 0}},
      {"diagonal, equal gaps", {R(100, 0, 150, 20), R(0, 70, 50, 90)}, {0, 1}},
      {"diagonal, wider vertical gap", {R(100, 0, 150, 20), R(0, 80, 90, 100)}, {0, 1}},
  };
  for (const Case& c : cases) {
    std::vector<treeNode> nodes = buildTree(c.bounds);
    ASSERT_EQ(nodes.size(), 3u) << c.name;
    EXPECT_EQ(nodes[0].group, -1) << c.name;
    EXPECT_EQ(nodes[0].children, (std::vector<int>{1, 2})) << c.name;
    EXPECT_EQ(nodes[1].parent, 0) << c.name;
    EXPECT_EQ(nodes[0].bounds, c.bounds[0].Union(c.bounds[1])) << c.name;
    EXPECT_EQ(Order(nodes), c.order) << c.name;
  }
}

TEST(TreeTest, CutsFallAtEveryGapOfSixtyPercentOfTheWidest) {
  // Rows with gaps of 100, 59 and 61 pixels.
  std::vector<geom::Rect> rows = {R(0, 0, 100, 10), R(0, 110, 100, 120), R(0, 179, 100, 189),
                                  R(0, 250, 100, 260)};
  // The indices are passed shuffled to show that cutAlong sorts by position itself. Of the 100
  // widest, 59 is too narrow to cut and 61 is enough, so only groups 1 and 2 stay together.
  Cut cut = cutAlong({3, 1, 0, 2}, rows, true);
  EXPECT_EQ(cut.widest, 100);
  ASSERT_TRUE(cut.parts);
  EXPECT_EQ(*cut.parts, (std::vector<std::vector<int>>{{0}, {1, 2}, {3}}));

  // A gap of exactly 60 percent still cuts.
  Cut exact = cutAlong({0, 1, 2}, {R(0, 0, 10, 10), R(0, 110, 10, 120), R(0, 180, 10, 190)}, true);
  ASSERT_TRUE(exact.parts);
  EXPECT_EQ(exact.parts->size(), 3u);

  std::vector<treeNode> nodes = buildTree(rows);
  ASSERT_EQ(nodes[0].children.size(), 3u);
  // The joined pair becomes an inner node of its own. There 59 is the widest gap, so the second
  // round separates what the first kept together.
  const treeNode& middle = nodes[nodes[0].children[1]];
  EXPECT_EQ(middle.group, -1);
  EXPECT_EQ(middle.children.size(), 2u);
  EXPECT_EQ(Order(nodes), (std::vector<int>{0, 1, 2, 3}));
  // Parents come before their children in the vector, so one forward pass can rely on the parent
  // being done.
  for (size_t i = 1; i < nodes.size(); ++i) {
    EXPECT_LT(nodes[i].parent, static_cast<int>(i));
  }
}

TEST(TreeTest, TouchingOrOverlappingGroupsAreReadByTopThenLeft) {
  // An extent starting exactly where the previous one ends opens no gap.
  EXPECT_FALSE(cutAlong({0, 1}, {R(0, 0, 10, 10), R(10, 0, 20, 10)}, false).parts);
  // Rectangles that meet only at a corner leave no gap on either axis, so there is no cut at all.
  EXPECT_FALSE(cutAcross({0, 1}, {R(0, 0, 10, 10), R(10, 10, 20, 20)}));

  std::vector<geom::Rect> overlapping = {R(50, 10, 150, 60), R(0, 0, 100, 50), R(100, 10, 200, 70),
                                         R(20, 40, 120, 90)};
  // Both the x and the y extents chain together without a gap, so the root gets all four groups as
  // leaves. Groups 0 and 2 share the top edge 10 and are ordered by their left edges, 50 and 100.
  std::vector<treeNode> nodes = buildTree(overlapping);
  ASSERT_EQ(nodes.size(), 5u);
  EXPECT_EQ(nodes[0].children.size(), 4u);
  EXPECT_EQ(Order(nodes), (std::vector<int>{1, 0, 2, 3}));
  EXPECT_EQ(readingOrder({0, 1, 2, 3}, overlapping), (std::vector<int>{1, 0, 2, 3}));
}

TEST(TreeTest, DeepCutsDoNotRecurse) {
  // A spiral of strips, alternately along the top and down the left of
  // what remains: every level cuts one strip off, so the tree is as deep as
  // there are strips.
  const int n = 2000, far = n * 20 + 100;
  std::vector<geom::Rect> stairs;
  int x0 = 0, y0 = 0;
  for (int i = 0; i < n; ++i) {
    if (i % 2 == 0) {
      stairs.push_back(R(x0, y0, far, y0 + 10));
      y0 += 20;
    } else {
      stairs.push_back(R(x0, y0, x0 + 10, far));
      x0 += 20;
    }
  }
  std::vector<treeNode> nodes = buildTree(stairs);
  std::vector<int> order = Order(nodes);
  ASSERT_EQ(order.size(), stairs.size());
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], static_cast<int>(i));
  int depth = 0;
  // The node numbered last is the innermost leaf. Climbing from it to the root counts one step per
  // cut, 1999 for 2000 strips.
  for (int k = static_cast<int>(nodes.size()) - 1; nodes[k].parent >= 0; k = nodes[k].parent) ++depth;
  EXPECT_EQ(depth, n - 1);
}

}  // namespace
}  // namespace mivo::screentext
