/*
 * Writes log records to a file of bounded size, moves a full file aside under a timestamped name,
 * and prunes and compresses such backups on a worker thread. Write opens the file on demand and
 * calls Rotate when a record would not fit; OpenNew then renames the old file and creates the
 * next. Opening and rotating ask the worker for a round, which lists the directory afresh. mu_
 * guards the descriptor and size, work_mu_ the worker's state; a round runs without either, so
 * writers need not wait for compression.
 */
#include "internal/adapter/logger/rotating.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <vector>

#include "internal/adapter/logger/encode.hpp"
#include "internal/syncutil/syncutil.hpp"
#include "internal/textfmt/textfmt.hpp"

namespace mivo::logger {
namespace {

using std::chrono::system_clock;

constexpr std::int64_t kMegabyte = 1024 * 1024;
constexpr int kDefaultMaxSizeMb = 100;
constexpr int kMaxAgeDays = 36500;
constexpr std::string_view kGzipExt = ".gz";

derrors::Error PathFailure(std::string_view op, const std::string& path, int errnum) {
  return PathError{std::string(op), path, errnum}.ToError();
}

// lstat does not follow links, so even a dangling link counts as a name already taken.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Reads "2026-12-13T13-05-09.042" as a UTC time.
std::optional<system_clock::time_point> ParseBackupTimestamp(std::string_view text) {
  // A 'd' stands for one digit and any other character for itself. The exact length and this check
  // are what let num read fixed positions without testing them again.
  static constexpr std::string_view kPattern = "dddd-dd-ddTdd-dd-dd.ddd";
  if (text.size() != kPattern.size()) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kPattern[i] == 'd' ? !digit : text[i] != kPattern[i]) return std::nullopt;
  }
  auto num = [text](std::size_t at, std::size_t len) {
    int v = 0;
    for (std::size_t i = at; i < at + len; ++i) v = v * 10 + (text[i] - '0');
    return v;
  };
  const std::chrono::year_month_day ymd{std::chrono::year(num(0, 4)),
                                        std::chrono::month(static_cast<unsigned>(num(5, 2))),
                                        std::chrono::day(static_cast<unsigned>(num(8, 2)))};
  const int h = num(11, 2), m = num(14, 2), s = num(17, 2);
  // ok() refuses dates that do not exist, such as 2026-02-30.
  if (!ymd.ok() || h > 23 || m > 59 || s > 59) return std::nullopt;
  return std::chrono::sys_days(ymd) + std::chrono::hours(h) + std::chrono::minutes(m) +
         std::chrono::seconds(s) + std::chrono::milliseconds(num(20, 3));
}

// Compresses src into src + ".gz" with src's permissions, then removes src.
derrors::Status CompressFile(const std::string& src) {
  const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return derrors::Fail(PathFailure("open", src, errno));
  struct stat st {};
  if (::fstat(in, &st) != 0) {
    // Saved first, because close may overwrite errno.
    const int err = errno;
    ::close(in);
    return derrors::Fail(PathFailure("stat", src, err));
  }
  const std::string dst = src + std::string(kGzipExt);
  // O_TRUNC starts over on a partial copy left by an interrupted compression.
  const int out = ::open(dst.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return derrors::Fail(PathFailure("open", dst, err));
  }
  gzFile gz = ::gzdopen(out, "wb");
  // gzdopen takes over the descriptor only when it succeeds, so here out is closed by hand; later
  // gzclose does it.
  if (gz == nullptr) {
    ::close(out);
    ::close(in);
    ::unlink(dst.c_str());
    return derrors::Fail(derrors::Error::Plain("gzip " + dst + ": out of memory"));
  }
  std::vector<char> buf(64 * 1024);
  std::optional<derrors::Error> failure;
  for (;;) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = PathFailure("read", src, errno);
      break;
    }
    if (n == 0) break;
    if (::gzwrite(gz, buf.data(), static_cast<unsigned>(n)) != static_cast<int>(n)) {
      int zerr = 0;
      failure = derrors::Error::Plain("gzip " + dst + ": " + ::gzerror(gz, &zerr));
      break;
    }
  }
  ::close(in);
  // gzclose writes out the data still buffered, so a full disk may show up only here. It runs
  // after an earlier failure too, to free the stream and its descriptor, and the first failure is
  // the one kept.
  if (::gzclose(gz) != Z_OK && !failure)
    failure = derrors::Error::Plain("gzip " + dst + ": close failed");
  if (failure) {
    ::unlink(dst.c_str());
    return derrors::Fail(*failure);
  }
  // The source goes last, once the copy is complete. A stop before this leaves both files, which
  // RunMaintenance counts as one backup and compresses again.
  if (::unlink(src.c_str()) != 0) return derrors::Fail(PathFailure("remove", src, errno));
  return {};
}

}  // namespace

