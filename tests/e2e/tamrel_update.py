"""End to end: the real Tamrel.exe updates an installed Kestrova from the release server, and
refuses every release that does not arrive whole and intact.

Runs as root in private network, mount and process namespaces: loopback comes up, a hosts file
bind-mounted over /etc/hosts sends the configured release host to 127.0.0.9, where the test's
HTTP server listens on port 80 with a version page newer than the installed program. Tamrel
runs on a private Xvfb display; the test presses "Mise à jour" through the XTEST extension and
answers the message boxes with Escape (Return would also press the focused button of the
window once no box is left). A stand-in "Kestrova.exe" runs meanwhile.

First the failing release servers, one at a time: the archive missing (404), cut short with a
longer length announced, truncated before its central directory but served whole, and an
entry whose data no longer match its CRC. Then releases that arrive whole but cannot be
installed whole: an entry whose name the engine refuses, no Kestrova.exe at the top level,
a folder of the installation where a file of the release goes. Each time the stand-in must
go on running, the installation stay as it was, no archive or staging folder stay behind,
and the button answer again. Then the sound release: the stand-in must be asked to end, the
release's Kestrova.exe started from the installation folder, the archive deleted, and
Tamrel ended.

Last the real Kestrova.exe, installed beside Tamrel, with an edit typed into its window and
not saved: the update asks it to end, so it saves the edit, and the restarted Kestrova of
the release holds it (asked to end in turn, it writes the edit to its settings again).

    tamrel_update.py TAMREL_EXE SERVER_DIR RELEASE_HOST KESTROVA_EXE

Exit status: 0 passed, 1 failed, 77 skipped (not root, no namespaces or no Xvfb here)."""
import ctypes
import ctypes.util
import datetime
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import x11desk  # noqa: E402

