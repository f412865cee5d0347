/*
 * Plays a desktop's user over JSON lines and keeps a file of the desktop's log entries. Start
 * checks the settings, loads the desktop state, opens the record file and then the socket, and
 * gives both to a RunningSession, which ties the record to the shared Desktop. The socket's
 * accepting thread gives each admitted client its own thread, which cuts the bytes into lines and
 * sends back what HandleControlRequest returns. Handle maps each request to Desktop calls, and a
 * bad field thrown by its helpers becomes an error reply. The layer dumper and snapshot writer are
 * shared between threads under one mutex.
 */
#include "macshim/desktop/session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "macshim/desktop/desktop.hpp"
#include "macshim/desktop/file.hpp"
#include "macshim/desktop/layouts.hpp"
#include "macshim/dispatch/startthread.hpp"

namespace macshim::desktop {
namespace {

using nlohmann::json;

// In bytes, without the newline: a line of 65536 bytes is served, one of 65537 is refused.
constexpr std::size_t kMaxRequest = 64 * 1024;
constexpr std::size_t kMaxClients = 16;

// Guards both g_dumper and g_snapshot_writer.
std::mutex g_dumper_mu;
std::function<std::string()> g_dumper;
SnapshotWriter g_snapshot_writer;

// Keeps the type the variant holds, so a number stays a JSON number. The parentheses matter:
// json{v} could build a one-element array.
json FieldJson(const LogEntry::Field& f) {
  return std::visit([](const auto& v) { return json(v); }, f);
}

// The line format of the record file, which the "log" request reuses. A field named seq, t_ms or
// kind would replace the value set first.
std::string EntryLine(const LogEntry& e) {
  json j = {{"seq", e.seq}, {"t_ms", e.time_ms}, {"kind", e.kind}};
  for (const auto& [k, v] : e.fields) j[k] = FieldJson(v);
  // The replace handler swaps invalid UTF-8 for a replacement character where the default one
  // would throw. Newlines inside strings are escaped, so the only raw one ends the line.
  return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string Error(const std::string& message) { return json{{"ok", false}, {"error", message}}.dump() + "\n"; }

// extra must be a JSON object, since setting "ok" by key on an array would throw.
std::string Ok(json extra = json::object()) {
  extra["ok"] = true;
  return extra.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

// Throws when the key is missing, and HandleControlRequest turns that into the error reply. The
// reference points into req and lives only as long as it does.
const json& Need(const json& req, const char* key) {
  if (!req.contains(key)) throw std::runtime_error(std::string("missing \"") + key + "\"");
  return req[key];
}
std::string NeedString(const json& req, const char* key) {
  const json& v = Need(req, key);
  if (!v.is_string()) throw std::runtime_error(std::string("\"") + key + "\" must be a string");
  return v.get<std::string>();
}
// Takes integers as well as fractions, so 3 arrives as 3.0.
double NeedNumber(const json& req, const char* key) {
  const json& v = Need(req, key);
  if (!v.is_number()) throw std::runtime_error(std::string("\"") + key + "\" must be a number");
  return v.get<double>();
}
// Only a missing key gives the fallback. A value of another type throws, and so does 2.0, which
// JSON parsing stores as a floating-point number.
std::int64_t IntOr(const json& req, const char* key, std::int64_t fallback) {
  if (!req.contains(key)) return fallback;
  if (!req[key].is_number_integer()) throw std::runtime_error(std::string("\"") + key + "\" must be an integer");
  return req[key].get<std::int64_t>();
}

json StateJson() {
  // The whole reply is built inside the callback, so all its values come from one State and no
  // pointer into it gets out.
  return Desktop::Current().Read([](const State& s) {
    json screens = json::array();
    for (const Screen& sc : s.screens) {
      screens.push_back({{"id", sc.display_id}, {"name", sc.name},
                         {"frame", {sc.frame.x, sc.frame.y, sc.frame.width, sc.frame.height}}, {"scale", sc.scale}});
    }
    // Null when no application matches the frontmost value; the reply then carries an empty
    // string.
    const App* front = s.FindApp(s.frontmost);
    return json{{"pointer", {s.pointer.x, s.pointer.y}},
                {"frontmost", front ? front->bundle_id : ""},
                {"screens", screens},
                {"appearance", s.dark ? "dark" : "light"},
                {"input_source", s.selected_source},
                {"pasteboard", s.pasteboard},
                {"secure_input", s.secure_input}};
  });
}

// Faults come back in two ways: as a returned Error, or as an exception from the Need helpers.
// Call it through HandleControlRequest, which catches the second kind.
std::string Handle(const json& req) {
  if (!req.is_object()) return Error("a request must be a JSON object");
  if (!req.contains("op") || !req["op"].is_string()) return Error("a request needs \"op\" (a string)");
  const std::string op = req["op"].get<std::string>();
  Desktop& d = Desktop::Current();
  if (op == "ping") return Ok();
  if (op == "key") {
    const std::string action = req.contains("action") ? NeedString(req, "action") : "press";
    const std::int64_t repeat = IntOr(req, "repeat", 0);
    if (repeat < 0 || repeat > 1000) return Error("\"repeat\" must be between 0 and 1000");
    if (req.contains("code")) {
      const std::int64_t code = IntOr(req, "code", 0);
      // Checked before the cast, which would otherwise wrap: 65536 would turn into key code 0.
      if (code < 0 || code > 127) return Error("\"code\" must be a key code from 0 to 127");
      const auto c = static_cast<std::uint16_t>(code);
      // A press with repeat 2 makes four calls: a first down, two downs with the repeat argument
      // true, and the up. With "down" the up is left out, and the key stays down until a later
      // request releases it.
      if (action == "down" || action == "press") {
        d.InjectKey(c, true);
        for (std::int64_t i = 0; i < repeat; ++i) d.InjectKey(c, true, true);
      }
      if (action == "up" || action == "press") d.InjectKey(c, false);
      if (action != "down" && action != "up" && action != "press") return Error("\"action\" must be press, down or up");
      return Ok();
    }
    if (action != "press") return Error("a chord can only be pressed; give \"code\" to press or release one key");
    if (auto r = d.PressChord(NeedString(req, "key")); !r) return Error(r.error());
    return Ok();
  }
  if (op == "type") {
    if (auto r = d.TypeText(NeedString(req, "text")); !r) return Error(r.error());
    return Ok();
  }
  if (op == "move") {
    // Braces evaluate from left to right, so a missing "x" is reported before a missing "y", and
    // the pointer is not moved in either case.
    d.MovePointer(Point{NeedNumber(req, "x"), NeedNumber(req, "y")});
    // Read back from the desktop rather than echoed from the request, so the reply shows where the
    // pointer really is.
    return Ok({{"pointer", StateJson()["pointer"]}});
  }
  if (op == "click") {
    const std::string button = req.contains("button") ? NeedString(req, "button") : "left";
    // An unknown name becomes -1, which the next line refuses.
    const int b = button == "left" ? 0 : button == "right" ? 1 : button == "middle" ? 2 : -1;
    if (b < 0) return Error("\"button\" must be left, right or middle");
    const std::int64_t count = IntOr(req, "count", 1);
    if (count < 1 || count > 3) return Error("\"count\" must be 1, 2 or 3");
    d.ClickAt(Point{NeedNumber(req, "x"), NeedNumber(req, "y")}, b, static_cast<int>(count));
    return Ok();
  }
  if (op == "scroll") {
    d.ScrollWheel(IntOr(req, "dy", 0), IntOr(req, "dx", 0));
    return Ok();
  }
  if (op == "activate") {
    pid_t pid = 0;
    // "pid" wins when both keys are given, and "bundle_id" is then not looked at.
    if (req.contains("pid")) {
      pid = static_cast<pid_t>(IntOr(req, "pid", 0));
    } else {
      const std::string bundle = NeedString(req, "bundle_id");
      // Hands out the pid, not the App pointer, which belongs to the State inside Read. 0 stands
      // for no match.
      pid = d.Read([&](const State& s) {
        const App* a = s.FindAppByBundle(bundle);
        return a ? a->pid : 0;
      });
      if (!pid) return Error("no application with bundle id " + bundle);
    }
    if (auto r = d.ActivateApp(pid); !r) return Error(r.error());
    return Ok();
  }
  if (op == "add_screen") {
    const json& f = Need(req, "frame");
    // The count and the types are checked first, because the conversions below index four elements
    // and read each as a number.
    if (!f.is_array() || f.size() != 4 || !std::all_of(f.begin(), f.end(), [](const json& v) { return v.is_number(); })) {
      return Error("\"frame\" must be [x, y, width, height]");
    }
    Screen s;
    s.frame = Rect{f[0].get<double>(), f[1].get<double>(), f[2].get<double>(), f[3].get<double>()};
    if (s.frame.width <= 0 || s.frame.height <= 0) return Error("\"frame\" must have a positive size");
    s.name = req.contains("name") ? NeedString(req, "name") : "Display";
    s.scale = req.contains("scale") ? NeedNumber(req, "scale") : 1;
    if (s.scale <= 0) return Error("\"scale\" must be above 0");
    return Ok({{"display_id", d.AddScreen(s)}});
  }
  if (op == "remove_screen") {
    // A missing id becomes -1 and fails the first test, so RemoveScreen is not called and the cast
    // sees no negative value.
    const std::int64_t id = IntOr(req, "display_id", -1);
    if (id < 0 || !d.RemoveScreen(static_cast<std::uint32_t>(id))) return Error("no screen with that \"display_id\"");
    return Ok();
  }
  if (op == "appearance") {
    const std::string mode = NeedString(req, "mode");
    if (mode != "dark" && mode != "light") return Error("\"mode\" must be dark or light");
    d.SetAppearance(mode == "dark");
    return Ok();
  }
  if (op == "input_source") {
    const std::string id = NeedString(req, "id");
    if (!d.SelectInputSource(id)) return Error("no enabled input source " + id);
    return Ok();
  }
  if (op == "answer_alert") {
    if (!d.AnswerAlert(NeedString(req, "answer"))) return Error("no alert waits for that answer");
    return Ok();
  }
  if (op == "pending_alert") {
    auto alert = d.PendingAlert();
    if (!alert) return Ok({{"alert", nullptr}});
    return Ok({{"alert",
                {{"message", alert->message}, {"informative", alert->informative}, {"buttons", alert->buttons}}}});
  }
  if (op == "click_menu") {
    // "tag" wins over "title" when a request has both.
    const bool clicked = req.contains("tag") ? d.ClickMenuItem(static_cast<int>(IntOr(req, "tag", 0)))
                                             : d.ClickMenuItem(NeedString(req, "title"));
    if (!clicked) return Error("no enabled, shown status-menu item matches");
    return Ok();
  }
  if (op == "notification_authorization") {
    const json& g = Need(req, "granted");
    if (!g.is_boolean()) return Error("\"granted\" must be true or false");
    d.AnswerNotificationAuthorization(g.get<bool>());
    return Ok();
  }
  if (op == "space") {
    d.ChangeSpace();
    return Ok();
  }
  if (op == "sleep" || op == "wake") {
    op == "sleep" ? d.Sleep() : d.Wake();
    return Ok();
  }
  if (op == "state") return Ok({{"state", StateJson()}});
  if (op == "log") {
    const std::int64_t since = IntOr(req, "since", 0);
    const std::string kind = req.contains("kind") ? NeedString(req, "kind") : "";
    json entries = json::array();
    for (const LogEntry& e : kind.empty() ? d.Log() : d.Log(kind)) {
      // "since" is exclusive: with since 5 the first entry returned has seq 6, so a client can
      // pass the last seq it saw and get only what is new. Parsing the record's own line gives the
      // same shape as the file.
      if (static_cast<std::int64_t>(e.seq) > since) entries.push_back(json::parse(EntryLine(e)));
    }
    return Ok({{"entries", entries}});
  }
  if (op == "layers") {
    // Copied under the lock and called after it is released, so a slow dumper holds up no other
    // request, and one that calls SetLayerTreeDumper does not deadlock.
    std::function<std::string()> dumper;
    {
      std::scoped_lock lock(g_dumper_mu);
      dumper = g_dumper;
    }
    if (!dumper) return Ok({{"layers", {{"windows", json::array()}}}});
    // With exceptions turned off, malformed text gives a discarded value, which is tested next.
    json tree = json::parse(dumper(), nullptr, false);
    if (tree.is_discarded()) return Error("the layer tree could not be read");
    return Ok({{"layers", tree}});
  }
  if (op == "snapshot") {
    // Copied out under the lock for the same reason as the dumper above.
    SnapshotWriter writer;
    {
      std::scoped_lock lock(g_dumper_mu);
      writer = g_snapshot_writer;
    }
    SnapshotRequest r;
    if (req.contains("path")) r.path = NeedString(req, "path");
    if (!r.path.empty() && r.path.front() != '/') return Error("\"path\" must be absolute");
    const std::int64_t display = IntOr(req, "display_id", 0);
    if (display < 0 || display > 0xFFFFFFFF) return Error("\"display_id\" must be a display id");
    r.display_id = static_cast<std::uint32_t>(display);
    if (req.contains("scale")) r.scale = NeedNumber(req, "scale");
    // Written as a negated range so that a NaN, which fails both comparisons, would be refused
    // too.
    if (!(r.scale >= 0 && r.scale <= 4)) return Error("\"scale\" must be between 0 and 4");
    // Comes after the field checks, so a malformed request hears about its own fault even while no
    // writer is installed.
    if (!writer) return Error("no overlay has been drawn, so there is nothing to snapshot");
    auto written = writer(r);
    if (!written) return Error(written.error());
    return Ok({{"path", written->path}, {"width", written->width}, {"height", written->height}});
  }
  return Error("unknown op \"" + op + "\"");
}

// Owns the descriptor of the record file from Open until destruction. RunningSession feeds it
// through the desktop's recorder.
class Record {
 public:
  static std::expected<std::unique_ptr<Record>, std::string> Open(const std::string& path) {
    // Appends, so lines from an earlier run stay in the file. The mode applies only when the file
    // is created; an existing one keeps its own.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected("event record " + path + ": " + std::strerror(errno));
    return std::unique_ptr<Record>(new Record(fd));
  }
  ~Record() { close(fd_); }
  // One write per line, so every line reaches the file whole and at once.
  void Write(const LogEntry& e) {
    const std::string line = EntryLine(e);
    std::size_t done = 0;
    // Goes on after a short write or a signal. Any other failure drops the rest of this line
    // without telling the caller, and the next entry tries again.
    while (done < line.size()) {
      const ssize_t n = write(fd_, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

 private:
  explicit Record(int fd) : fd_(fd) {}
  int fd_;
};

// The control socket. One thread accepts; each client is served on a
// thread of its own, with blocking writes, so a client that stops reading
// holds up only itself and every reply it gets is whole.
class Control {
 public:
  // Claims the path, binds, listens and starts the accepting thread. Each failure comes back as a
  // message naming the path.
  static std::expected<std::unique_ptr<Control>, std::string> Listen(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The terminating null must fit as well, so on Linux, where sun_path has 108 bytes, the
    // longest path is 107 characters.
    if (path.size() >= sizeof(addr.sun_path)) return std::unexpected("control socket " + path + ": the path is too long");
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    struct stat st{};
    // lstat does not follow a symbolic link, so a link at the path counts as a file in the way,
    // even if it points to a socket.
    if (lstat(path.c_str(), &st) == 0) {
      if (!S_ISSOCK(st.st_mode)) return std::unexpected("control socket " + path + ": a file that is no socket is in the way");
      // A socket that still answers belongs to someone else; a dead one is replaced.
      const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const bool live = probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
      if (probe >= 0) close(probe);
      if (live) return std::unexpected("control socket " + path + ": another program listens there");
      // bind fails on a name that exists, even when nothing listens behind it.
      unlink(path.c_str());
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected("control socket " + path + ": " + std::strerror(errno));
    // Nobody can connect before listen(), so the mode is narrowed in time.
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || chmod(path.c_str(), 0600) != 0 ||
        listen(fd, 16) != 0) {
      // Taken before close, which may change errno.
      const std::string why = std::strerror(errno);
      close(fd);
      return std::unexpected("control socket " + path + ": " + why);
    }
    // The device and inode identify the file just bound, so that End can tell it from a later one
    // at the same path.
    struct stat bound{};
    stat(path.c_str(), &bound);
    // Owns the descriptor from here on, so the failure return below needs no close of its own.
    auto control = std::unique_ptr<Control>(new Control(path, fd, bound.st_dev, bound.st_ino));
    if (!dispatch::StartThread(control->accepter_, [c = control.get()] { c->Accept(); })) {
      return std::unexpected("control socket " + path + ": no thread to serve it");  // the destructor removes it
    }
    return control;
  }

  // The order matters: once the accepting thread is joined, no client can be added, and the list
  // taken below is complete.
  ~Control() {
    End();
    if (accepter_.joinable()) accepter_.join();
    // Swapping a list moves no elements, so the references held by the client threads stay valid.
    // Joining happens outside the lock.
    std::list<Client> clients;
    {
      std::scoped_lock lock(mu_);
      clients.swap(clients_);
    }
    // Wakes every client thread, in a read or in a write to a client that
    // does not read.
    for (Client& c : clients) shutdown(c.fd, SHUT_RDWR);
    // Joined before the close, so no thread still uses the descriptor when its number becomes
    // free.
    for (Client& c : clients) {
      c.thread.join();
      close(c.fd);
    }
    close(listen_fd_);
  }

  // Stops taking connections and removes the socket file, while it is still
  // the one made here; clients already connected go on being served.
  void End() {
    // Makes a second call harmless, as when the destructor follows EndControlSocket. The flag is
    // set before the shutdown, so the woken accepting thread finds it true.
    if (ended_.exchange(true)) return;
    // Wakes the accepting thread.
    shutdown(listen_fd_, SHUT_RDWR);
    struct stat st{};
    if (lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == inode_) unlink(path_.c_str());
  }

 private:
  // Lives in a std::list because its thread holds a reference to it and the atomic cannot be
  // moved. The accepting thread reaps it once done is true, or the destructor of Control takes it.
  struct Client {
    int fd;
    std::thread thread;
    std::atomic<bool> done{false};
  };

  Control(std::string path, int fd, dev_t dev, ino_t inode)
      : path_(std::move(path)), listen_fd_(fd), dev_(dev), inode_(inode) {}

  void Accept() {
    for (;;) {
      const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      // Looked at after each accept, so a connection that arrives while End runs is closed
      // unserved.
      if (ended_.load()) {
        if (fd >= 0) close(fd);
        return;
      }
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        // Out of descriptors or memory for a moment: try again soon.
        poll(nullptr, 0, 10);
        continue;
      }
      ucred cred{};
      socklen_t len = sizeof cred;
      // The kernel reports the connecting process's user. This also turns away root, which the
      // file mode does not stop, when the session runs as another user.
      if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
        SendAll(fd, Error("the control socket serves its own user only"));
        close(fd);
        continue;
      }
      std::scoped_lock lock(mu_);
      // Before the count, so that clients that have left free their places. With 16 still
      // connected, the next one is refused.
      ReapLocked();
      if (clients_.size() >= kMaxClients) {
        SendAll(fd, Error("too many control connections"));
        close(fd);
        continue;
      }
      Client& client = clients_.emplace_back();
      client.fd = fd;
      const bool served = dispatch::StartThread(client.thread, [&client] {
        Serve(client.fd);
        // The descriptor stays open until the client is reaped, so that no
        // other connection can take its number while the destructor may
        // still shut it down.
        shutdown(client.fd, SHUT_RDWR);
        // Comes last: once this is true the accepting thread may join this thread, close the
        // descriptor and erase the client.
        client.done = true;
      });
      if (!served) {
        // mu_ has been held since the client was added, so the last element is still that client.
        clients_.pop_back();
        SendAll(fd, Error("the control socket cannot serve another connection now"));
        close(fd);
      }
    }
  }

  // Joins the threads of clients that have gone; mu_ is held.
  void ReapLocked() {
    for (auto it = clients_.begin(); it != clients_.end();) {
      if (!it->done.load()) {
        ++it;
        continue;
      }
      // Waits only briefly, since done is the last thing the thread sets.
      it->thread.join();
      close(it->fd);
      it = clients_.erase(it);
    }
  }

  // Answers the client's request lines in order until it leaves or sends a
  // line longer than the limit.
  static void Serve(int fd) {
    std::string pending;
    char buf[16384];
    for (;;) {
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      // On a close or an error, an unfinished line left in pending is dropped without an answer.
      if (n <= 0) return;
      // Bytes kept from earlier reads hold no newline, so the search starts at the new ones. With
      // "ab" pending and "c\nd" received, it starts at 2, finds the newline at 3, serves "abc" and
      // keeps "d".
      const std::size_t scanned = pending.size();
      pending.append(buf, static_cast<std::size_t>(n));
      std::size_t begin = 0;
      for (std::size_t nl = pending.find('\n', scanned); nl != std::string::npos; nl = pending.find('\n', begin)) {
        if (nl - begin > kMaxRequest) return Refuse(fd);
        const std::string_view line(pending.data() + begin, nl - begin);
        begin = nl + 1;
        // Blank lines get no reply, so a client that counts replies must not count them.
        if (line.empty() || line == "\r") continue;
        if (!SendAll(fd, HandleControlRequest(std::string(line)))) return;
      }
      pending.erase(0, begin);
      // Catches a long line before its newline arrives. pending therefore never grows beyond 65536
      // bytes plus one read of 16384.
      if (pending.size() > kMaxRequest) return Refuse(fd);
    }
  }

  static void Refuse(int fd) {
    SendAll(fd, Error(std::string("a request line may hold at most ") + std::to_string(kMaxRequest) +
                      " bytes before its newline"));
  }

  // Writes the whole reply; false when the client has gone.
  static bool SendAll(int fd, const std::string& reply) {
    std::size_t done = 0;
    while (done < reply.size()) {
      // Without MSG_NOSIGNAL, writing to a client that has gone would raise SIGPIPE, which by
      // default ends the process.
      const ssize_t n = send(fd, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  const std::string path_;
  const int listen_fd_;
  const dev_t dev_;
  const ino_t inode_;
  std::atomic<bool> ended_{false};
  std::mutex mu_;
  std::list<Client> clients_;  // guarded by mu_
  std::thread accepter_;
};

class RunningSession : public Session {
 public:
  RunningSession(Environment env, std::unique_ptr<Record> record, std::unique_ptr<Control> control)
      : env_(std::move(env)), record_(std::move(record)), control_(std::move(control)) {
    // The recorder holds a bare pointer to the record, so it has to be removed before record_ is
    // destroyed.
    if (record_) Desktop::Current().SetRecorder([r = record_.get()](const LogEntry& e) { r->Write(e); });
  }
  ~RunningSession() override {
    // The control socket goes first: its client threads are joined while the recorder is still
    // set, so entries from their last requests reach the file.
    control_.reset();
    if (record_) Desktop::Current().SetRecorder(nullptr);
  }
  const Environment& environment() const override { return env_; }
  void EndControlSocket() override {
    if (control_) control_->End();
  }

 private:
  Environment env_;
  std::unique_ptr<Record> record_;
  std::unique_ptr<Control> control_;
};

// An unset variable and an empty one both give an empty string, which Start takes as the default.
std::string Var(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

Environment EnvironmentFromProcess() {
  return Environment{Var("MIVO_MACSHIM_DESKTOP"), Var("MIVO_MACSHIM_RECORD"), Var("MIVO_MACSHIM_CONTROL"),
                     Var("MIVO_MACSHIM_LOG_KEEP")};
}

std::expected<std::unique_ptr<Session>, std::string> Start(const Environment& env) {
  std::size_t log_keep = Desktop::kWholeLog;
  if (!env.log_keep.empty()) {
    const char* end = env.log_keep.data() + env.log_keep.size();
    // from_chars takes digits only. "2x" stops at the x, so at differs from end, and a number too
    // large for std::size_t sets ec.
    auto [at, ec] = std::from_chars(env.log_keep.data(), end, log_keep);
    if (ec != std::errc() || at != end) {
      return std::unexpected("MIVO_MACSHIM_LOG_KEEP: not a number of log entries: \"" + env.log_keep + "\"");
    }
  }
  // Loaded before the record and the socket are opened, so a bad desktop file leaves neither of
  // them behind.
  State state;
  if (env.desktop_path.empty()) {
    state = DefaultDesktop();
  } else {
    auto loaded = LoadDesktopFile(env.desktop_path);
    if (!loaded) return std::unexpected(loaded.error());
    state = std::move(*loaded);
  }
  std::unique_ptr<Record> record;
  if (!env.record_path.empty()) {
    auto opened = Record::Open(env.record_path);
    if (!opened) return std::unexpected(opened.error());
    record = std::move(*opened);
  }
  std::unique_ptr<Control> control;
  if (!env.control_path.empty()) {
    auto listening = Control::Listen(env.control_path);
    if (!listening) return std::unexpected(listening.error());
    control = std::move(*listening);
  }
  // Start itself changes the shared Desktop only here, after every step that returns an error. The
  // RunningSession constructor then sets the recorder.
  Desktop::Current().Reset(std::move(state));
  Desktop::Current().SetLogLimit(log_keep);
  return std::unique_ptr<Session>(new RunningSession(env, std::move(record), std::move(control)));
}

std::expected<std::unique_ptr<Session>, std::string> StartFromEnvironment() { return Start(EnvironmentFromProcess()); }

// Replaces the writer for later requests; one already running keeps its copy. An empty function
// makes "snapshot" answer with an error again.
void SetSnapshotWriter(SnapshotWriter writer) {
  std::scoped_lock lock(g_dumper_mu);
  g_snapshot_writer = std::move(writer);
}

void SetLayerTreeDumper(std::function<std::string()> dumper) {
  std::scoped_lock lock(g_dumper_mu);
  g_dumper = std::move(dumper);
}

std::string HandleControlRequest(const std::string& line) {
  // The last two arguments turn parse exceptions off and let the line contain comments.
  json req = json::parse(line, nullptr, false, true);
  if (req.is_discarded()) return Error("a request must be one line of JSON");
  // Catches what the Need helpers and the JSON library throw, so one bad request costs an error
  // reply and not the client's thread.
  try {
    return Handle(req);
  } catch (const std::exception& e) {
    return Error(e.what());
  }
}

}  // namespace macshim::desktop
