/*
 * Drives a hint manager key by key, directly or through a router, and checks what it passes to its
 * update callback, what input stays typed, and what it returns or logs. Labels builds the
 * collections, and Drawn turns hints into short strings that draws_ gathers, one entry per
 * notification. The fixture holds mu_ from construction on, and only the test of refused calls
 * lets it go early. The last test uses a manager of its own without a mutex.
 */
#include "internal/domain/hint/manager.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace mivo::hint {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Makes one hint per label in the order given. Each sits on an element with its own id ("e0",
// "e1", ...) and its own place, 10 further along x than the one before.
CollectionPtr Labels(std::initializer_list<std::string> labels) {
  std::vector<HintPtr> hints;
  int i = 0;
  for (const std::string& l : labels) {
    auto e = element::NewElement("e" + std::to_string(i), geom::R(i * 10, 0, i * 10 + 5, 5), "AXButton").value();
    ++i;
    hints.push_back(NewHint(l, e, e->Center()).value());
  }
  return NewCollection(std::move(hints));
}

// Writes a hint as label, slash, matched prefix: "DA" with "D" typed reads "DA/D", and "DA/" means
// that no prefix is marked.
std::vector<std::string> Drawn(const std::vector<HintPtr>& hints) {
  std::vector<std::string> out;
  for (const auto& h : hints) out.push_back(h->Label() + "/" + h->MatchedPrefix());
  return out;
}

// A manager wired as the mode handler wires it: its main lock held around
// every call, and a callback that records what would be drawn.
class ManagerTest : public ::testing::Test {
 protected:
  ManagerTest() : logs_(std::make_shared<logging::Capture>()), manager_(logs_, &mu_), lock_(mu_) {
    manager_.SetUpdateCallback([this](const std::vector<HintPtr>& hints) {
      // Runs at each notification, so a draw sent without the lock fails the test that caused it.
      EXPECT_TRUE(mu_.HeldByCurrentThread());
      draws_.push_back(Drawn(hints));
    });
  }

  std::shared_ptr<logging::Capture> logs_;
  syncutil::OwnedMutex mu_;
  Manager manager_;
  // Declared after mu_ and manager_, so it is taken last and released before either of them is
  // destroyed.
  std::unique_lock<syncutil::OwnedMutex> lock_;
  std::vector<std::vector<std::string>> draws_;
};

TEST_F(ManagerTest, NarrowsThenReportsExactLabelWithoutDrawing) {
  ASSERT_TRUE(manager_.SetHints(Labels({"A", "S", "DA", "DS"})).has_value());
  EXPECT_THAT(draws_.back(), ElementsAre("A/", "S/", "DA/", "DS/"));

  Router router = NewRouter(&manager_, nullptr);
  auto r = router.RouteKey("d");  // lower-case keys match upper-case labels
  ASSERT_TRUE(r.has_value());
  // No exact hint and not unmatched: "D" begins two labels, so the manager waits for another key.
  EXPECT_EQ(r->ExactHint(), nullptr);
  EXPECT_FALSE(r->IsUnmatched());
  EXPECT_THAT(draws_.back(), ElementsAre("DA/D", "DS/D"));
  EXPECT_EQ(manager_.CurrentInput(), "D");
  // The matched prefix is on the hints handed to the callback; the filtered hints themselves carry
  // none.
  EXPECT_THAT(Drawn(manager_.FilteredHints()), ElementsAre("DA/", "DS/"));
  ASSERT_EQ(logs_->Find("Hints filtered by input").size(), 1u);
  EXPECT_EQ(logs_->Find("Hints filtered by input")[0].FieldText("filtered_count"), "2");

  // Counted before the completing key, so that a draw caused by the exact match would show up.
  const std::size_t draws = draws_.size();
  r = router.RouteKey("a");
  ASSERT_TRUE(r.has_value());
  ASSERT_NE(r->ExactHint(), nullptr);
  EXPECT_EQ(r->ExactHint()->Label(), "DA");
  EXPECT_EQ(r->ExactHint()->MatchedPrefix(), "DA");
  EXPECT_EQ(draws_.size(), draws);
  EXPECT_EQ(logs_->Find("Hint exact match found").size(), 1u);
}

