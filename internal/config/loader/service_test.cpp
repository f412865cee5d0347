/*
 * Checks how Service changes its running configuration: through loads and reloads from files,
 * through Update and Replace with ready-made records, and through a single saved override. The
 * recurring rule is that a refused configuration leaves the running one as it was, so tests first
 * load a good value and read it back through Get after the failure. Files come from a ScratchEnv.
 * HeldAlert keeps an alert up so that a second failure arrives while the first is still showing,
 * and the watcher tests read their queues with TryReceive to tell a delivered configuration from a
 * skipped one.
 */
#include "internal/config/loader/service.hpp"

#include <condition_variable>
#include <filesystem>
#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/config/loader/testutil_test.hpp"

namespace mivo::loader {
namespace {

using ::testing::HasSubstr;
using testing::ScratchEnv;

// The parameter is taken by value, so passing a named record copies it and the test can use that
// record again.
std::shared_ptr<const config::Config> Shared(config::Config cfg) {
  return std::make_shared<const config::Config>(std::move(cfg));
}

// An alert that stays up until the test releases it.
class HeldAlert : public AlertProvider {
 public:
  // Blocks the calling thread until Release. Waiting on cv_ gives up mu_, which is what lets
  // WaitShown, Shown and Release in meanwhile.
  derrors::Status ShowAlert(const ctx::Context&, const std::string& message, const std::string& path) override {
    std::unique_lock lock(mu_);
    ++shown_;
    message_ = message;
    path_ = path;
    cv_.notify_all();
    // released_ is never reset, so an alert shown after Release returns at once.
    cv_.wait(lock, [&] { return released_; });
    return {};
  }
  // Waits for a count of at least n, so it also returns when the alert came up before the call.
  void WaitShown(int n) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return shown_ >= n; });
  }
  void Release() {
    std::scoped_lock lock(mu_);
    released_ = true;
    cv_.notify_all();
  }
  int Shown() {
    std::scoped_lock lock(mu_);
    return shown_;
  }
  // Written under mu_ but read by the test without it. That works after WaitShown(1) has returned,
  // as long as no second alert writes them.
  std::string message_, path_;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int shown_ = 0;
  bool released_ = false;
};

TEST(Service, InvalidReloadKeepsStateAndShowsOneAlert) {
  ScratchEnv env;
  const std::string path = env.Write("c.toml", "[hints]\nmax_depth = 4\n");
  auto alert = std::make_shared<HeldAlert>();
  auto service = Service::New(nullptr, "", nullptr, alert);
  auto [loaded, err] = service->ReloadWithAppContext(ctx::Context::Background(), path, nullptr);
  ASSERT_FALSE(err) << err->Text();
  EXPECT_EQ(service->Get()->hints.max_depth, 4);
  EXPECT_EQ(service->Path(), path);
  // Written hands out a shared pointer, so the later comparison asks for the very same object and
  // not just equal contents.
  const auto written_before = service->Written();

  // This is well-formed TOML with an unacceptable level, so the failure comes from validation, as
  // the "validate config" text below confirms.
  env.Write("c.toml", "[logging]\nlog_level = \"loud\"\n");
  auto log = std::make_shared<logging::Capture>();
  auto [first, first_err] = service->ReloadWithAppContext(ctx::Context::Background(), path, log);
  ASSERT_TRUE(first_err);
  EXPECT_EQ(first_err->Code(), derrors::kInvalidConfig);
  EXPECT_THAT(first_err->Text(), HasSubstr("validate config"));
  // The second reload has to find the first alert still up. Without this wait it could run before
  // the alert is shown.
  alert->WaitShown(1);
  auto [second, second_err] = service->ReloadWithAppContext(ctx::Context::Background(), path, log);
  ASSERT_TRUE(second_err);
  EXPECT_EQ(log->Find("Config validation alert already showing; not queueing another").size(), 1u);
  // Must come before service.reset(), which joins the alert task: that task cannot end while
  // ShowAlert is still waiting.
  alert->Release();

  EXPECT_EQ(service->Get()->hints.max_depth, 4);
  EXPECT_EQ(service->Written(), written_before);
  EXPECT_EQ(service->Path(), path);
  EXPECT_THAT(alert->message_, HasSubstr("log_level"));
  EXPECT_EQ(alert->path_, path);
  service.reset();  // joins the alert task
  // Read after the join, so a second alert started late would be counted too.
  EXPECT_EQ(alert->Shown(), 1);
}

