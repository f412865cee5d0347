/*
 * Checks key mappings at two levels: the Keymaps tries on their own, and a Machine that is fed
 * keys against a test host. The machine tests type keys, then look at the cursor or text and at
 * whether keys are still held. Timeout stands in for the pause that ends a wait. The normal-mode
 * fixture covers waiting, precedence and the states where mappings are off; the insert-mode
 * fixture covers keys that are typed at once and taken back when a mapping completes.
 */
#include "sorn/vim/keymaps.hpp"

#include <gtest/gtest.h>

#include "sorn/vim/engine_access_test.hpp"
#include "sorn/vim/testing/host.hpp"

namespace sorn::vim {
namespace {

using testing::Host;
using LineCol = std::pair<int64_t, int64_t>;

// Collects what Each reports, in its order, so a comparison checks the order as well as the
// content.
std::vector<std::pair<std::string, std::string>> List(const Keymaps& maps, Mode mode) {
  std::vector<std::pair<std::string, std::string>> out;
  maps.Each(mode, [&](const std::string& lhs, const std::string& rhs) { out.emplace_back(lhs, rhs); });
  return out;
}

TEST(Keymaps, MapUnmapAndList) {
  Keymaps maps;
  maps.Map(Mode::kNormal, "b", "x");
  maps.Map(Mode::kNormal, "ab", "<C-w>j");
  maps.Map(Mode::kNormal, "a", "l");
  // The empty left-hand side must leave no entry in the list below.
  maps.Map(Mode::kNormal, "", "ignored");
  maps.Map(Mode::kInsert, "<Tab>", "<Space><Space>");
  EXPECT_EQ(List(maps, Mode::kNormal),
            (std::vector<std::pair<std::string, std::string>>{{"a", "l"}, {"ab", "<C-w>j"}, {"b", "x"}}));
  EXPECT_EQ(List(maps, Mode::kInsert), (std::vector<std::pair<std::string, std::string>>{{"<Tab>", "<Space><Space>"}}));
  EXPECT_TRUE(List(maps, Mode::kVisual).empty());

  maps.Unmap(Mode::kNormal, "ab");
  // Unmapping keys that were never mapped, or a mode without mappings, must change nothing.
  maps.Unmap(Mode::kNormal, "zz");
  maps.Unmap(Mode::kVisual, "a");
  EXPECT_EQ(List(maps, Mode::kNormal),
            (std::vector<std::pair<std::string, std::string>>{{"a", "l"}, {"b", "x"}}));
  EXPECT_TRUE(maps.Root(Mode::kNormal)->child("a")->next.empty());  // pruned

  // Unmapping a prefix keeps the longer mapping behind it.
  maps.Map(Mode::kNormal, "cd", "e");
  maps.Map(Mode::kNormal, "c", "f");
  maps.Unmap(Mode::kNormal, "c");
  EXPECT_EQ(List(maps, Mode::kNormal),
            (std::vector<std::pair<std::string, std::string>>{{"a", "l"}, {"b", "x"}, {"cd", "e"}}));
}

class OwnMappings : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = Host::FromLines({"abc def ghi", "second line"}, 1, 1);
    m_ = New(host_);
    m_->Map(Mode::kNormal, "s", "l");
    m_->Map(Mode::kNormal, "sd", "$");
  }
  std::shared_ptr<Host> host_;
  std::unique_ptr<Machine> m_;
};