// Makes each missing parent in turn: "/a/b" gives "/a" and then "/a/b". Directories that exist
// already are accepted, including links to directories, since stat follows them. An empty path is
// a success.
derrors::Status MakeDirs(const std::string& path, unsigned mode) {
  if (path.empty()) return {};
  std::string partial;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (partial.empty() || partial == "/") continue;
    if (::mkdir(partial.c_str(), mode) == 0) continue;
    const int err = errno;
    struct stat st {};
    if (err == EEXIST && ::stat(partial.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      return derrors::Fail(PathFailure("mkdir", partial, ENOTDIR));
    }
    return derrors::Fail(PathFailure("mkdir", partial, err));
  }
  return {};
}

RotatingFile::RotatingFile(RotatingOptions options) : options_(std::move(options)) {
  // Zero or a negative size means the default of 100; a setting of 10 gives 10485760 bytes.
  // Nothing on disk is touched until the first write.
  max_size_ = static_cast<std::int64_t>(options_.max_size_mb > 0 ? options_.max_size_mb
                                                                 : kDefaultMaxSizeMb) *
              kMegabyte;
  const std::string& name = options_.filename;
  const auto slash = name.rfind('/');
  dir_ = slash == std::string::npos ? "." : (slash == 0 ? "/" : name.substr(0, slash));
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  // "logs/app.log" splits into dir_ "logs", prefix_ "app-" and ext_ ".log". The live file has no
  // dash after its stem, so it is never taken for a backup.
  const auto dot = base.rfind('.');
  ext_ = dot == std::string::npos ? "" : base.substr(dot);
  prefix_ = base.substr(0, base.size() - ext_.size()) + "-";
}

RotatingFile::~RotatingFile() { (void)Close(); }

system_clock::time_point RotatingFile::Now() const {
  return options_.now ? options_.now() : system_clock::now();
}

derrors::Status RotatingFile::Write(std::string_view data) {
  std::scoped_lock lock(mu_);
  const auto len = static_cast<std::int64_t>(data.size());
  // Refused before anything is opened: such a record would not fit even in an empty file, so
  // rotating could not help.
  if (len > max_size_) {
    return derrors::Fail(derrors::Error::Plain(
        textfmt::Sprintf("write length %d exceeds maximum file size %d", len, max_size_)));
  }
  if (fd_ < 0) {
    if (auto status = OpenExistingOrNew(data.size()); !status) return status;
  }
  // A record may fill the file exactly. At a limit of 1048576, 100 bytes fit after 1048476 but not
  // after 1048477. A file just rotated has size_ 0, so this does not rotate twice.
  if (size_ + len > max_size_) {
    if (auto status = Rotate(); !status) return status;
  }
  if (auto err = WriteAll(fd_, options_.filename, data)) {
    // The file's size is no longer known; learn it afresh on the next write.
    ::close(fd_);
    fd_ = -1;
    return derrors::Fail(err->ToError());
  }
  size_ += len;
  return {};
}

