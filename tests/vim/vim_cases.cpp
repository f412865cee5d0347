// vim-cases: runs key-sequence cases on the engine over the test host and
// compares the resulting lines and cursor with what real Vim does.
//
//   vim-cases [--xfail LIST] [--record] [--vim PROGRAM] FILE.jsonl...
//
// One case per line: {"name", "lines": [...], "cursor": [line, col] (1-based,
// col in bytes), "keys": "<vim key notation>", "sol": bool, "expect":
// {"lines": [...], "cursor": [line, col]}}. A case without "expect" is run in
// Vim first (headless) to learn it. --record prints every case with its
// expectation filled in instead of testing. Names in the LIST file (one per
// line, "#" starts a comment) are expected to fail until the engine code they
// need lands; such a case passing is reported as a failure so the list stays
// honest.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sorn/vim/keys.hpp"
#include "sorn/vim/machine.hpp"
#include "sorn/vim/testing/host.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The text and the 1-based cursor. The defaulted comparison covers all three fields, and it is
// what decides whether a case passes.
struct State {
  std::vector<std::string> lines;
  int64_t line = 1;
  int64_t col = 1;
  bool operator==(const State&) const = default;
};

// An empty expect means that Vim has to be asked. raw keeps the parsed object whole, so that
// --record can print it back with fields this program does not know.
struct Case {
  std::string name;
  State start;
  std::string keys;
  bool sol = true;
  std::optional<State> expect;
  json raw;
};

// Prints a string as a JSON literal, so control characters and quotes in it stay visible in the
// reports.
std::string Quote(const std::string& s) { return json(s).dump(); }

std::string Show(const State& s) {
  std::string out = "lines=[";
  for (std::size_t i = 0; i < s.lines.size(); ++i) {
    if (i > 0) out += ", ";
    out += Quote(s.lines[i]);
  }
  out += "] cursor=[" + std::to_string(s.line) + ", " + std::to_string(s.col) + "]";
  return out;
}

// Reads the shape shared by a case's start and its "expect". Lines are appended, so *out has to be
// fresh, and it may be partly filled when the result is false.
bool ReadState(const json& j, State* out, std::string* err) {
  // The order matters: each key is looked up only after contains() has confirmed it, because
  // operator[] on a const object must not be given a missing key.
  if (!j.is_object() || !j.contains("lines") || !j["lines"].is_array() ||
      !j.contains("cursor") || !j["cursor"].is_array() || j["cursor"].size() != 2 ||
      !j["cursor"][0].is_number_integer() || !j["cursor"][1].is_number_integer()) {
    *err = "needs \"lines\" (strings) and \"cursor\" [line, col]";
    return false;
  }
  for (const auto& l : j["lines"]) {
    if (!l.is_string()) {
      *err = "\"lines\" must hold strings";
      return false;
    }
    out->lines.push_back(l.get<std::string>());
  }
  out->line = j["cursor"][0].get<int64_t>();
  out->col = j["cursor"][1].get<int64_t>();
  return true;
}

bool ParseCase(const std::string& text, Case* c, std::string* err) {
  // With exceptions turned off, bad JSON comes back as a discarded value, and one broken line
  // becomes one reported failure instead of ending the run.
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    *err = "not a JSON object";
    return false;
  }
  c->raw = j;
  if (!j.contains("name") || !j["name"].is_string()) {
    *err = "needs a \"name\"";
    return false;
  }
  c->name = j["name"].get<std::string>();
  if (!j.contains("keys") || !j["keys"].is_string()) {
    *err = "needs \"keys\"";
    return false;
  }
  c->keys = j["keys"].get<std::string>();
  if (j.contains("sol")) {
    if (!j["sol"].is_boolean()) {
      *err = "\"sol\" must be true or false";
      return false;
    }
    c->sol = j["sol"].get<bool>();
  }
  // The start state sits at the top level of the case, beside its name and keys, so the whole
  // object is passed here.
  if (!ReadState(j, &c->start, err)) return false;
  if (j.contains("expect")) {
    State e;
    if (!ReadState(j["expect"], &e, err)) {
      *err = "expect: " + *err;
      return false;
    }
    c->expect = e;
  }
  return true;
}

// Runs a program with its output discarded; kills it after the time limit.
bool RunQuiet(const std::vector<std::string>& argv, std::chrono::seconds limit,
              std::string* err) {
  // The pointers refer to the strings in argv, which outlive the call. execvp needs the closing
  // null to find the end of the list.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    *err = "fork failed";
    return false;
  }
  // The child leaves through _exit when the program cannot be started: a normal exit would flush
  // output buffers copied from the parent and print their contents twice. Status 127 then reaches
  // the parent as an ordinary failure.
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    execvp(args[0], args.data());
    _exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (true) {
    // With WNOHANG the call returns 0 while the child is still running, so the loop can look at
    // the deadline between polls 5 milliseconds apart.
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0) {
      *err = "waitpid failed";
      return false;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // The second, blocking wait collects the killed child so that it does not remain as a
      // zombie.
      waitpid(pid, &status, 0);
      *err = argv[0] + " did not finish in time";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *err = argv[0] + " failed (status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
    return false;
  }
  return true;
}

