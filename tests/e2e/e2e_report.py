"""How an end-to-end test speaks to ctest: lines as they happen, exit 77 for a skip (ctest's
SKIP_RETURN_CODE), 1 for a failure."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from needs import SKIP, namespaces, skip  # noqa: E402,F401


def say(text):
    print(text, flush=True)


def fail(reason):
    say("E2E FAILED: " + reason)
    sys.exit(1)
