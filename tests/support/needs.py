"""What a test script needs of the machine beyond the installed packages, for the scripts that
ctest runs with SKIP_RETURN_CODE 77 (the C++ tests have support/Needs.h): each check ends the
script as skipped, with its reason, where the machine lacks it.

    needs.namespaces(["--net", "--mount"])      # root, and unshare may make these
    needs.room(tempfile.gettempdir(), 5 << 30)  # bytes free there"""
import os
import shutil
import subprocess
import sys

SKIP = 77


def skip(reason):
    print("SKIPPED: " + reason, flush=True)
    sys.exit(SKIP)


def namespaces(unshare_options):
    """Root, on a kernel and in a container that let unshare make these namespaces."""
    if os.geteuid() != 0:
        skip("needs root for unshare " + " ".join(unshare_options))
    probe = subprocess.run(["unshare"] + unshare_options + ["true"], capture_output=True)
    if probe.returncode != 0:
        skip("unshare " + " ".join(unshare_options) + " is not allowed here: " +
             probe.stderr.decode().strip())


def room(folder, size):
    """This many bytes free in the folder's file system."""
    free = shutil.disk_usage(folder).free
    if free < size:
        skip("needs {:.1f} GiB free in {}, which has {:.1f} GiB (TMPDIR may name a roomier one)"
             .format(size / (1 << 30), folder, free / (1 << 30)))