bool WriteFile(const fs::path& p, const std::string& s) {
  std::ofstream f(p, std::ios::binary);
  f << s;
  return static_cast<bool>(f);
}

std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// What real Vim does with the case.
bool RunVim(const std::string& vim, const Case& c, State* out, std::string* err) {
  // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/vim-cases-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    *err = "cannot make a temporary directory";
    return false;
  }
  fs::path dir(tmpl);
  std::string text;
  for (const auto& l : c.start.lines) text += l + "\n";
  // The text is loaded with undolevels at -1, so an undo in the case cannot reach back past the
  // starting text; 1000 then turns undo on again. The keys are escaped for a double-quoted Vim
  // string, and each <Name> gains a backslash that makes eval turn it into the real key: dw<Esc>
  // becomes "dw\<Esc>". feedkeys with 't' treats them as typed, and with 'x' runs them all before
  // the result is written.
  std::string script =
      "set ignorecase smartcase nojoinspaces nrformats=bin,hex "
      "backspace=indent,eol,start autoindent\n" +
      std::string(c.sol ? "set startofline\n" : "set nostartofline\n") +
      "set undolevels=-1\n"
      "call setline(1, readfile('" + (dir / "in.txt").string() + "'))\n"
      "set undolevels=1000\n"
      "call cursor(" + std::to_string(c.start.line) + ", " + std::to_string(c.start.col) + ")\n"
      "let s:raw = join(readfile('" + (dir / "keys.txt").string() + "', 'b'), \"\\n\")\n"
      "let s:k = eval('\"' . substitute(escape(s:raw, '\\\"'), '<\\([^<> ]\\+\\)>', '\\\\<\\1>', 'g') . '\"')\n"
      "call feedkeys(s:k, 'tx')\n"
      "call writefile(getline(1, '$'), '" + (dir / "out.txt").string() + "')\n"
      "call writefile([json_encode(getpos('.'))], '" + (dir / "pos.txt").string() + "')\n"
      "qa!\n";
  bool ok = WriteFile(dir / "in.txt", text) && WriteFile(dir / "keys.txt", c.keys) &&
            WriteFile(dir / "run.vim", script);
  if (!ok) {
    *err = "cannot write the case files";
  } else {
    // The flags keep the user's setup out of the result: no vimrc, no viminfo and no swap file.
    // -es runs Vim silently without a screen, and -S runs the script.
    ok = RunQuiet({vim, "-Nu", "NONE", "-i", "NONE", "-n", "-es", "-S",
                   (dir / "run.vim").string()},
                  std::chrono::seconds(20), err);
  }
  if (ok) {
    std::string lines = ReadFile(dir / "out.txt");
    json pos = json::parse(ReadFile(dir / "pos.txt"), nullptr, false);
    // getpos returns buffer, line, column and offset, so the line is at index 1 and the column at
    // index 2.
    if (pos.is_discarded() || !pos.is_array() || pos.size() < 3) {
      *err = "vim wrote no cursor";
      ok = false;
    } else {
      out->lines.clear();
      std::size_t start = 0;
      // Each newline ends a line instead of separating two: "a\n\nb\n" gives "a", "" and "b", with
      // no extra empty line at the end.
      while (start < lines.size()) {
        std::size_t nl = lines.find('\n', start);
        if (nl == std::string::npos) nl = lines.size();
        out->lines.push_back(lines.substr(start, nl - start));
        start = nl + 1;
      }
      // A Vim buffer has at least one line, so an empty file stands for one empty line.
      if (out->lines.empty()) out->lines.push_back("");
      out->line = pos[1].get<int64_t>();
      out->col = pos[2].get<int64_t>();
    }
  }
  // Every path after the directory was made comes through here. The error code overload keeps a
  // failed cleanup from throwing and hiding the result.
  std::error_code ec;
  fs::remove_all(dir, ec);
  return ok;
}

// What the engine does with the case; *first_err is the first key's error.
State RunEngine(const Case& c, std::string* first_err) {
  using namespace sorn::vim;
  auto host = testing::Host::FromLines(c.start.lines, c.start.line, c.start.col);
  // Both widths match Vim's defaults for tabstop and shiftwidth, which apply because RunVim loads
  // no vimrc.
  host->SetTabWidth(8);
  host->SetIndentWidth(8);
  auto m = New(host);
  // Only the first error is kept, since later ones may just follow from it. Feeding goes on
  // regardless, and the error appears in the report only if the state differs.
  auto note = [&](const Error& e, const Key& k) {
    if (e && first_err->empty()) *first_err = "key " + Quote(k) + ": " + e.Text();
  };
  for (const Key& k : Keys(c.keys)) note(m->Feed(k), k);
  // Like Vim after feedkeys(..., 'x'): an unfinished command is abandoned.
  for (int i = 0; i < 3 && !(m->GetMode() == Mode::kNormal && m->Idle()); ++i) {
    note(m->Feed("<Esc>"), "<Esc>");
  }
  State s;
  s.lines = host->lines();
  auto [line, col] = host->LineCol();
  s.line = line;
  s.col = col;
  return s;
}