// A configuration path that turns into something other than a regular
// file: reload and run-time set refuse it at once and the running
// configuration stays.
TEST(Service, AConfigurationPathThatIsNoLongerAFileIsRefusedAtOnce) {
  ScratchEnv env;
  const std::string path = env.Write("c.toml", "[hints]\nmax_depth = 4\n");
  auto service = Service::New(nullptr, "");
  ASSERT_TRUE(service->LoadAndApply(path).has_value());
  // The regular file goes first so that the FIFO can take over the same name.
  std::filesystem::remove(path);
  env.Fifo("c.toml");
  // Opening a FIFO for reading normally waits until a writer opens it, hence the wrapper around
  // the call.
  auto [loaded, err] = ScratchEnv::WithoutBlocking(
      path, [&] { return service->ReloadWithAppContext(ctx::Context::Background(), path, nullptr); });
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Code(), derrors::kInvalidConfig);
  EXPECT_THAT(err->Text(), HasSubstr("read " + path + ": a FIFO, not a regular file"));
  EXPECT_EQ(service->Get()->hints.max_depth, 4);

  // Saving a field reads the override file next to c.toml first, so a FIFO there stops the save.
  // The code is kConfigIOFailed here, against kInvalidConfig for the main file.
  const std::string override_path = env.Fifo("c.override.toml");
  auto saved = ScratchEnv::WithoutBlocking(override_path, [&] { return service->SaveOverrideField("hints.max_depth", "5"); });
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().Code(), derrors::kConfigIOFailed);
  EXPECT_THAT(saved.error().Text(), HasSubstr("read " + override_path + ": a FIFO"));
}

// A load that throws on the way (here the backend hook runs out of memory)
// refuses the file like any other fault: a reload answers an error and the
// running configuration stays.
TEST(Service, ALoadThatThrowsRefusesTheFile) {
  ScratchEnv env;
  const std::string path = env.Write("c.toml", "[hints]\nmax_depth = 4\n");
  auto service = Service::New(nullptr, "");
  ASSERT_TRUE(service->LoadAndApply(path).has_value());
  // Installed after the first load, so that one succeeds and leaves 4 as the running value. The
  // return type is spelled out because a body that only throws would otherwise deduce void.
  service->WithBackendInert([](const config::Config&, const config::Written&) -> parity::Declaration {
    throw std::bad_alloc();
  });
  env.Write("c.toml", "[hints]\nmax_depth = 5\n");
  LoadResult r = service->LoadWithValidation(path);
  ASSERT_TRUE(r.validation_error);
  EXPECT_EQ(r.validation_error->Code(), derrors::kInvalidConfig);
  // The tail is the what() text of std::bad_alloc, which the standard leaves to the library
  // implementation.
  EXPECT_EQ(r.validation_error->Text(),
            "[INVALID_CONFIG] configuration load config file failed: std::bad_alloc");
  EXPECT_EQ(r.config_path, path);
  // A refused load carries the defaults, not the 5 that stands in the file.
  EXPECT_EQ(*r.config, config::DefaultConfig());

  auto [loaded, err] = service->ReloadWithAppContext(ctx::Context::Background(), path, nullptr);
  ASSERT_TRUE(err);
  EXPECT_EQ(service->Get()->hints.max_depth, 4);
  EXPECT_EQ(service->Path(), path);
}