from e2e_report import fail, namespaces, say, skip  # noqa: E402
PYTHON = "/usr/bin/python3"
ADDRESS = "127.0.0.9"
SCREEN = x11desk.SCREEN
WINDOW = (390, 153)
BUTTON = (8 + 169 // 2, 88 + 25 // 2)  # the middle of "Mise à jour" in the window
# A process namespace of its own too: Tamrel stops the first "Kestrova.exe" it can see, which
# must be the test's stand-in and never a program of the machine.
UNSHARE = ["unshare", "--net", "--mount", "--pid", "--fork", "--mount-proc"]


EXE, SERVERS, RELEASE_HOST, KESTROVA = sys.argv[1:5]
# In the OVH page's "Identifiant" field of Kestrova's window, above Tamrel's window.
IDENT_OVH = (224, 76)
EDIT = "nonenregistre"


def outside():
    namespaces(UNSHARE[1:])
    if not shutil.which("Xvfb") or not ctypes.util.find_library("Xtst"):
        skip("needs Xvfb and libXtst")
    env = dict(os.environ, KESTROVA_E2E_INSIDE="1")
    sys.exit(subprocess.run(UNSHARE + ["--", PYTHON] + sys.argv,
                            env=env).returncode)


class Desk(x11desk.Desktop):
    """The private Xvfb display (tests/support/x11desk.py), with what this test does there."""

    def mapped_window(self, title):
        """The place (x, y) of the top-level window of that title once it is in view, else None."""
        shown = self.shown_window(title)
        return shown[:2] if shown else None

    def type_text(self, x, y, text):
        """Clicks at x, y and types the text's letters there."""
        self.click(x, y)
        time.sleep(0.3)
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        for ch in text:
            code = self.x11.XKeysymToKeycode(self.handle, self.x11.XStringToKeysym(ch.encode()))
            self.xtst.XTestFakeKeyEvent(self.handle, code, 1, 0)
            self.xtst.XTestFakeKeyEvent(self.handle, code, 0, 0)
        self.x11.XFlush(self.handle)

    def press_escape(self, x, y):
        """Escape to the window under x, y (no window manager: the keyboard follows the
        pointer)."""
        self.xtst.XTestFakeMotionEvent(self.handle, -1, x, y, 0)
        self.key("Escape")


def read_log(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]


def program(release):
    return "#!/bin/sh\necho {} > \"$(dirname \"$0\")/started.txt\"\n".format(release)


def make_release(path, stored_text=None):
    """The release archive; with stored_text, the text file is stored as it stands."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        info = zipfile.ZipInfo("Kestrova.exe", (2020, 4, 1, 12, 0, 0))
        info.external_attr = 0o100755 << 16
        info.create_system = 3
        z.writestr(info, program("new"))
        if stored_text is None:
            z.writestr("docs/lisezmoi.txt", "nouvelle version\n")
        else:
            z.writestr("docs/lisezmoi.txt", stored_text, compress_type=zipfile.ZIP_STORED)


def make_archive(path, entries):
    """An archive of (name, text) entries, the program among them executable."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in entries:
            info = zipfile.ZipInfo(name, (2020, 4, 1, 12, 0, 0))
            info.external_attr = 0o100755 << 16
            info.create_system = 3
            z.writestr(info, text)


def directory_offset(data):
    """Where the central directory of an archive without comment begins."""
    return int.from_bytes(data[-6:-2], "little")


class Run:
    """One click of Tamrel against one answer of the release server."""

    def __init__(self, work, display, desktop, http_log, routes):
        self.work, self.display, self.desktop = work, display, desktop
        self.http_log, self.routes = http_log, routes
        self.children = []

    def start(self, archive_answer, before=None, real_kestrova=False):
        inst = self.inst = os.path.join(self.work, "inst")
        shutil.rmtree(inst, ignore_errors=True)
        os.makedirs(inst)
        if before:
            before(inst)
        tamrel = os.path.join(inst, "Tamrel.exe")
        shutil.copy(EXE, tamrel)
        # The installation: Tamrel and an old Kestrova.exe, dated 2020-03-15.
        if not real_kestrova:
            old = os.path.join(inst, "Kestrova.exe")
            with open(old, "w") as f:
                f.write(program("old"))
            os.chmod(old, 0o755)
            when = datetime.datetime(2020, 3, 15, 12, 0,
                                     tzinfo=datetime.timezone.utc).timestamp()
            os.utime(old, (when, when))
        with open(self.routes + ".new", "w") as f:
            # The short date of the C locale: month/day/year.
            json.dump({"release": {"/kestrova/update.html": {"body": "03/16/20\r\n"},
                                   "/rv/Kestrova.zip": archive_answer}}, f)
        os.rename(self.routes + ".new", self.routes)
        open(self.http_log, "w").close()

        runtime = os.path.join(self.work, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env = dict(os.environ, HOME=self.work, XDG_RUNTIME_DIR=runtime, DISPLAY=self.display,
                   QT_QPA_PLATFORM="xcb", LC_ALL="C.UTF-8", TZ="UTC")
        if real_kestrova:
            # The installed program itself, on a first run (no settings yet): its window shows.
            home = os.path.join(self.work, "home")
            shutil.rmtree(home, ignore_errors=True)
            os.makedirs(home)
            env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
            self.kestrova = subprocess.Popen([os.path.join(inst, "Kestrova.exe")], env=env,
                                             stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL)
            self.children.append(self.kestrova)
            self.stand_in = self.kestrova
            wait_until(lambda: self.desktop.mapped_window("Kestrova"), 15,
                       "the window of Kestrova.exe did not show")
        else:
            # The running main program: a long sleep under the main program's name.
            run = os.path.join(self.work, "run")
            os.makedirs(run, exist_ok=True)
            running = os.path.join(run, "Kestrova.exe")
            if not os.path.exists(running):
                shutil.copy(shutil.which("sleep"), running)
            self.stand_in = subprocess.Popen([running, "600"])
            self.children.append(self.stand_in)
        self.updater = subprocess.Popen([tamrel], env=env, stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(self.work, "tamrel.err"), "w"))
        self.children.append(self.updater)

    def paths(self):
        return [entry["path"] for entry in read_log(self.http_log)]

    def press_until(self, done, seconds, what):
        """Clicks "Mise à jour" and answers boxes with Escape until done() holds."""
        # Centred on the screen, no window manager: the button lies at a known place.
        left = (SCREEN[0] - WINDOW[0]) // 2
        top = (SCREEN[1] - WINDOW[1]) // 2
        deadline = time.monotonic() + seconds
        while not done():
            if time.monotonic() > deadline:
                fail("{}; requests {}, stand-in {}".format(
                    what, self.paths(), "running" if self.stand_in.poll() is None else "ended"))
            time.sleep(0.3)
            self.desktop.press_escape(SCREEN[0] // 2, SCREEN[1] // 2)
            self.desktop.click(left + BUTTON[0], top + BUTTON[1])

    def stop(self):
        for child in reversed(self.children):
            if child.poll() is None:
                child.kill()
                child.wait()
        self.children = []


def refused(run, name, docs_before=False):
    """A release that must not be installed: the watcher runs on, nothing changed or left.
    docs_before: the installation had a docs folder of its own, which must stay as it was."""
    say("release server: " + name)
    # Asked for the archive, then answered again: the box was dismissed and the button works.
    run.press_until(lambda: "/rv/Kestrova.zip" in run.paths()
                    and run.paths().count("/kestrova/update.html") >= 2, 30,
                    name + ": Tamrel did not come back to its button")
    # The last click may have begun another round: its box is answered, and the round ends
    # as the first did.
    archive = os.path.join(run.inst, "Kestrova.zip")
    deadline = time.monotonic() + 10
    settled = 0
    while settled < 5:
        if time.monotonic() > deadline:
            fail(name + ": the archive was left behind")
        time.sleep(0.3)
        run.desktop.press_escape(SCREEN[0] // 2, SCREEN[1] // 2)
        settled = settled + 1 if not os.path.exists(archive) else 0
    if run.updater.poll() is not None:
        fail(name + ": Tamrel ended")
    if run.stand_in.poll() is not None:
        fail(name + ": the running Kestrova.exe was stopped")
    if open(os.path.join(run.inst, "Kestrova.exe")).read() != program("old"):
        fail(name + ": the main program was replaced")
    docs = os.path.join(run.inst, "docs")
    if docs_before:
        if os.listdir(docs) != ["lisezmoi.txt"] or os.listdir(os.path.join(docs, "lisezmoi.txt")):
            fail(name + ": the installation's docs folder changed")
    elif os.path.exists(docs):
        fail(name + ": entries were extracted")
    left = sorted(os.listdir(run.inst))
    if left != ["Kestrova.exe", "Tamrel.exe"] + (["docs"] if docs_before else []):
        fail(name + ": the installation folder holds " + str(left))
    run.stop()


def kestrova_pids(path):
    """The processes that run the program file at path."""
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink("/proc/{}/exe".format(entry)) == path:
                    pids.append(int(entry))
            except OSError:
                pass
    return pids


def wait_until(done, seconds, what):
    deadline = time.monotonic() + seconds
    while not done():
        if time.monotonic() > deadline:
            fail(what)
        time.sleep(0.1)


def real_edit(run, desktop, answer):
    """The real Kestrova with an unsaved edit, updated by the real Tamrel."""
    def install_real(inst):
        kestrova = os.path.join(inst, "Kestrova.exe")
        shutil.copy(KESTROVA, kestrova)
        when = datetime.datetime(2020, 3, 15, 12, 0, tzinfo=datetime.timezone.utc).timestamp()
        os.utime(kestrova, (when, when))

    run.start(answer, install_real, real_kestrova=True)
    inst = run.inst
    settings = os.path.join(run.work, "home", ".config", "Kestrova", "serie.ini")
    program = os.path.join(inst, "Kestrova.exe")
    old = run.kestrova
    if os.path.exists(settings):
        fail("the first run of Kestrova found settings")
    # Its window shows on a first run, centred, under Tamrel's (started later): the edit goes
    # into the OVH page's first field, which Tamrel's window leaves uncovered, and stays unsaved.
    left, top = desktop.mapped_window("Kestrova")
    desktop.type_text(left + IDENT_OVH[0], top + IDENT_OVH[1], EDIT)
    time.sleep(0.5)
    if os.path.exists(settings):
        fail("the edit was saved before the update")
    # Tamrel's window, mapped later, lies above Kestrova's: its button is pressed there, until
    # the update has asked Kestrova to end. (The new Kestrova's window then lies above Tamrel's
    # last box, which stays unanswered: Tamrel's ending is the sound release's matter.)
    run.press_until(lambda: old.poll() is not None, 60,
                    "the real Kestrova did not end during the update")
    if old.wait() != 0:
        fail("the running Kestrova did not end by itself: status {}".format(old.returncode))
    wait_until(lambda: not os.path.exists(os.path.join(inst, ".tamrel-staging")), 30,
               "the installation did not end")
    if open(os.path.join(inst, "docs", "lisezmoi.txt")).read() != "nouvelle version\n":
        fail("the release was not installed")
    with open(settings) as f:
        if "ident_ovh=" + EDIT not in f.read():
            fail("the edit was not saved when Kestrova was asked to end")
    saved = os.stat(settings)
    # The release's Kestrova runs, with the edit in its field: once its start has written the
    # settings again, they are removed; asked to end, it writes them from its window.
    wait_until(lambda: kestrova_pids(program), 15, "the new Kestrova.exe was not started")
    new = kestrova_pids(program)[0]

    def rewritten():
        try:
            now = os.stat(settings)
        except OSError:
            return False
        return (now.st_ino, now.st_mtime_ns) != (saved.st_ino, saved.st_mtime_ns)
    def catches_sigterm():
        # Its handler comes after the start's writing: asked before, it would not save.
        try:
            with open("/proc/{}/status".format(new)) as f:
                for line in f:
                    if line.startswith("SigCgt:"):
                        return int(line.split()[1], 16) >> (signal.SIGTERM - 1) & 1
        except OSError:
            pass
        return False
    wait_until(rewritten, 15, "the new Kestrova did not start with the settings")
    wait_until(catches_sigterm, 15, "the new Kestrova does not answer SIGTERM")
    os.remove(settings)
    os.kill(new, signal.SIGTERM)
    wait_until(lambda: not os.path.exists("/proc/{}".format(new))
               or open("/proc/{}/stat".format(new)).read().split()[2] == "Z", 15,
               "the new Kestrova did not end when asked")
    if not os.path.exists(settings):
        fail("the new Kestrova saved no settings")
    with open(settings) as f:
        if "ident_ovh=" + EDIT not in f.read():
            fail("the new Kestrova does not hold the edit")
    run.stop()


def inside():
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    work = tempfile.mkdtemp(prefix="tamrel-e2e-")
    children = []
    desktop = run = None
    try:
        hosts = os.path.join(work, "hosts")
        with open(hosts, "w") as f:
            f.write("127.0.0.1 localhost\n{} {}\n".format(ADDRESS, RELEASE_HOST))
        subprocess.run(["mount", "--bind", hosts, "/etc/hosts"], check=True)

        archive = os.path.join(work, "release.zip")
        make_release(archive)
        data = open(archive, "rb").read()
        truncated = os.path.join(work, "truncated.zip")
        with open(truncated, "wb") as f:
            f.write(data[:directory_offset(data)])
        damaged = os.path.join(work, "damaged.zip")
        text = "nouvelle version\n" * 100
        make_release(damaged, text)
        flipped = bytearray(open(damaged, "rb").read())
        flipped[flipped.find(text.encode()) + len(text) // 2] ^= 0x20
        with open(damaged, "wb") as f:
            f.write(flipped)

        routes = os.path.join(work, "routes.json")
        http_log = os.path.join(work, "http.log")
        server = subprocess.Popen([PYTHON, os.path.join(SERVERS, "http_server.py"), http_log,
                                   routes, "release={}:80".format(ADDRESS)],
                                  stdout=subprocess.PIPE)
        children.append(server)
        if not server.stdout.readline():
            fail("http_server.py did not start")

        desktop = Desk()
        run = Run(work, desktop.display, desktop, http_log, routes)
        say("starting Tamrel.exe on " + desktop.display)

        escape = os.path.join(work, "escape.zip")
        make_archive(escape, [("Kestrova.exe", program("new")),
                              ("../../bin/evil.txt", "dehors\n"),
                              ("docs/lisezmoi.txt", "nouvelle version\n")])
        nested = os.path.join(work, "nested.zip")
        make_archive(nested, [("bin/Kestrova.exe", program("new")),
                              ("docs/lisezmoi.txt", "nouvelle version\n")])

        def folder_in_the_way(inst):
            os.makedirs(os.path.join(inst, "docs", "lisezmoi.txt"))

        for name, answer, before in [
                ("archive missing", {"status": 404, "body": "missing"}, None),
                ("cut short", {"file": archive, "limit": directory_offset(data),
                               "action": "cut"}, None),
                ("truncated, served whole", {"file": truncated}, None),
                ("an entry failing its CRC", {"file": damaged}, None),
                ("an entry whose name is refused", {"file": escape}, None),
                ("no Kestrova.exe at the top level", {"file": nested}, None),
                ("a folder where a file of the release goes", {"file": archive},
                 folder_in_the_way)]:
            run.start(answer, before)
            refused(run, name, docs_before=before is not None)
            # "../../bin" from the installation folder.
            if os.path.exists(os.path.join(os.path.dirname(work), "bin", "evil.txt")):
                fail(name + ": a file was written outside the installation")

        say("release server: the sound release")
        run.start({"file": archive})
        stand_in, updater = run.stand_in, run.updater
        run.press_until(lambda: bool(run.paths()), 15, "Tamrel never asked for the version page")
        deadline = time.monotonic() + 15
        while updater.poll() is None:
            if time.monotonic() > deadline:
                fail("Tamrel did not end; requests {}, stand-in {}".format(
                    run.paths(), "running" if stand_in.poll() is None else "ended"))
            time.sleep(0.3)
            desktop.press_escape(SCREEN[0] // 2, SCREEN[1] // 2)

        paths = run.paths()
        if paths != ["/kestrova/update.html", "/rv/Kestrova.zip"]:
            fail("requests: {}".format(paths))
        if stand_in.wait(timeout=5) != -15:
            fail("the running Kestrova.exe was not asked to end")
        inst = run.inst
        started = os.path.join(inst, "started.txt")
        for _ in range(50):
            if os.path.exists(started):
                break
            time.sleep(0.1)
        if not os.path.exists(started) or open(started).read() != "new\n":
            fail("the new Kestrova.exe was not started")
        if open(os.path.join(inst, "docs", "lisezmoi.txt")).read() != "nouvelle version\n":
            fail("the subfolder's file was not extracted")
        if os.path.exists(os.path.join(inst, "Kestrova.zip")):
            fail("the archive was left behind")
        run.stop()

        say("the real Kestrova.exe with an edit not saved")
        real_release = os.path.join(work, "real.zip")
        with zipfile.ZipFile(real_release, "w", zipfile.ZIP_DEFLATED) as z:
            info = zipfile.ZipInfo("Kestrova.exe", (2020, 4, 1, 12, 0, 0))
            info.external_attr = 0o100755 << 16
            info.create_system = 3
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(KESTROVA, "rb") as f:
                z.writestr(info, f.read())
            z.writestr("docs/lisezmoi.txt", "nouvelle version\n")
        real_edit(run, desktop, {"file": real_release})
        say("E2E PASSED")
    finally:
        if run:
            run.stop()
        if desktop:
            desktop.close()
        for child in reversed(children):
            if child.poll() is None:
                child.terminate()
                try:
                    child.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    child.kill()
                    child.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    if os.environ.get("KESTROVA_E2E_INSIDE") == "1":
        inside()
    else:
        outside()
