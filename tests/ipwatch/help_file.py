"""The help file behind "Aide": Kestrova.chm stands beside the program, a CHM file holding
every French page, and pressing "Aide" in the real Kestrova.exe on a private X desktop opens it
through the shell layer (xdg-open) in the desktop's viewer, whose window then shows the help's
title.

    help_file.py KESTROVA_EXE

Exit status: 0 passed, 1 failed, 77 skipped (no Xvfb, libXtst, xdg-open or CHM viewer)."""
import ctypes.util
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import x11desk  # noqa: E402

PAGES = ["index.html", "fenetre.html", "notifications.html", "reglages.html", "mise-a-jour.html"]
HELP_BUTTON = (236 + 14, 286 + 14)  # the middle of "Aide" in the window
WINDOW = (406, 322)


def fail(message):
    print("HELP FILE FAILED: " + message, flush=True)
    sys.exit(1)


def wait_for(what, done, seconds):
    deadline = time.monotonic() + seconds
    while True:
        value = done()
        if value:
            return value
        if time.monotonic() > deadline:
            fail(what)
        time.sleep(0.1)


def main():
    exe = sys.argv[1]
    help_file = os.path.join(os.path.dirname(exe), "Kestrova.chm")
    if not os.path.exists(help_file):
        fail("no help file beside the program: " + help_file)
    data = open(help_file, "rb").read()
    if not data.startswith(b"ITSF"):
        fail("Kestrova.chm is no CHM file")
    for page in PAGES:
        if ("/" + page).encode() not in data:
            fail("Kestrova.chm lacks " + page)

    if not shutil.which("Xvfb") or not ctypes.util.find_library("Xtst"):
        print("SKIPPED: needs Xvfb and libXtst", flush=True)
        sys.exit(77)
    if not shutil.which("xdg-open") or not shutil.which("xchm"):
        print("SKIPPED: needs xdg-open and a CHM viewer (xchm)", flush=True)
        sys.exit(77)
    work = tempfile.mkdtemp(prefix="kestrova-help-")
    desktop = x11desk.Desktop()
    kestrova = None
    try:
        env = dict(os.environ, DISPLAY=desktop.display, QT_QPA_PLATFORM="xcb", HOME=work,
                   XDG_CONFIG_HOME=os.path.join(work, "config"), LC_ALL="C.UTF-8")
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        # The first start shows the window, centred (no window manager moves it).
        kestrova = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        left, top, _, _ = wait_for("Kestrova's window never showed",
                                   lambda: desktop.shown_window("Kestrova"), 15)
        desktop.click(left + HELP_BUTTON[0], top + HELP_BUTTON[1])
        title = wait_for("no viewer showed the help file",
                         lambda: desktop.shown_window(lambda t: "Aide de Kestrova" in t), 20)
        print("the viewer shows the help file at {}".format(title), flush=True)
        print("HELP FILE PASSED", flush=True)
    finally:
        if kestrova and kestrova.poll() is None:
            kestrova.send_signal(signal.SIGTERM)
            try:
                kestrova.wait(10)
            except subprocess.TimeoutExpired:
                kestrova.kill()
        # The viewer goes with the X server.
        desktop.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