TEST_F(ManagerTest, UnmatchedKeyStartsOverOrExits) {
  ASSERT_TRUE(manager_.SetHints(Labels({"A", "S", "DA", "DS"})).has_value());
  Router router = NewRouter(&manager_, nullptr);
  ASSERT_TRUE(router.RouteKey("d").has_value());
  // No label begins with "DX", so the typed "D" is dropped as well and all four hints are drawn
  // again.
  auto r = router.RouteKey("x");
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->IsUnmatched());
  EXPECT_EQ(manager_.CurrentInput(), "");
  EXPECT_THAT(draws_.back(), ElementsAre("A/", "S/", "DA/", "DS/"));

  // With this set, the same key is reported as unmatched instead, and nothing is redrawn.
  manager_.SetExitOnUnmatched(true);
  const std::size_t draws = draws_.size();
  r = router.RouteKey("x");
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->IsUnmatched());
  EXPECT_EQ(manager_.CurrentInput(), "X");  // the unmatched key stays typed
  EXPECT_EQ(draws_.size(), draws);

  // Clear ends the activation and forgets exit-on-unmatched.
  ASSERT_TRUE(manager_.Clear().has_value());
  EXPECT_FALSE(manager_.ExitOnUnmatched());
  EXPECT_EQ(manager_.CurrentInput(), "");
  EXPECT_THAT(manager_.FilteredHints(), IsEmpty());
  EXPECT_EQ(draws_.size(), draws);
}

// Search results may carry a typed label prefix; starting over drops it,
// while hints without one are handed back as they are.
TEST_F(ManagerTest, StartingOverDrawsNoMatchedPrefix) {
  const CollectionPtr all = Labels({"SA", "SD"});
  std::vector<HintPtr> found;
  for (const HintPtr& h : all->All()) found.push_back(h->WithMatchedPrefix("S"));
  ASSERT_TRUE(manager_.SetHints(NewCollection(found)).has_value());
  EXPECT_THAT(draws_.back(), ElementsAre("SA/S", "SD/S"));
  // Neither label begins with "X", which forces the start over.
  ASSERT_TRUE(manager_.HandleInput("x").has_value());
  EXPECT_THAT(draws_.back(), ElementsAre("SA/", "SD/"));

  const CollectionPtr plain = Labels({"A", "S"});
  ASSERT_TRUE(manager_.SetHints(plain).has_value());
  std::vector<HintPtr> handed;
  // Replaces the fixture's callback, because the strings from Drawn could not tell a copied hint
  // from the original. The comparison below is between pointers.
  manager_.SetUpdateCallback([&](const std::vector<HintPtr>& hints) { handed = hints; });
  ASSERT_TRUE(manager_.HandleInput("x").has_value());
  EXPECT_EQ(handed, plain->All());
}

TEST_F(ManagerTest, IgnoresNamedKeysAndKeysWithoutHints) {
  auto r = manager_.HandleInput("a");  // no collection yet
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->exact_found);
  EXPECT_TRUE(draws_.empty());

  ASSERT_TRUE(manager_.SetHints(Labels({"A", "S"})).has_value());
  const std::size_t draws = draws_.size();
  // Names of several letters, an empty key and a non-ASCII character are neither matches nor
  // misses, so they must leave the input and the drawing alone.
  for (std::string_view key : {"Up", "", "é", "Escape"}) {
    r = manager_.HandleInput(key);
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->exact_found || r->unmatched) << key;
  }
  EXPECT_EQ(manager_.CurrentInput(), "");
  EXPECT_EQ(draws_.size(), draws);
}

