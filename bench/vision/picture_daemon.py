"""The real daemon over a stand-in desktop whose one screen shows a picture,
in a private home and temporary directory, for the recognition benches; and
the anchor they measure against, one `tesseract` run over the same picture.
"""
import json
import os
import subprocess
import time


def taskset(cores):
    """The command prefix that keeps a process on the first `cores` cores
    (none for every core)."""
    return ["taskset", "-c", "0-%d" % (cores - 1)] if cores else []


class PictureDaemon:
    """A daemon over a screen of `size` points (width, height; 1440 x 900
    unless given) showing `image` at `scale` pixels per point, on the first
    `cores` cores (every core when None)."""

    def __init__(self, mivo, root, image, scale=2, cores=None, log_level="info", size=None):
        self.mivo = mivo
        self.root = root
        self.cores = cores
        os.makedirs(os.path.join(root, "home"))
        os.makedirs(os.path.join(root, "tmp"))
        self.control = os.path.join(root, "control.sock")
        self.log_path = os.path.join(root, "daemon.log")
        self.config = os.path.join(root, "config.toml")
        with open(self.config, "w") as f:
            f.write('[logging]\nlog_level = "%s"\n' % log_level)
        width, height = size or (1440, 900)
        desktop = os.path.join(root, "desktop.json")
        with open(desktop, "w") as f:
            json.dump({"screens": [{"id": 1, "frame": [0, 0, width, height], "scale": scale, "image": image}],
                       "pointer": [width // 2, height // 2],
                       "self": {"bundle_id": "com.zarvane.mivo", "name": "mivo"}}, f)
        self.env = dict(os.environ, HOME=os.path.join(root, "home"), TMPDIR=os.path.join(root, "tmp"),
                        MIVO_MACSHIM_CONTROL=self.control, MIVO_MACSHIM_RECORD=os.path.join(root, "record.jsonl"),
                        MIVO_MACSHIM_DESKTOP=desktop)
        for key in ("XDG_RUNTIME_DIR", "XDG_CONFIG_HOME"):
            self.env.pop(key, None)

    def start(self):
        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen(taskset(self.cores) + [self.mivo, "launch", "--config", self.config],
                                     env=self.env, stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 30
        while "Mivo is running" not in self.text():
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise SystemExit("the daemon did not start:\n" + self.text())
            time.sleep(0.01)

    def text(self):
        with open(self.log_path) as f:
            return f.read()

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=30)
        self.log.close()


def tesseract_run(image, cores=None):
    """(seconds, words) of one `tesseract` run over the picture, on one thread
    (OMP_THREAD_LIMIT=1 keeps its OpenMP threads from spinning against each
    other on a busy machine) and the first `cores` cores."""
    env = dict(os.environ, OMP_THREAD_LIMIT="1")
    t0 = time.perf_counter()
    out = subprocess.run(taskset(cores) + ["tesseract", image, "-"], env=env, capture_output=True, text=True,
                         check=True)
    return time.perf_counter() - t0, len(out.stdout.split())
