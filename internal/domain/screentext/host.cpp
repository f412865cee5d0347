#include "internal/domain/screentext/host.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <limits>

#include "internal/domain/hint/fold.hpp"
#include "internal/domain/screentext/keymap.hpp"
#include "sorn/unicode/unicode.hpp"
#include "sorn/vim/columns.hpp"
#include "sorn/vim/machine.hpp"

namespace mivo::screentext {

namespace {

namespace vim = sorn::vim;

// How many callback errors Cause remembers.
constexpr size_t kRememberedErrors = 8;
// Goal columns are screen pixels; anything beyond this is as good as
// infinitely far and keeps the distance arithmetic from overflowing.
constexpr int64_t kFarX = int64_t{1} << 40;

const vim::Error& errReadOnly() {
  static const vim::Error err = vim::Error::New("the screen is read only");
  return err;
}

const vim::Error& errNotCommand() {
  static const vim::Error err = vim::Error::New("not a command");
  return err;
}

const vim::Error& errNoContainer() {
  static const vim::Error err = vim::Error::New("no container that way");
  return err;
}

// The count written before "<C-w>"; anything but a decimal number is 1.
int64_t windowCount(std::string_view digits) {
  int64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size()) return 1;
  return n;
}

vim::ObjectFunc containerObject(bool around) {
  return [around](const vim::Text& t, int64_t start, int64_t end) -> vim::HostRange {
    const auto* screen = dynamic_cast<const Text*>(&t);
    if (screen == nullptr) return {};
    auto r = screen->enclosing(start, end, around);
    if (!r) return {};
    return {r->start, r->end, true};
  };
}

vim::Folding fold(std::string_view text) {
  hint::Folded f = hint::Fold(text);
  vim::Folding out{std::move(f.text), {}};
  out.src.reserve(f.spans.size());
  for (auto [from, to] : f.spans) out.src.push_back({static_cast<int64_t>(from), static_cast<int64_t>(to)});
  return out;
}

}  // namespace

Host::Host(TextPtr text, int64_t cursor, std::function<void(const std::string&)> on_yank)
    : text_(text ? std::move(text) : std::make_shared<const Text>()),
      cursor_(cursor),
      on_yank_(std::move(on_yank)) {}

std::shared_ptr<Host> NewHost(TextPtr text, int64_t cursor, std::function<void(const std::string&)> on_yank) {
  return std::make_shared<Host>(std::move(text), cursor, std::move(on_yank));
}

void Host::Replace(TextPtr text, int64_t cursor) {
  text_ = text ? std::move(text) : std::make_shared<const Text>();
  cursor_ = cursor;
  std::erase_if(marks_, [](const auto& m) { return m.first < kEngineMarks; });
}

vim::Error Host::pass(const derrors::MaybeError& err) {
  if (!err) return {};
  vim::Error out = vim::Error::New(err->Text());
  passed_.emplace_back(out, *err);
  if (passed_.size() > kRememberedErrors) passed_.pop_front();
  return out;
}

std::optional<derrors::Error> Host::Cause(const vim::Error& err) const {
  if (!err) return std::nullopt;
  for (const auto& [given, cause] : passed_) {
    if (given.Is(err)) return cause;
  }
  return std::nullopt;
}

vim::Error Host::Editable() {
  if (!OnApply) return errReadOnly();
  if (CanEdit) return pass(CanEdit());
  return {};
}

vim::Error Host::Apply(const std::vector<vim::Edit>& edits, const std::string& label) {
  if (vim::Error err = Editable()) return err;
  if (vim::Error err = pass(OnApply(edits, label))) return err;
  text_ = text_->Edit(edits);
  return {};
}

vim::UndoStep Host::step(const std::function<void()>& take) {
  if (!take) return {0, 0, vim::ErrNoStep()};
  if (CanEdit) {
    if (vim::Error err = pass(CanEdit())) return {0, 0, err};
  }
  take();
  return {cursor_, cursor_, {}};
}

std::optional<int64_t> Host::GetMark(vim::Mark mark) {
  auto it = marks_.find(mark);
  if (it == marks_.end() || it->second > text_->Len()) return std::nullopt;
  return it->second;
}

