"""A private certificate authority for the HTTPS tests, trusted only where a test says so.

    private_ca.py trusted PROGRAM [ARGUMENTS...]
        runs PROGRAM in a mount namespace of its own where the system's CA bundle is the
        private CA alone (bind-mounted over it, as the end-to-end tests bind /etc/hosts);
        needs root: without it, or without namespaces, exits 77 (skipped).
    private_ca.py untrusted PROGRAM [ARGUMENTS...]
        runs PROGRAM as it is: the system trusts nothing of the private CA.

Either way the CA is new for the run; PROGRAM finds the mode in KESTROVA_TEST_CA ("trusted" or
"untrusted") and in the folder named by KESTROVA_TEST_TLS_DIR: "ca.pem", "server.pem"
(certificate and key for 127.0.0.1 and localhost) and "stranger.pem" (the same CA's, for the
name "stranger.invalid" alone).

The end-to-end tests import make() and trust()."""
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77


def _openssl(*arguments, cwd):
    subprocess.run(["openssl"] + list(arguments), cwd=cwd, check=True, capture_output=True)


def _issue(folder, name, alt_names):
    """A certificate of the CA for alt_names ("IP:127.0.0.1", "DNS:host"), with its key, in
    folder/name.pem."""
    with open(os.path.join(folder, name + ".ext"), "w") as f:
        f.write("subjectAltName=" + ",".join(alt_names) + "\n"
                "basicConstraints=critical,CA:FALSE\n"
                "keyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=serverAuth\n")
    _openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", name + ".key", "-out", name + ".csr",
             "-subj", "/CN=" + alt_names[0].partition(":")[2], cwd=folder)
    _openssl("x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key",
             "-CAcreateserial", "-days", "3", "-extfile", name + ".ext", "-out", name + ".crt",
             cwd=folder)
    with open(os.path.join(folder, name + ".pem"), "w") as pem:
        for part in (name + ".crt", name + ".key"):
            with open(os.path.join(folder, part)) as f:
                pem.write(f.read())


def make(folder, names=()):
    """A new CA in folder ("ca.pem"), "server.pem" for 127.0.0.1, localhost and names,
    and "stranger.pem" for "stranger.invalid"."""
    _openssl("req", "-x509", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "3",
             "-subj", "/CN=Kestrova test CA",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    _issue(folder, "server", ["IP:127.0.0.1", "DNS:localhost"] + ["DNS:" + n for n in names])
    _issue(folder, "stranger", ["DNS:stranger.invalid"])


def system_bundle():
    """The CA bundle libcurl reads by default."""
    try:
        found = subprocess.run(["curl-config", "--ca"], capture_output=True, text=True,
                               check=True).stdout.strip()
        if found:
            return found
    except (OSError, subprocess.CalledProcessError):
        pass
    return "/etc/ssl/certs/ca-certificates.crt"


def trust(folder):
    """Inside a private mount namespace: the CA of folder becomes the system's only one."""
    subprocess.run(["mount", "--bind", os.path.join(folder, "ca.pem"), system_bundle()],
                   check=True)


def main():
    mode, program = sys.argv[1], sys.argv[2:]
    if mode == "trusted" and os.environ.get("KESTROVA_TLS_INSIDE") != "1":
        if os.geteuid() != 0:
            print("SKIPPED: needs root for unshare --mount", flush=True)
            sys.exit(SKIP)
        probe = subprocess.run(["unshare", "--mount", "true"], capture_output=True)
        if probe.returncode != 0:
            print("SKIPPED: unshare is not allowed here: " + probe.stderr.decode().strip(),
                  flush=True)
            sys.exit(SKIP)
        env = dict(os.environ, KESTROVA_TLS_INSIDE="1")
        sys.exit(subprocess.run(["unshare", "--mount", "--", sys.executable] + sys.argv,
                                env=env).returncode)
    folder = tempfile.mkdtemp(prefix="kestrova-ca-")
    try:
        make(folder)
        if mode == "trusted":
            trust(folder)
        env = dict(os.environ, KESTROVA_TEST_TLS_DIR=folder, KESTROVA_TEST_CA=mode)
        env.pop("KESTROVA_TLS_INSIDE", None)
        sys.exit(subprocess.run(program, env=env).returncode)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
