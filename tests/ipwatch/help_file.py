"""The help file behind "Aide": Kestrova.chm stands beside the program, a CHM file holding
every French page in the code page that CHM viewers read it in, and pressing "Aide" in the
real Kestrova.exe on a private X desktop opens it through the shell layer (xdg-open) in the
desktop's viewer, whose window then shows the help's title.

    help_file.py KESTROVA_EXE

Exit status: 0 passed, 1 failed, 77 skipped (no Xvfb, libXtst, xdg-open or CHM viewer)."""
import ctypes.util
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import x11desk  # noqa: E402

PAGES = ["index.html", "fenetre.html", "notifications.html", "reglages.html", "mise-a-jour.html"]
# A word of each page, and of the contents, that the viewer must show with its accents.
WORDS = {"index.html": "vérification", "fenetre.html": "dernière", "notifications.html": "fenêtre",
         "reglages.html": "réglages", "mise-a-jour.html": "à", "Kestrova.hhc": "La fenêtre"}
FRENCH = 0x040C  # the language of the file, whose code page is Windows-1252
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


def language(system):
    """The language of a CHM file from its #SYSTEM records (code 4 begins with it)."""
    at = 4
    while at + 4 <= len(system):
        code, size = struct.unpack_from("<HH", system, at)
        if code == 4:
            return struct.unpack_from("<I", system, at + 4)[0]
        at += 4 + size
    return None


def check_code_page(help_file):
    """Viewers read the contents and the pages in the code page of the file's language: each
    page must be written in Windows-1252 and say so (in UTF-8, xchm showed "fenÃªtre")."""
    with tempfile.TemporaryDirectory(prefix="kestrova-chm-") as out:
        subprocess.run(["7zz", "x", "-o" + out, help_file], check=True,
                       stdout=subprocess.DEVNULL)
        found = language(open(os.path.join(out, "#SYSTEM"), "rb").read())
        if found != FRENCH:
            fail("the help file's language is {}, not French".format(found))
        for name, word in WORDS.items():
            data = open(os.path.join(out, name), "rb").read()
            if word.encode("cp1252") not in data:
                fail("{} does not hold \"{}\" in Windows-1252".format(name, word))
            declared = re.findall(rb"charset=([\w-]+)", data)
            if name.endswith(".html") and declared != [b"windows-1252"]:
                fail("{} declares {} instead of windows-1252".format(name, declared))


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
    check_code_page(help_file)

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