// *ok tells a list that could not be opened from one that is merely empty.
std::set<std::string> ReadList(const std::string& path, bool* ok) {
  std::set<std::string> names;
  std::ifstream f(path);
  *ok = static_cast<bool>(f);
  std::string line;
  while (std::getline(f, line)) {
    // Without a "#" find returns npos, and substr then keeps the whole line. "dw-end  # later"
    // comes out as "dw-end" after trimming, and a case name that contains "#" cannot be listed.
    line = line.substr(0, line.find('#'));
    std::size_t a = line.find_first_not_of(" \t\r");
    if (a == std::string::npos) continue;
    std::size_t b = line.find_last_not_of(" \t\r");
    names.insert(line.substr(a, b - a + 1));
  }
  return names;
}

}  // namespace

// Exits with 2 for bad usage or an unreadable list, 1 if anything failed and 0 otherwise. Expected
// failures are counted apart and do not change the status.
int main(int argc, char** argv) {
  std::vector<std::string> files;
  std::string xfail_path;
  std::string vim = "vim";
  bool record = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // An option that takes a value but comes last on the command line does not match here; it
    // falls through to the dash branch and prints the usage.
    if (a == "--xfail" && i + 1 < argc) {
      xfail_path = argv[++i];
    } else if (a == "--vim" && i + 1 < argc) {
      vim = argv[++i];
    } else if (a == "--record") {
      record = true;
    } else if (!a.empty() && a[0] == '-') {
      std::cerr << "usage: vim-cases [--xfail LIST] [--record] [--vim PROGRAM] FILE.jsonl...\n";
      return 2;
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) {
    std::cerr << "usage: vim-cases [--xfail LIST] [--record] [--vim PROGRAM] FILE.jsonl...\n";
    return 2;
  }
  std::set<std::string> xfail;
  if (!xfail_path.empty()) {
    bool ok = false;
    xfail = ReadList(xfail_path, &ok);
    if (!ok) {
      std::cerr << "vim-cases: cannot read " << xfail_path << "\n";
      return 2;
    }
  }

  int passed = 0, failed = 0, expected = 0;
  for (const std::string& file : files) {
    std::ifstream in(file);
    if (!in) {
      std::cout << "FAIL " << file << ": cannot read the file\n";
      ++failed;
      continue;
    }
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
      // Blank lines are counted before they are skipped, so the number in a message matches the
      // line in the file.
      ++number;
      if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
      Case c;
      std::string err;
      if (!ParseCase(text, &c, &err)) {
        std::cout << "FAIL " << file << ":" << number << ": " << err << "\n";
        ++failed;
        continue;
      }
      // The learned state lasts for this run only; --record is the way to keep it, by printing the
      // case with it.
      if (!c.expect) {
        State want;
        if (!RunVim(vim, c, &want, &err)) {
          std::cout << "FAIL " << c.name << ": vim: " << err << "\n";
          ++failed;
          continue;
        }
        c.expect = want;
      }
      if (record) {
        // Starts from the original object, so only "expect" is added or replaced. The engine is
        // not run in this mode.
        json j = c.raw;
        j["expect"] = {{"lines", c.expect->lines}, {"cursor", {c.expect->line, c.expect->col}}};
        std::cout << j.dump() << "\n";
        continue;
      }
      std::string key_err;
      State got;
      try {
        got = RunEngine(c, &key_err);
      } catch (const std::exception& e) {
        key_err = std::string("exception: ") + e.what();
        got = State{{"<engine threw>"}, 0, 0};
      }
      bool listed = xfail.count(c.name) > 0;
      // A listed case that passes counts as a failure, which forces its name off the list once the
      // engine handles it.
      if (got == *c.expect) {
        if (listed) {
          std::cout << "FAIL " << c.name << ": passes but is listed as an expected failure\n";
          ++failed;
        } else {
          std::cout << "PASS " << c.name << "\n";
          ++passed;
        }
        continue;
      }
      std::string detail = "got " + Show(got) + (key_err.empty() ? "" : " (" + key_err + ")") +
                           " want " + Show(*c.expect);
      if (listed) {
        std::cout << "XFAIL " << c.name << ": " << detail << "\n";
        ++expected;
      } else {
        std::cout << "FAIL " << c.name << ": " << detail << "\n";
        ++failed;
      }
    }
  }
  if (record) return failed > 0 ? 1 : 0;
  if (expected > 0) std::cout << expected << " expected failures\n";
  std::cout << passed << " passed, " << failed << " failed\n";
  return failed > 0 ? 1 : 0;
}