TEST_F(OwnMappings, CompleteMappingWaitsForALongerOne) {
  EXPECT_TRUE(Type(*m_, "s").Ok());
  EXPECT_TRUE(m_->Waiting());
  EXPECT_FALSE(m_->Idle());
  // The cursor has not moved: in normal mode a held key has no effect until it is resolved.
  EXPECT_EQ(host_->LineCol(), (LineCol{1, 1}));
  EXPECT_TRUE(m_->Timeout().Ok());
  EXPECT_FALSE(m_->Waiting());
  EXPECT_EQ(host_->LineCol(), (LineCol{1, 2}));

  EXPECT_TRUE(Type(*m_, "0sd").Ok());
  // Column 11 is the last character of "abc def ghi", reached by "$"; had "s" fired on its own,
  // the cursor would have moved by "l" first and then seen a "d".
  EXPECT_EQ(host_->LineCol(), (LineCol{1, 11}));

  // s and then a key that breaks the sequence: s runs, then the key.
  EXPECT_TRUE(Type(*m_, "0sw").Ok());
  // "l" moves to column 2, then w goes to "def" at column 5.
  EXPECT_EQ(host_->LineCol(), (LineCol{1, 5}));
  // The right-hand side is never mapped again.
  m_->Map(Mode::kNormal, "l", "j");
  EXPECT_TRUE(Type(*m_, "0s").Ok());
  EXPECT_TRUE(m_->Timeout().Ok());
  EXPECT_EQ(host_->LineCol(), (LineCol{1, 2}));
  EXPECT_TRUE(m_->Timeout().Ok());  // nothing held: nothing happens
}

TEST_F(OwnMappings, UnmapStopsTheWait) {
  m_->Unmap(Mode::kNormal, "sd");
  EXPECT_TRUE(Type(*m_, "s").Ok());
  // Removing "sd" also prunes the node for "d", so "s" has nothing longer to wait for and runs at
  // once.
  EXPECT_FALSE(m_->Waiting());
  EXPECT_EQ(host_->LineCol(), (LineCol{1, 2}));
}

TEST_F(OwnMappings, NoMappingWhileAnOperatorOrPrefixIsPending) {
  m_->Map(Mode::kNormal, "x", "j");
  EXPECT_TRUE(Type(*m_, "fs").Ok());  // "s" is f's character, not the mapping
  EXPECT_FALSE(m_->Waiting());
  EXPECT_TRUE(Type(*m_, "gs").Ok());
  EXPECT_FALSE(m_->Waiting());
  // The operator is set directly, so the check does not depend on how one is typed.
  MachineTest::op(*m_) = "d";
  m_->Feed("s");  // the operator itself may not be built; the key is not held
  EXPECT_FALSE(m_->Waiting());
}

TEST_F(OwnMappings, NopDoesNothing) {
  m_->Map(Mode::kNormal, "n", "<Nop>");
  EXPECT_TRUE(Type(*m_, "n").Ok());
  EXPECT_EQ(host_->LineCol(), (LineCol{1, 1}));
  EXPECT_TRUE(m_->Idle());
}

TEST_F(OwnMappings, LocalSetFiresAtOnceAndComesFirst) {
  auto local = std::make_shared<Keymaps>();
  local->Map(Mode::kNormal, "s", "w");
  local->Map(Mode::kNormal, "sd", "j");
  m_->UseLocal(local);
  EXPECT_TRUE(Type(*m_, "s").Ok());
  // Neither the longer local "sd" nor the machine's own "sd" delays a complete local mapping.
  EXPECT_FALSE(m_->Waiting());
  EXPECT_EQ(host_->LineCol(), (LineCol{1, 5}));
  // Later changes to the local set take effect at once.
  local->Unmap(Mode::kNormal, "s");
  EXPECT_TRUE(Type(*m_, "s").Ok());
  EXPECT_TRUE(m_->Waiting());  // "s" now only begins the local "sd"
  EXPECT_TRUE(Type(*m_, "d").Ok());
  // The local "sd" is "j", which keeps column 5; the machine's own "sd" would have gone to the
  // line's end.
  EXPECT_EQ(host_->LineCol(), (LineCol{2, 5}));
  m_->UseLocal(nullptr);
  EXPECT_TRUE(Type(*m_, "0sd").Ok());
  EXPECT_EQ(host_->LineCol(), (LineCol{2, 11}));
}

TEST_F(OwnMappings, MacrosResolveHeldKeysAtTheirEnd) {
  ASSERT_TRUE(m_->SetRegister('m', Saved{"s"}).Ok());
  EXPECT_TRUE(Type(*m_, "@m").Ok());
  // Playing the macro resolves its trailing "s" without a Timeout, so a held key does not leak
  // into what is typed next.
  EXPECT_FALSE(m_->Waiting());
  EXPECT_EQ(host_->LineCol(), (LineCol{1, 2}));
}