void Host::SetMark(vim::Mark mark, int64_t pos) {
  // Letter marks would name places on a screen that is read again after
  // every change; only punctuation marks and the engine's own are kept.
  if (mark < kEngineMarks && sorn::unicode::IsLetter(mark)) return;
  marks_[mark] = pos;
}

vim::View Host::Viewport() { return {0, text_->Lines(), std::numeric_limits<int64_t>::max()}; }

std::optional<int64_t> Host::Goal(int64_t pos) {
  if (!text_->Point(0)) return 0;
  const geom::Rect box = text_->boxAt(pos);
  if (text_->Box(std::max<int64_t>(pos, 0))) return (int64_t{box.min.x} + box.max.x) / 2;
  return box.max.x;
}

int64_t Host::AtGoal(int64_t pos, int64_t x) {
  pos = std::clamp<int64_t>(pos, 0, text_->Len());
  x = std::clamp(x, -kFarX, kFarX);
  const int64_t end = vim::LineEnd(*text_, pos);
  const std::string& s = text_->String();
  std::string_view line(s.data() + pos, static_cast<size_t>(std::max<int64_t>(end - pos, 0)));
  int64_t best = pos;
  std::optional<int64_t> best_dist;
  for (sorn::unicode::GraphemeIterator it(line); !it.Done(); it.Next()) {
    const int64_t at = pos + static_cast<int64_t>(it.Offset());
    const geom::Rect box = text_->boxAt(at);
    const int64_t dist = std::max<int64_t>({0, box.min.x - x, x - box.max.x});
    if (!best_dist || dist < *best_dist) {
      best = at;
      best_dist = dist;
    }
  }
  return best;
}

vim::Error Host::SetClipboard(const std::string& text) {
  if (on_yank_) on_yank_(text);
  return {};
}

vim::Error Host::Unhandled(const std::string& command) {
  if (size_t at = command.find("<C-w>"); at != std::string::npos) {
    const std::string_view cmd(command);
    return moveContainer(cmd.substr(at + 5), windowCount(cmd.substr(0, at)));
  }
  if (Ex) return pass(Ex(command));
  return errNotCommand();
}

vim::Error Host::moveContainer(std::string_view direction, int64_t count) {
  const Text& t = *text_;
  std::optional<int> current = t.ContainerAt(cursor_);
  if (!current || t.Containers().size() < 2) return errNoContainer();
  const geom::Point point = *t.Point(cursor_);
  std::optional<int64_t> target;
  // Every step depends only on the container it starts from, so once a
  // container comes round again the walk repeats; the rest of a large count
  // is skipped by whole rounds.
  std::vector<int64_t> seen(t.Containers().size(), -1);
  for (int64_t step = 0, steps = std::max<int64_t>(count, 1); step < steps; ++step) {
    if (seen[*current] >= 0) {
      const int64_t round = step - seen[*current];
      step += (steps - step) / round * round;
      std::ranges::fill(seen, -1);
      if (step >= steps) break;
    }
    seen[*current] = step;
    std::optional<Container> next = t.neighbor(*current, direction);
    if (!next) break;
    target = t.NearestIn(*next, point);
    current = t.ContainerAt(*target);
    if (!current) break;
  }
  if (!target) return errNoContainer();
  cursor_ = *target;
  return {};
}

std::unique_ptr<vim::Machine> NewMachine(const std::shared_ptr<Host>& host) {
  std::unique_ptr<vim::Machine> m = vim::New(host);
  m->IgnoreCase(true, true);
  m->Fold(fold);
  m->UseClipboard(true);
  m->Object("ic", containerObject(false));
  m->Object("ac", containerObject(true));
  // The machine keeps the host alive as long as these commands exist.
  Host* h = host.get();
  for (bool backward : {false, true}) {
    m->HostCommand(backward ? "prev-icon" : "next-icon",
                   [h, backward](const vim::Text&, int64_t cursor, int64_t count) -> vim::PlugResult {
                     const int n = static_cast<int>(std::clamp<int64_t>(count, 1, INT_MAX));
                     if (auto at = h->Screen()->IconAfter(cursor, n, backward)) h->SetCursor(*at);
                     return {};
                   });
  }
  DefaultKeymap().Apply(*m);
  return m;
}

}  // namespace mivo::screentext