TEST_F(ManagerTest, Backspace) {
  ASSERT_TRUE(manager_.SetHints(Labels({"AA", "AS", "SA"})).has_value());
  // Drops the draw made by SetHints, so that the next back() can only come from the backspace.
  draws_.clear();
  ASSERT_TRUE(manager_.HandleBackspace().has_value());  // nothing typed: as Reset
  EXPECT_THAT(draws_.back(), ElementsAre("AA/", "AS/", "SA/"));

  ASSERT_TRUE(manager_.HandleInput("a").has_value());
  EXPECT_THAT(draws_.back(), ElementsAre("AA/A", "AS/A"));
  ASSERT_TRUE(manager_.HandleBackspace().has_value());
  EXPECT_THAT(draws_.back(), ElementsAre("AA/", "AS/", "SA/"));
  EXPECT_EQ(manager_.CurrentInput(), "");
}

TEST_F(ManagerTest, RefusesCallerWithoutTheLock) {
  // "A" begins two labels and so narrows, while "S" is complete after one key; the end of the test
  // needs both cases.
  const CollectionPtr first = Labels({"AA", "AS", "S"});
  ASSERT_TRUE(manager_.SetHints(first).has_value());
  lock_.unlock();
  draws_.clear();

  // Checks the text, which names the refusing operation, and the error's identity. A failed ASSERT
  // returns from this lambda only, so the test goes on and still joins its thread below.
  const auto expect_refused = [](const derrors::MaybeError& err, std::string_view op) {
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->Text(), "hint.Manager." + std::string(op) + ": caller must hold externalMu");
    EXPECT_TRUE(derrors::Is(err, ErrExternalLockNotHeld()));
  };
  expect_refused(derrors::ErrorOf(manager_.SetHints(Labels({"X"}))), "SetHints");
  EXPECT_EQ(manager_.Hints(), first);  // unchanged
  expect_refused(derrors::ErrorOf(manager_.Reset()), "Reset");
  expect_refused(derrors::ErrorOf(manager_.Clear()), "Clear");
  EXPECT_EQ(manager_.Hints(), first);

  // Another thread holding the lock does not count as the caller holding it.
  syncutil::Signal held, done;
  // The first signal proves that the other thread owns the mutex before Reset is tried; the second
  // keeps it owned until the check is over.
  std::thread other([&] {
    std::scoped_lock l(mu_);
    held.Fire();
    done.Wait();
  });
  held.Wait();
  expect_refused(derrors::ErrorOf(manager_.Reset()), "Reset");
  done.Fire();
  other.join();

  // Keys are taken before the notification is refused; nothing is drawn.
  auto r = manager_.HandleInput("a");
  ASSERT_FALSE(r.has_value());
  expect_refused(r.error(), "immediateUpdate");
  EXPECT_EQ(manager_.CurrentInput(), "A");
  expect_refused(derrors::ErrorOf(manager_.HandleBackspace()), "immediateUpdate");
  EXPECT_EQ(manager_.CurrentInput(), "");
  Router router = NewRouter(&manager_, nullptr);
  ASSERT_FALSE(router.RouteKey("x").has_value());  // starting over notifies
  // "S" matches exactly only because the refused "x" before it left no input behind.
  EXPECT_TRUE(router.RouteKey("s").value().ExactHint() != nullptr);  // an exact label does not
  EXPECT_THAT(draws_, IsEmpty());
}

// Built without a mutex, the manager notifies even though this test holds no lock.
TEST(Manager, NoExternalLockMeansNoCheck) {
  Manager manager(nullptr);
  std::vector<std::vector<std::string>> draws;
  manager.SetUpdateCallback([&](const std::vector<HintPtr>& hints) { draws.push_back(Drawn(hints)); });
  ASSERT_TRUE(manager.SetHints(Labels({"A", "SA", "SS"})).has_value());
  ASSERT_TRUE(manager.HandleInput("s").has_value());
  EXPECT_THAT(draws.back(), ElementsAre("SA/S", "SS/S"));
}

}  // namespace
}  // namespace mivo::hint