TEST(Service, WatchersGetTheCurrentThenWhatFindsRoom) {
  ScratchEnv env;
  auto service = Service::New(nullptr, "");
  auto [watch_ctx, cancel] = ctx::WithCancel(ctx::Context::Background());
  // Watch queues the current configuration at once, so the queue is already full when the first
  // Update comes.
  auto queue = service->Watch(watch_ctx);

  config::Config a = config::DefaultConfig();
  a.hints.max_depth = 11;
  ASSERT_TRUE(service->Update(Shared(a), nullptr).has_value());
  // The queue still held the first configuration: that update was skipped.
  auto first = queue->TryReceive();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->hints.max_depth, config::DefaultConfig().hints.max_depth);
  // The skipped update (11) is not delivered later either; a watcher that falls behind has to ask
  // Get.
  EXPECT_EQ(queue->TryReceive(), nullptr);
  config::Config b = config::DefaultConfig();
  b.hints.max_depth = 12;
  ASSERT_TRUE(service->Update(Shared(b), nullptr).has_value());
  auto got = queue->TryReceive();
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->hints.max_depth, 12);

  // Replace never notifies.
  service->Replace(Shared(a), nullptr);
  EXPECT_EQ(queue->TryReceive(), nullptr);
  EXPECT_EQ(service->Get()->hints.max_depth, 11);

  cancel();
  // Receive comes before Closed, so the check does not depend on the queue being closed by the
  // time cancel returns.
  EXPECT_EQ(queue->Receive(), nullptr);
  EXPECT_TRUE(queue->Closed());
}

TEST(Service, UpdateRefusesAnInvalidConfiguration) {
  auto service = Service::New(nullptr, "");
  config::Config bad = config::DefaultConfig();
  bad.logging.log_level = "loud";
  auto updated = service->Update(Shared(bad), nullptr);
  ASSERT_FALSE(updated.has_value());
  EXPECT_EQ(updated.error().Code(), derrors::kInvalidConfig);
  EXPECT_EQ(service->Get()->logging.log_level, "info");
}

TEST(Service, WrittenFallsBackToTheEffectiveConfiguration) {
  auto service = Service::New(nullptr, "");
  // Nothing has been set as written yet, so both calls answer the same pointer.
  EXPECT_EQ(service->Written(), service->Get());
  auto written = Shared(config::DefaultConfigForDecoding());
  // Passing null is ignored and does not clear the earlier value.
  service->WithWritten(written).WithWritten(nullptr);
  EXPECT_EQ(service->Written(), written);
  auto anim = service->Animation();
  ASSERT_TRUE(anim.has_value());
  EXPECT_EQ(anim->cursor.steps, service->Get()->smooth_cursor.steps);
  EXPECT_EQ(anim->scroll.duration_per_pixel, service->Get()->smooth_scroll.duration_per_pixel);
}

TEST(Service, ReloadWithoutAPathSearchesAgain) {
  ScratchEnv env;
  auto service = Service::New(nullptr, "");
  // Finding no file is not an error: the reload succeeds and the path stays empty.
  ASSERT_TRUE(service->ReloadConfig("").has_value());
  EXPECT_EQ(service->Path(), "");
  env.Write("work/mivo.toml", "[hints]\nmax_depth = 8\n");
  ASSERT_TRUE(service->ReloadConfig("").has_value());
  // Written under work/ but reported as a bare name, so the search answers a path relative to the
  // working directory.
  EXPECT_EQ(service->Path(), "mivo.toml");
  EXPECT_EQ(service->Get()->hints.max_depth, 8);
  // The table header is not closed, so this fails as TOML syntax, and the 8 from the last good
  // load remains.
  env.Write("work/mivo.toml", "[hints\n");
  EXPECT_FALSE(service->LoadAndApply("").has_value());
  EXPECT_EQ(service->Get()->hints.max_depth, 8);
}

TEST(Service, ReloadStopsNotifyingOnceTheContextEnds) {
  ScratchEnv env;
  auto service = Service::New(nullptr, "");
  auto q1 = service->Watch(ctx::Context::Background());
  auto q2 = service->Watch(ctx::Context::Background());
  // Takes out the configuration queued by Watch, so whatever is found later must come from the
  // reload.
  q1->TryReceive();
  q2->TryReceive();
  auto [reload_ctx, cancel] = ctx::WithCancel(ctx::Context::Background());
  cancel();
  auto reloaded = service->Reload(reload_ctx, "");
  ASSERT_FALSE(reloaded.has_value());
  EXPECT_EQ(reloaded.error().Code(), derrors::kContextCanceled);
  // The context ended before Reload began, yet the first watcher is still served; the stop falls
  // between the two watchers.
  EXPECT_NE(q1->TryReceive(), nullptr);
  EXPECT_EQ(q2->TryReceive(), nullptr);
}

}  // namespace
}  // namespace mivo::loader
