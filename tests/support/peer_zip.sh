#!/usr/bin/env bash
# The peer tools' ways of writing an archive, one row each, for the engine's tests and the fuzz
# seeds:   peer_zip.sh WAY ARCHIVE [FILE...]
# Run in the folder that holds the files; a folder is taken with everything below it. The
# encrypting ways use the password in PEER_PASSWORD ("secret" when unset); infozip-pipe
# stores what arrives on standard input as "-".
set -euo pipefail
way=$1
archive=$2
shift 2
password=${PEER_PASSWORD:-secret}

python_zip() { # METHOD ARCHIVE FILE...: what zipfile.write makes of each, folders walked
    /usr/bin/python3 - "$@" <<'PY'
import os, sys, zipfile
method = zipfile.ZIP_DEFLATED if sys.argv[1] == 'deflate' else zipfile.ZIP_STORED
with zipfile.ZipFile(sys.argv[2], 'w', method) as z:
    for name in sys.argv[3:]:
        if os.path.isdir(name):
            for root, dirs, files in os.walk(name):
                for n in dirs + files:
                    z.write(os.path.join(root, n))
        else:
            z.write(name)
PY
}

case "$way" in
infozip) exec zip -q -r "$archive" "$@" ;;
infozip-stored) exec zip -q -r -0 "$archive" "$@" ;;
infozip-level6) exec zip -q -r -6 "$archive" "$@" ;;
infozip-best) exec zip -q -r -9 "$archive" "$@" ;;
infozip-encrypted) exec zip -q -r -P "$password" "$archive" "$@" ;;
infozip-zip64) exec zip -q -r -fz "$archive" "$@" ;;
infozip-descriptors) exec zip -q -r -fd "$archive" "$@" ;;
infozip-pipe) exec zip -q "$archive" - ;;
infozip-split64k) exec zip -q -r -s 64k "$archive" "$@" ;;
7zip) exec 7zz a -tzip -bso0 -bsp0 "$archive" "$@" ;;
7zip-stored) exec 7zz a -tzip -mx0 -bso0 -bsp0 "$archive" "$@" ;;
7zip-level5) exec 7zz a -tzip -mx=5 -bso0 -bsp0 "$archive" "$@" ;;
7zip-zipcrypto) exec 7zz a -tzip -mem=ZipCrypto "-p$password" -bso0 -bsp0 "$archive" "$@" ;;
7zip-bzip2) exec 7zz a -tzip -mm=BZip2 -bso0 -bsp0 "$archive" "$@" ;;
python) python_zip deflate "$archive" "$@" ;;
python-stored) python_zip store "$archive" "$@" ;;
*)
    echo "peer_zip.sh: no way \"$way\"" >&2
    exit 2
    ;;
esac
