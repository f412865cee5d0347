#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "internal/adapter/vision/dispatch_native.hpp"
#include "internal/adapter/vision/vision_native.hpp"
#include "macshim/shimtest/shimtest.hpp"

namespace {

using mivo::vision::native::Recognitions;

// A desktop whose one screen shows random noise, one pixel per point: a
// picture on which recognition finds nothing but could work for minutes.
std::string NoiseDesktop() {
  const std::string path = ::testing::TempDir() + "/detect-noise.png";
  constexpr std::uint32_t kWidth = 1440, kHeight = 900;
  std::vector<std::uint8_t> rgb(std::size_t{3} * kWidth * kHeight);
  std::mt19937 rng(68);
  for (std::uint8_t& v : rgb) v = static_cast<std::uint8_t>(rng());
  macshim::shimtest::WritePng(path, kWidth, kHeight, rgb);
  return R"({"screens": [{"id": 1, "frame": [0, 0, 1440, 900], "image": ")" + path + R"("}],
             "self": {"bundle_id": "com.zarvane.mivo", "name": "mivo"}})";
}

// Requests that run out of time go on in the background only as long as
// their engines take to notice the cancel: none is left running, or waiting
// for its turn, once a generous bound has passed.
TEST(DetectNativeTest, DetectionsThatRunOutOfTimeOnNoiseLeaveNoRecognitionBehind) {
  macshim::shimtest::Stage stage(NoiseDesktop());
  VisionRequestRecord request;
  request.requestTimeoutMS = 300;
  std::vector<std::thread> clients;
  std::vector<std::int32_t> counts(6, -1);
  for (std::size_t i = 0; i < counts.size(); ++i) {
    clients.emplace_back([&, i] {
      VisionResultRecord* r = MivoDetectElementsWithin({0, 0, 1440, 900}, request, -1, nullptr);
      counts[i] = r != nullptr ? r->count : -1;
      MivoFreeVisionResult(r);
    });
  }
  for (std::thread& t : clients) t.join();
  for (std::int32_t count : counts) EXPECT_EQ(count, 0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((Recognitions().Running() > 0 || Recognitions().Waiting() > 0) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(Recognitions().Running(), 0u);
  EXPECT_EQ(Recognitions().Waiting(), 0u);
}

}  // namespace