derrors::Status RotatingFile::OpenExistingOrNew(std::size_t write_len) {
  // Asked for on every opening, so that backups left uncompressed or out of date by an earlier run
  // are dealt with before the first rotation.
  RequestMaintenance();
  struct stat st {};
  if (::stat(options_.filename.c_str(), &st) != 0) {
    if (errno == ENOENT) return OpenNew();
    return derrors::Fail(PathFailure("stat", options_.filename, errno));
  }
  // Stricter than the test in Write: a file that this record would fill exactly is rotated here
  // instead of reopened.
  if (st.st_size + static_cast<std::int64_t>(write_len) >= max_size_) return Rotate();
  const int fd = ::open(options_.filename.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return OpenNew();  // moves the unusable file aside
  fd_ = fd;
  size_ = st.st_size;
  return {};
}

// Must be called with no descriptor open, since fd_ is overwritten; Rotate closes it first and
// OpenExistingOrNew runs only when fd_ is negative. On failure fd_ stays -1, so the next Write
// tries again.
derrors::Status RotatingFile::OpenNew() {
  if (auto status = MakeDirs(dir_, 0750); !status) return status;
  mode_t mode = 0600;
  struct stat st {};
  if (::stat(options_.filename.c_str(), &st) == 0) {
    // The new file takes over the permissions of the one moved aside; 0600 is for a first file.
    mode = st.st_mode & 07777;
    const std::string backup = BackupName(Now());
    if (::rename(options_.filename.c_str(), backup.c_str()) != 0) {
      return derrors::Fail(PathFailure("rename", options_.filename, errno));
    }
  }
  const int fd = ::open(options_.filename.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return derrors::Fail(PathFailure("open", options_.filename, errno));
  fd_ = fd;
  size_ = 0;
  return {};
}

derrors::Status RotatingFile::Rotate() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  auto status = OpenNew();
  // Asked for after the rename, so that the round can find the new backup.
  RequestMaintenance();
  return status;
}

std::string RotatingFile::BackupName(system_clock::time_point t) const {
  // Two rotations within one millisecond would give one name; the later
  // backup moves on by a millisecond rather than replace the earlier one.
  std::string name;
  for (int tries = 0; tries < 10000; ++tries) {
    name = dir_ + "/" + prefix_ + BackupTimestamp(t) + ext_;
    // The compressed name is checked too, as the earlier backup may already have become a ".gz".
    if (!Exists(name) && !Exists(name + std::string(kGzipExt))) break;
    t += std::chrono::milliseconds(1);
  }
  return name;
}

derrors::Status RotatingFile::Close() {
  derrors::Status status;
  {
    std::scoped_lock lock(mu_);
    if (fd_ >= 0) {
      if (::close(fd_) != 0) status = derrors::Fail(PathFailure("close", options_.filename, errno));
      fd_ = -1;
    }
  }
  // Let the worker finish what was asked of it, then stop it. A write racing
  // with Close may start a new worker; that one is stopped here too.
  for (;;) {
    std::thread worker;
    {
      std::scoped_lock lock(work_mu_);
      if (!worker_.joinable()) {
        stopping_ = false;
        break;
      }
      // The thread is moved out under the lock but joined outside it, because the worker needs
      // work_mu_ to finish. The loop then looks again and clears stopping_ once no worker is left,
      // so later writes can start one.
      stopping_ = true;
      worker = std::move(worker_);
    }
    work_cv_.notify_all();
    worker.join();
  }
  return status;
}

void RotatingFile::WaitMaintenance() {
  std::unique_lock lock(work_mu_);
  // Fixed at the time of the call, so requests made while waiting do not prolong the wait.
  const auto target = requested_;
  work_cv_.wait(lock, [&] { return done_ >= target; });
}

void RotatingFile::RequestMaintenance() {
  {
    std::scoped_lock lock(work_mu_);
    ++requested_;
    if (!worker_.joinable()) {
      // Without a worker this round is skipped (the next rotation asks
      // again), so nobody waits for it.
      if (auto worker = syncutil::StartThread([this] { MaintenanceLoop(); })) {
        worker_ = std::move(*worker);
      } else {
        done_ = requested_;
      }
    }
  }
  work_cv_.notify_all();
}

void RotatingFile::MaintenanceLoop() {
  std::unique_lock lock(work_mu_);
  for (;;) {
    work_cv_.wait(lock, [&] { return requested_ > done_ || stopping_; });
    // Pending work is tested before stopping_, so Close does not cut off a round already asked
    // for.
    if (requested_ > done_) {
      // Taken before unlocking: requests up to this number are covered by the coming round, while
      // one made during it leaves requested_ above done_ and brings another. Several waiting
      // requests thus share one round.
      const auto target = requested_;
      lock.unlock();
      RunMaintenance();
      lock.lock();
      done_ = target;
      work_cv_.notify_all();
      continue;
    }
    return;  // stopping, nothing left to do
  }
}

void RotatingFile::RunMaintenance() {
  struct Backup {
    system_clock::time_point time;
    std::string name;
    bool compressed;
  };
  std::vector<Backup> backups;
  DIR* dir = ::opendir(dir_.c_str());
  if (dir == nullptr) {
    if (errno != ENOENT) ReportError(PathError{"open", dir_, errno}.Text());
    return;
  }
  while (const dirent* ent = ::readdir(dir)) {
    const std::string_view name = ent->d_name;
    if (!name.starts_with(prefix_)) continue;
    // The longer ending is tested first, since with an empty ext_ every name passes the second
    // test. For "app-2026-12-13T13-05-09.042.log.gz" the text between prefix and ending is the
    // timestamp; names that do not parse are left alone.
    const bool compressed = name.ends_with(ext_ + std::string(kGzipExt));
    if (!compressed && !name.ends_with(ext_)) continue;
    std::string_view stamp = name.substr(prefix_.size());
    stamp.remove_suffix(ext_.size() + (compressed ? kGzipExt.size() : 0));
    auto t = ParseBackupTimestamp(stamp);
    if (!t) continue;
    const std::string path = dir_ + "/" + std::string(name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    backups.push_back(Backup{*t, path, compressed});
  }
  ::closedir(dir);
  // Newest first, so the limit below keeps the latest backups. At equal times the ".gz" name sorts
  // ahead of its uncompressed twin.
  std::sort(backups.begin(), backups.end(), [](const Backup& a, const Backup& b) {
    return a.time != b.time ? a.time > b.time : a.name > b.name;
  });

  std::vector<Backup> remove;
  if (options_.max_backups > 0 && static_cast<std::size_t>(options_.max_backups) < backups.size()) {
    // A backup and its compressed copy (left by an interrupted compression)
    // count as one.
    std::set<std::string> preserved;
    std::vector<Backup> keep;
    for (auto& b : backups) {
      std::string base = b.name;
      if (b.compressed) base.resize(base.size() - kGzipExt.size());
      preserved.insert(base);
      // With max_backups 2 and the bases A, A, B, C in this order, the set grows to 1, 1, 2, 3:
      // both files of A and B stay and C is removed.
      if (preserved.size() > static_cast<std::size_t>(options_.max_backups)) {
        remove.push_back(std::move(b));
      } else {
        keep.push_back(std::move(b));
      }
    }
    backups = std::move(keep);
  }
  if (options_.max_age_days > 0) {
    // Clamped so that a huge setting cannot overflow the clock's range; no
    // backup is a century old.
    const auto cutoff = Now() - std::chrono::days(std::min(options_.max_age_days, kMaxAgeDays));
    std::vector<Backup> keep;
    for (auto& b : backups) {
      if (b.time < cutoff) {
        remove.push_back(std::move(b));
      } else {
        keep.push_back(std::move(b));
      }
    }
    backups = std::move(keep);
  }
  for (const auto& b : remove) {
    // A file that is already gone is as good as removed, so ENOENT is not reported.
    if (::unlink(b.name.c_str()) != 0 && errno != ENOENT) {
      ReportError(PathError{"remove", b.name, errno}.Text());
    }
  }
  if (!options_.compress) return;
  // Only backups that survived the pruning are compressed. One that fails is reported, and the
  // others still get their turn.
  for (const auto& b : backups) {
    if (b.compressed) continue;
    if (auto status = CompressFile(b.name); !status) {
      ReportError("failed to compress log file: " + status.error().Text());
    }
  }
}

void RotatingFile::ReportError(const std::string& text) const {
  // Failures of the worker have no caller to return to, so they go to this writer, and a failure
  // to write here is dropped.
  const WriterPtr out = options_.error_output ? options_.error_output : FileWriter::Stderr();
  (void)out->Write("mivo: " + text + "\n");
}

}  // namespace mivo::logger
