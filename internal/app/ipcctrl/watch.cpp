// The watch stream: a status line, then one line per event of the bus. A
// reader that falls behind loses events without ever making a publisher
// wait; the stream then sends a fresh status line saying how many it lost,
// so the reader's picture is correct again.
#include "internal/app/ipcctrl/internal.hpp"
#include "internal/domain/event/catalog.hpp"
#include "internal/textfmt/textfmt.hpp"

namespace mivo::ipcctrl {
namespace {

// Serves one watch request by subscribing to the event bus, sending a status line, then forwarding
// events until the receive ends or a send fails. The variable high_water, the sequence number up
// to which the reader's picture is complete, ties the steps together: events at or below it are
// skipped, and both a sent event and a resync move it forward. Arguments are checked in full
// before anything is subscribed, so a bad filter sends no line.
constexpr std::size_t kWatchQueue = 64;
constexpr std::string_view kEventValueMessage =
    "--event requires a value (use comma-separated: --event=mode_enter,mode_exit)";

// Returns nothing for a name the catalog knows. The empty name and `snapshot` are tested first to
// give them messages of their own instead of the catalog listing.
derrors::MaybeError CheckWatchEvent(const std::string& name) {
  if (name.empty()) return derrors::New(derrors::kInvalidInput, std::string(kEventValueMessage));
  if (name == "snapshot") {
    return derrors::New(derrors::kInvalidInput, "snapshot lines always come, so --event takes the events only");
  }
  if (event::Lookup(name)) return std::nullopt;
  std::string names;
  for (const auto& n : event::All()) names += (names.empty() ? "" : ", ") + n;
  return derrors::Newf(derrors::kInvalidInput, "%q is not an event watch streams, which are %s", name, names);
}

// Both spellings may be mixed and repeated, and their names add up: `--event=a,b --event c` checks
// a, b and c in that order. Without arguments the result is an empty list. The first bad name or
// argument ends the parse.
derrors::Result<std::vector<event::Name>> WatchFilter(const std::vector<std::string>& args) {
  std::vector<event::Name> names;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string value;
    if (arg.starts_with("--event=")) {
      value = arg.substr(std::string_view("--event=").size());
    } else if (arg == "--event") {
      // The bounds test must come before ++i below, which consumes the next argument as the value
      // whatever it looks like.
      if (i + 1 >= args.size()) return derrors::Fail(derrors::New(derrors::kInvalidInput, std::string(kEventValueMessage)));
      value = args[++i];
    } else {
      return derrors::Failf(derrors::kInvalidInput, "unexpected argument for watch: %s", arg);
    }
    for (std::string& name : SplitCommas(value)) {
      if (auto err = CheckWatchEvent(name)) return derrors::Fail(*err);
      names.push_back(std::move(name));
    }
  }
  return names;
}

ipcwire::WatchLine WatchLineFor(const event::Event& e) {
  ipcwire::WatchLine line;
  line.seq = e.seq;
  line.event = e.name;
  line.mode = e.mode;
  line.reason = e.reason;
  line.action = e.action;
  line.bundle_id = e.bundle_id;
  line.slot = e.slot;
  line.monitor = e.monitor;
  // Here and below, fields are copied only for the events they belong to; for other events the
  // line keeps its own defaults.
  if (e.name == event::kConfigReload) line.ok = e.ok;
  if (e.name == event::kScrollInvert || e.name == event::kScreenShareHide) line.on = e.on;
  if (e.name == event::kSelect || e.name == event::kCursorSave) {
    line.x = e.point.x;
    line.y = e.point.y;
  }
  if (e.name == event::kStickyModifiers) line.modifiers = e.modifiers;
  return line;
}

}  // namespace

derrors::MaybeError Controller::HandleWatch(const ctx::Context& c, const Command& command, const SendFunc& send) {
  if (!deps_.events) return derrors::New(derrors::kNotSupported, "this daemon publishes no events");
  auto filter = WatchFilter(command.args);
  if (!filter) return filter.error();

  // Subscribing comes before Seq() and the first status. An event published in between is queued
  // and then skipped as already covered; the other way round it would be neither in the status nor
  // in the queue.
  event::Subscription sub = deps_.events->SubscribeTo(kWatchQueue, *filter);
  const auto snapshot_at = [&](std::uint64_t seq, std::uint64_t dropped) -> derrors::MaybeError {
    auto status = info_->Status();
    if (!status) return derrors::New(derrors::kActionFailed, "config not available");
    ipcwire::WatchLine line{.seq = seq, .event = "snapshot", .dropped = dropped, .status = std::move(*status)};
    return derrors::ErrorOf(send(ipcwire::ToJSON(line)));
  };
  std::uint64_t high_water = deps_.events->Seq();
  if (auto err = snapshot_at(high_water, 0)) return err;

  // Replaces whatever was lost by one status line.
  const auto resync = [&](std::uint64_t extra) -> derrors::MaybeError {
    // Draining comes before the status is read, so the status is at least as new as drained.seq.
    // high_water moves only once the line has been sent.
    const event::Drained drained = sub.Drain();
    if (auto err = snapshot_at(drained.seq, extra + drained.missed)) return err;
    high_water = drained.seq;
    return std::nullopt;
  };

  event::Receiver<event::Event> events = sub.Events();
  for (;;) {
    auto got = events.Recv(c);
    if (got.status != event::RecvStatus::kOk) return std::nullopt;  // cancelled or closed
    const event::Event& e = *got.value;
    if (e.seq > high_water) {
      if (e.dropped > 0) {
        // The event in hand is not sent as a line of its own, so it is counted too: with e.dropped
        // 3, extra is 4, and what the drain reports as missed is added to that.
        if (auto err = resync(e.dropped + 1)) return err;
      } else {
        if (auto sent = send(ipcwire::ToJSON(WatchLineFor(e))); !sent) return sent.error();
        high_water = e.seq;
      }
    }
    // Losses can come after the last queued event. With the queue empty, waiting in Recv would
    // leave the reader uninformed until something else is published, so the resync happens now.
    if (events.Size() == 0 && sub.Missed() > 0) {
      if (auto err = resync(0)) return err;
    }
  }
}

}  // namespace mivo::ipcctrl