class TypeAhead : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = Host::FromLines({"ab"}, 1, 1);
    m_ = New(host_);
    m_->Map(Mode::kInsert, "jk", "<Esc>");
  }
  std::shared_ptr<Host> host_;
  std::unique_ptr<Machine> m_;
};

TEST_F(TypeAhead, TypedAtOnceAndTakenBackByTheMapping) {
  EXPECT_TRUE(Type(*m_, "ij").Ok());
  // The j is visible while it is still held as a possible start of "jk".
  EXPECT_EQ(host_->str(), "jab");
  EXPECT_TRUE(m_->Waiting());
  EXPECT_TRUE(Type(*m_, "k").Ok());
  EXPECT_EQ(host_->str(), "ab");
  EXPECT_EQ(m_->GetMode(), Mode::kNormal);
  EXPECT_FALSE(m_->Waiting());
  // The taken-back key is not part of the change "." repeats.
  EXPECT_TRUE(Type(*m_, ".").Ok());
  EXPECT_EQ(host_->str(), "ab");
}

TEST_F(TypeAhead, BrokenSequenceKeepsTheTypedKeys) {
  EXPECT_TRUE(Type(*m_, "ijx").Ok());
  // The j stays where it was typed and x follows it; nothing is taken back and typed again.
  EXPECT_EQ(host_->str(), "jxab");
  EXPECT_FALSE(m_->Waiting());
  EXPECT_EQ(m_->GetMode(), Mode::kInsert);
}

TEST_F(TypeAhead, TimeoutLeavesTheKeyTyped) {
  EXPECT_TRUE(Type(*m_, "ij").Ok());
  EXPECT_TRUE(m_->Timeout().Ok());
  EXPECT_EQ(host_->str(), "jab");
  EXPECT_EQ(m_->GetMode(), Mode::kInsert);
  EXPECT_FALSE(m_->Waiting());
}

// Taking keys back restores exactly what they changed, also when a key
// changed more bytes than its own text.
TEST_F(TypeAhead, TakingBackUndoesExpandedTabsAndAbbreviations) {
  m_->ExpandTab(true);
  m_->Map(Mode::kInsert, "\tk", "<Esc>");
  EXPECT_TRUE(Type(*m_, "i<Tab>").Ok());
  // One key has inserted several bytes here, so removing as many bytes as keys would leave spaces
  // behind.
  EXPECT_NE(host_->str().find("  ab"), std::string::npos);  // spaces, not a tab
  EXPECT_TRUE(Type(*m_, "k").Ok());
  EXPECT_EQ(host_->str(), "ab");
  EXPECT_EQ(m_->GetMode(), Mode::kNormal);

  m_->Abbreviate({{"teh", "the"}});
  m_->Map(Mode::kInsert, " k", "x");
  EXPECT_TRUE(Type(*m_, "A teh ").Ok());
  // The last space expanded "teh" to "the". Taking that key back must restore "teh" and drop the
  // space before the mapping inserts "x".
  EXPECT_EQ(host_->str(), "ab the ");
  EXPECT_TRUE(Type(*m_, "k").Ok());
  EXPECT_EQ(host_->str(), "ab tehx");
}

TEST_F(TypeAhead, BracketsAndQuotesAreHeldNotTyped) {
  m_->Map(Mode::kInsert, "(x", "y");
  EXPECT_TRUE(Type(*m_, "i(").Ok());
  EXPECT_TRUE(m_->Waiting());
  EXPECT_EQ(host_->str(), "ab");
  EXPECT_TRUE(Type(*m_, "z").Ok());
  EXPECT_FALSE(m_->Waiting());
  // The bracket reaches the text only when z breaks the sequence. Just the first two bytes are
  // compared.
  EXPECT_EQ(host_->str().substr(0, 2), "(z");
}

}  // namespace
}  // namespace sorn::vim
