/*
 * Feeds strings of keys to a machine built over a small test host and checks what can be observed
 * afterwards: cursor, mode, message, marks and the commands handed to the host. One Type call may
 * hold several commands, and the cursor, marks and mode carry over to the next call on the same
 * machine, so the order of the calls within a test matters. Two tests also reach internal fields
 * through MachineTest. The last test checks only the cursor's bounds, over random keys.
 */
#include <gtest/gtest.h>

#include <random>

#include "sorn/vim/engine_access_test.hpp"
#include "sorn/vim/testing/host.hpp"

namespace sorn::vim {
namespace {

using testing::Host;
using LineCol = std::pair<int64_t, int64_t>;

TEST(Normal, CountsMultiplyAcrossTheRegister) {
  auto host = Host::FromLines({std::string(40, 'x')}, 1, 1);
  auto m = New(host);
  // The counts 2 and 3 multiply to 6, so l goes from column 1 to 7; adding them would stop at 6.
  EXPECT_TRUE(Type(*m, "2\"a3l").Ok());
  EXPECT_EQ(host->LineCol(), (LineCol{1, 7}));
  EXPECT_TRUE(m->Idle());
  // A count typed before the register alone still counts.
  EXPECT_TRUE(Type(*m, "4\"bl").Ok());
  // Column 7 plus 4: the counts of the command before must not leak into this one.
  EXPECT_EQ(host->LineCol(), (LineCol{1, 11}));
  // <Esc> drops a typed count, register or prefix.
  EXPECT_TRUE(Type(*m, "9<Esc>l\"a<Esc>lg<Esc>l").Ok());
  // Three single steps from column 11, one for each l that follows an <Esc>.
  EXPECT_EQ(host->LineCol(), (LineCol{1, 14}));
  EXPECT_TRUE(m->Idle());
  // Counts saturate instead of overflowing.
  EXPECT_TRUE(Type(*m, "99999999999999999999h").Ok());
  EXPECT_EQ(host->LineCol(), (LineCol{1, 1}));
}

TEST(Normal, PendingOperatorGathersForceAndPrefixes) {
  auto host = Host::FromLines({"foo bar"}, 1, 1);
  auto m = New(host);
  // Setting the field directly bypasses the key reader, which is why Shown() below lists v and i
  // but no d.
  MachineTest::op(*m) = "d";  // as if d had been typed
  EXPECT_TRUE(Type(*m, "v").Ok());
  EXPECT_EQ(MachineTest::force(*m), "v");
  EXPECT_TRUE(Type(*m, "i").Ok());  // a text-object prefix, not insert mode
  EXPECT_EQ(m->GetMode(), Mode::kNormal);
  EXPECT_FALSE(m->Idle());
  EXPECT_EQ(m->Shown(), "vi");
}

TEST(Normal, WindowCommandsAndTabPagesGoToTheHost) {
  auto host = Host::FromLines({"abc"}, 1, 1);
  auto m = New(host);
  // All the keys go to one machine, so a count left over from one entry would show up in the next.
  // Without a count, gt sends no number but gT sends 1.
  for (const char* keys : {"3<C-w>j", "<C-w>j", "gt", "4gt", "gT", "2gT", "ZZ", "ZQ", "<C-^>", "5<C-^>"}) {
    EXPECT_TRUE(Type(*m, keys).Ok()) << keys;
  }
  EXPECT_EQ(host->unhandled(), (std::vector<std::string>{"3<C-w>j", "<C-w>j", ":tabnext", ":tabnext 4",
                                                         ":tabprevious 1", ":tabprevious 2", ":x", ":q!",
                                                         ":b #", ":b 5"}));
  EXPECT_TRUE(m->Idle());
}

TEST(Normal, KeysThatLeadNowhereDoNothing) {
  // The cursor starts on the middle of three characters, so a stray step to either side would
  // show.
  auto host = Host::FromLines({"abc"}, 1, 2);
  auto m = New(host);
  for (const char* keys : {"[x", "]q", "m!", "m<Esc>", "q<Esc>", "@<Esc>", "\"<Esc>", "<C-k>", "zy"}) {
    Error err = Type(*m, keys);
    EXPECT_TRUE(err.Ok()) << keys << ": " << err.Text();
    EXPECT_EQ(host->LineCol(), (LineCol{1, 2})) << keys;
    EXPECT_TRUE(m->Idle()) << keys;
  }
  // Neither q<Esc> nor any other entry may have started a recording.
  EXPECT_EQ(m->Recording(), 0u);
  EXPECT_EQ(host->str(), "abc");
}

TEST(Normal, MarksSetFromTheCursor) {
  auto host = Host::FromLines({"abc", "def"}, 2, 2);
  auto m = New(host);
  EXPECT_TRUE(Type(*m, "mam`mZm[").Ok());
  EXPECT_EQ(host->GetMark('a'), 5);
  EXPECT_EQ(host->GetMark('\''), 5);  // the back-quote is stored as "'"
  EXPECT_EQ(host->GetMark('Z'), 5);
  EXPECT_EQ(host->GetMark('['), 5);
}

TEST(Normal, FollowFlagByCount) {
  auto host = Host::FromLines({"abc"});
  auto m = New(host);
  EXPECT_TRUE(Type(*m, "q=").Ok());
  EXPECT_TRUE(MachineTest::follow(*m));
  // The flag is already on here, so this shows that a count of 1 sets it and does not toggle it.
  EXPECT_TRUE(Type(*m, "1q=").Ok());
  EXPECT_TRUE(MachineTest::follow(*m));
  EXPECT_TRUE(Type(*m, "2q=").Ok());
  EXPECT_FALSE(MachineTest::follow(*m));
  EXPECT_EQ(m->Recording(), 0u);
}

TEST(Normal, DescribeCharacter) {
  // The literal is split because a hex escape takes every hex digit that follows, and the "e"
  // would become part of \xA9.
  auto host = Host::FromLines({"\xC3\xA9" "e\xCC\x81", ""}, 1, 1);
  auto m = New(host);
  EXPECT_TRUE(Type(*m, "ga").Ok());
  EXPECT_EQ(m->Message(), "\xC3\xA9 is 233, hex e9, octal 351, digraph e'");
  EXPECT_TRUE(Type(*m, "g8").Ok());
  EXPECT_EQ(m->Message(), "c3 a9");
  EXPECT_TRUE(Type(*m, "lg8").Ok());  // a cluster of two code points
  EXPECT_EQ(m->Message(), "65 + cc 81");
  EXPECT_TRUE(Type(*m, "jga").Ok());
  EXPECT_EQ(m->Message(), "no character under the cursor");
}

TEST(Normal, VisualAndCommandLineEntries) {
  auto host = Host::FromLines({"abc", "def", "ghi"}, 1, 2);
  auto m = New(host);
  EXPECT_TRUE(Type(*m, "V").Ok());
  EXPECT_EQ(m->GetMode(), Mode::kVisual);

  auto host2 = Host::FromLines({"abc"});
  auto m2 = New(host2);
  EXPECT_TRUE(Type(*m2, "3:").Ok());
  EXPECT_EQ(m2->GetMode(), Mode::kCommandLine);
  // A count of 3 becomes a range of three lines: the current one and the two after it.
  EXPECT_EQ(m2->Line(), ":.,.+2");
}


// Any key sequence leaves the machine answering and the cursor inside the
// text: random keys (fixed seeds) over mappings, counts, registers, macros,
// marks, undo and the edits they reach.
TEST(Normal, RandomKeysNeverBreakTheMachine) {
  const std::vector<std::string> keys = {
      "h", "j", "k", "l", "w", "b", "e", "W", "B", "E", "g", "G", "0", "$", "^", "f", "t", "F",
      "T", ";", ",", "%", "(", ")", "{", "}", "[", "]", "d", "c", "y", "p", "P", "x", "u", "<C-r>",
      "U", ".", "q", "a", "@", "\"", "1", "2", "3", "9", "m", "'", "`", "<Esc>", "i", "o", "O",
      "A", "z", "Z", "r", "s", "~", "J", ">", "<", "<CR>", "<BS>", "H", "M", "L", "|", "_", "-",
      "+", "<C-o>", "<C-i>", "<C-a>", "<C-x>", "\t", " ", "\xC3\xA9", "<C-w>", "<Plug>(x)", "<C-End>"};
  for (unsigned seed = 1; seed <= 8; ++seed) {
    // std::mt19937 gives the same sequence on every platform, so a failing seed can be replayed.
    std::mt19937 rng(seed);
    auto host = Host::FromLines({"foo(bar) baz.", "", "\tqux \xC3\xA9 \xE4\xB8\xAD x", "  last line!"});
    auto m = New(host);
    m->Map(Mode::kNormal, "s", "dw");
    // "s" is also the start of "sd", so after s the machine has to wait for another key or for
    // Timeout().
    m->Map(Mode::kNormal, "sd", "x");
    m->Map(Mode::kInsert, "jk", "<Esc>");
    if (seed % 2 == 0) m->VirtualEdit("all");
    for (int i = 0; i < 2000; ++i) {
      m->Feed(keys[rng() % keys.size()]);
      if (m->Waiting() && rng() % 3 == 0) m->Timeout();
      ASSERT_GE(host->Cursor(), 0);
      // The end of the text is allowed as a cursor position, hence less than or equal.
      ASSERT_LE(host->Cursor(), static_cast<int64_t>(host->str().size())) << "seed " << seed;
    }
  }
}

}  // namespace
}  // namespace sorn::vim
