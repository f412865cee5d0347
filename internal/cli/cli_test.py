#!/usr/bin/env python3
"""End-to-end checks of the mivo executable: configuration file commands,
self-description and the daemon check, each in a private home directory.

Usage: cli_test.py /path/to/mivo
"""
import json
import os
import plistlib
import shutil
import subprocess
import sys
import tempfile
import tomllib
import unittest

MIVO = None

try:
    import jsonschema
except ImportError:  # the schema check needs python3-jsonschema
    jsonschema = None


class MivoTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="mivo-cli-")
        self.home = self.tmp.name
        runtime = os.path.join(self.home, "run")
        os.mkdir(runtime, 0o700)
        self.env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME="", XDG_RUNTIME_DIR=runtime, TMPDIR=runtime)

    def tearDown(self):
        self.tmp.cleanup()

    def mivo(self, *args):
        return subprocess.run([MIVO, *args], cwd=self.home, env=self.env, capture_output=True, text=True, timeout=30)

    def write(self, name, text):
        path = os.path.join(self.home, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_config_init_refuses_a_second_time_without_force(self):
        first = self.mivo("config", "init")
        self.assertEqual(first.returncode, 0, first.stderr)
        path = os.path.join(self.home, ".config", "mivo", "config.toml")
        self.assertTrue(first.stdout.startswith("Created config at " + path + "\n"))
        with open(path, "rb") as f:
            data = f.read()
        self.assertTrue(data.startswith(b"#:schema https://"))
        tomllib.loads(data.decode())

        second = self.mivo("config", "init")
        self.assertEqual(second.returncode, 1)
        self.assertEqual(second.stderr, "[INVALID_INPUT] config file already exists at %s\n" % path)
        forced = self.mivo("config", "init", "--force")
        self.assertEqual(forced.returncode, 0, forced.stderr)

    def test_config_validate_outcomes(self):
        self.assertEqual(self.mivo("config", "init").returncode, 0)
        valid = self.mivo("config", "validate")
        self.assertEqual(valid.returncode, 0, valid.stderr)
        self.assertTrue(valid.stdout.startswith("Configuration is valid\n\nConfig file: "), valid.stdout)

        warn = self.write("warn.toml", "[general]\nno_such_option = 1\n")
        warned = self.mivo("config", "validate", "--config", warn)
        self.assertEqual(warned.returncode, 0, warned.stderr)
        self.assertTrue(warned.stdout.startswith("Configuration is valid, with warnings:\n\n  "), warned.stdout)
        self.assertIn("general.no_such_option", warned.stdout)

        bad = self.write("bad.toml", "[hints]\nenabled = 3\n")
        invalid = self.mivo("config", "validate", "-c", bad)
        self.assertEqual(invalid.returncode, 1)
        self.assertEqual(invalid.stdout, "")
        self.assertTrue(invalid.stderr.startswith("Configuration validation failed:\n\n  [INVALID_CONFIG] "))
        self.assertTrue(invalid.stderr.endswith("\n\nConfig file: %s\n" % bad))

    def test_config_validate_names_a_file_saved_in_utf16_or_utf32(self):
        text = "# réglages\n[hints]\nmax_depth = 3\n"
        for codec, name in (("utf-16", "UTF-16LE"), ("utf-16-be", "UTF-16BE"), ("utf-32", "UTF-32LE"),
                            ("utf-32-be", "UTF-32BE")):
            with self.subTest(codec):
                path = os.path.join(self.home, "wide.toml")
                with open(path, "wb") as f:
                    f.write(text.encode(codec))
                out = self.mivo("config", "validate", "-c", path)
                self.assertEqual(out.returncode, 1)
                self.assertIn("[INVALID_CONFIG] line 1, column 1: the file looks like %s, but TOML is UTF-8: "
                              "save it as UTF-8\n\nConfig file: %s\n" % (name, path), out.stderr)

    def test_describe_json_is_one_document(self):
        out = self.mivo("describe", "--json")
        self.assertEqual(out.returncode, 0, out.stderr)
        doc = json.loads(out.stdout)
        self.assertEqual(list(doc)[:3], ["version", "protocol", "platform"])
        self.assertEqual(doc["platform"], "darwin")

    def test_schema_accepts_the_default_configuration(self):
        out = self.mivo("schema", "config")
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertTrue(out.stdout.endswith("}\n") and not out.stdout.endswith("\n\n"))
        schema = json.loads(out.stdout)
        if jsonschema is None:
            self.skipTest("python3-jsonschema is not installed")
        jsonschema.Draft7Validator.check_schema(schema)
        self.assertEqual(self.mivo("config", "init").returncode, 0)
        with open(os.path.join(self.home, ".config", "mivo", "config.toml"), "rb") as f:
            default = tomllib.load(f)
        errors = [e.message for e in jsonschema.Draft7Validator(schema).iter_errors(default)]
        self.assertEqual(errors, [])
        # And it does check: a wrong type and an unknown key are refused.
        default["hints"]["enabled"] = "yes"
        default["general"]["no_such_option"] = 1
        self.assertEqual(len(list(jsonschema.Draft7Validator(schema).iter_errors(default))), 2)

    def test_ipc_schema_is_draft7_and_checks_payloads(self):
        out = self.mivo("schema", "ipc")
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(out.stdout, self.mivo("schema", "ipc").stdout)
        schema = json.loads(out.stdout)
        if jsonschema is None:
            self.skipTest("python3-jsonschema is not installed")
        jsonschema.Draft7Validator.check_schema(schema)

        def errors(name, value):
            sub = dict(schema["definitions"][name], definitions=schema["definitions"])
            return [e.message for e in jsonschema.Draft7Validator(sub).iter_errors(value)]

        describe = json.loads(self.mivo("describe", "--json").stdout)
        self.assertEqual(errors("describe", describe), [])
        self.assertEqual(errors("request", {"action": "status", "args": ["x"], "protocol": 1}), [])
        self.assertNotEqual(errors("request", {"action": "status", "extra": 1}), [])
        self.assertEqual(errors("query_window", None), [])
        self.assertEqual(errors("query_cursor", {"x": 1, "y": 2, "display": None, "display_index": None}), [])
        self.assertNotEqual(errors("query_cursor", {"x": 1, "y": 2}), [])
        self.assertEqual(errors("watch_line", {"seq": 3, "event": "select", "x": 1, "y": 2}), [])
        self.assertNotEqual(errors("watch_line", {"seq": -1, "event": "select", "ok": None}), [])

    def test_documents_written_to_a_full_disk_fail(self):
        for args in (["describe"], ["describe", "--json"], ["schema", "config"], ["agent-guide"],
                     ["--version"], ["--help"], ["completion", "bash"]):
            with open("/dev/full", "w") as full:
                out = subprocess.run([MIVO, *args], cwd=self.home, env=self.env, stdout=full,
                                     stderr=subprocess.PIPE, text=True, timeout=30)
            self.assertEqual(out.returncode, 1, args)
            self.assertEqual(out.stderr, "cannot write to standard output: No space left on device\n", args)

    def test_status_without_a_daemon(self):
        out = self.mivo("status")
        self.assertEqual(out.returncode, 1)
        self.assertEqual(out.stdout, "")
        self.assertEqual(
            out.stderr,
            "[IPC_SERVER_NOT_RUNNING] mivo is not running. Start it first with 'mivo' or 'mivo launch'\n")

    def test_service_install_writes_a_property_list_launchd_can_read(self):
        # A home whose name needs escaping, and a recording launchctl first on PATH.
        home = os.path.join(self.home, "a & <b>")
        state = os.path.join(self.home, "launchctl-state")
        os.makedirs(home)
        os.mkdir(state)
        testdata = os.path.join(os.path.dirname(os.path.abspath(__file__)), "testdata")
        self.env.update(HOME=home, LAUNCHCTL_STATE=state, PATH=testdata + os.pathsep + self.env.get("PATH", ""))
        out = self.mivo("services", "install")
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(out.stdout, "Service installed and loaded successfully\n")

        path = os.path.join(home, "Library", "LaunchAgents", "com.zarvane.mivo.plist")
        with open(path, "rb") as f:
            data = f.read()
        plist = plistlib.loads(data, fmt=plistlib.FMT_XML)
        self.assertEqual(list(plist), ["Label", "ProgramArguments", "RunAtLoad", "KeepAlive", "StandardErrorPath",
                                       "ProcessType", "LimitLoadToSessionType", "Nice", "ThrottleInterval",
                                       "EnvironmentVariables"])
        self.assertEqual(plist["Label"], "com.zarvane.mivo")
        self.assertEqual(plist["ProgramArguments"], [os.path.realpath(MIVO), "launch"])
        self.assertIs(plist["RunAtLoad"], True)
        self.assertEqual(plist["KeepAlive"], {"SuccessfulExit": False})
        self.assertEqual(plist["StandardErrorPath"], os.path.join(home, "Library", "Logs", "mivo", "daemon.err.log"))
        self.assertEqual(plist["ProcessType"], "Interactive")
        self.assertEqual(plist["LimitLoadToSessionType"], "Aqua")
        self.assertEqual(plist["Nice"], -10)
        self.assertEqual(plist["ThrottleInterval"], 10)
        self.assertEqual(plist["EnvironmentVariables"], {"PATH": "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin"})
        self.assertEqual(data.count(b"\n"), 34)
        self.assertFalse(data.endswith(b"\n"))

        domain = "gui/%d" % os.getuid()
        with open(os.path.join(state, "calls")) as f:
            calls = f.read().splitlines()
        self.assertEqual(calls, ["[print][%s/com.zarvane.mivo]" % domain, "[enable][%s/com.zarvane.mivo]" % domain,
                                 "[bootstrap][%s][%s]" % (domain, path)])
        status = self.mivo("services", "status", "--json")
        self.assertEqual(status.returncode, 0, status.stderr)
        self.assertEqual(json.loads(status.stdout)["message"], "Service loaded")

    # Drives the zsh completion function as the completion system calls it,
    # with the system's offering functions replaced by printers; the words
    # typed so far come as the first argument.
    ZSH_DRIVER = r"""
compdef() { :; }
_describe() { local arr=${@[-1]}; print -rl -- "${(@P)arr}"; }
compadd() { [[ $1 == -- ]] && shift; print -rl -- "$@"; }
_files() { print -r -- "<files>"; }
source "$2"
words=("${(@Q)${(z)1}}")
[[ $1 == *' ' ]] && words+=("")
CURRENT=${#words}
PREFIX=${words[CURRENT]}
_mivo
"""

    def completion_script(self, shell):
        out = self.mivo("completion", shell)
        self.assertEqual(out.returncode, 0, out.stderr)
        path = os.path.join(self.home, "mivo." + shell)
        with open(path, "w") as f:
            f.write(out.stdout)
        return path

    def in_shell(self, argv):
        out = subprocess.run(argv, cwd=self.home, env=self.env, capture_output=True, text=True, timeout=30)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(out.stderr, "")
        return out.stdout.splitlines()

    @unittest.skipUnless(shutil.which("zsh"), "needs zsh")
    def test_zsh_completion_offers_the_command_tree(self):
        script = self.completion_script("zsh")
        driver = self.write("drive.zsh", self.ZSH_DRIVER)

        def offers(line):
            return self.in_shell(["zsh", "-f", driver, line, script])

        top = offers("mivo ")
        self.assertIn("services:Manage the Mivo system service (launchd, systemd, Task Scheduler)", top)
        self.assertIn("recursive-grid:Activate recursive-grid navigation mode", top)  # aliases too
        self.assertEqual(offers("mivo services "), [
            "install:Install and load the system service", "uninstall:Unload and remove the system service",
            "start:Start the system service", "stop:Stop the system service",
            "restart:Restart the system service", "status:Check the status of the system service"])
        flags = offers("mivo services status --")
        self.assertIn("--json", flags)
        self.assertIn("--timeout", flags)  # the root's flags hold everywhere
        # Flags and their values are skipped on the way to the command.
        self.assertIn("set:Set a config value at runtime", offers("mivo --timeout 5 -c x.toml config "))
        # query hints offers the six hints flags it shares and its own --json.
        flags = offers("mivo query hints --")
        self.assertIn("--split-word", flags)
        self.assertIn("--json", flags)
        self.assertNotIn("--action", flags)
        self.assertEqual(offers("mivo --config "), ["<files>"])
        self.assertEqual(offers("mivo --timeout "), [])

    @unittest.skipUnless(shutil.which("fish"), "needs fish")
    def test_fish_completion_offers_the_command_tree(self):
        script = self.completion_script("fish")

        def offers(line):
            return self.in_shell(["fish", "--no-config", "-c", "source $argv[1]; complete -C $argv[2]", script, line])

        self.assertEqual(offers("mivo serv"),
                         ["services\tManage the Mivo system service (launchd, systemd, Task Scheduler)"])
        self.assertEqual([o.split("\t")[0] for o in offers("mivo services ")],
                         ["install", "restart", "start", "status", "stop", "uninstall"])
        flags = [o.split("\t")[0] for o in offers("mivo services status --")]
        self.assertIn("--json", flags)
        self.assertIn("--timeout", flags)
        self.assertNotIn("--json", [o.split("\t")[0] for o in offers("mivo services install --")])
        self.assertEqual([o.split("\t")[0] for o in offers("mivo query ")],
                         ["app", "cursor", "displays", "hints", "window"])
        self.assertIn("set\tSet a config value at runtime", offers("mivo --timeout 5 -c x.toml config s"))


if __name__ == "__main__":
    MIVO = os.path.abspath(sys.argv.pop(1))
    unittest.main()
