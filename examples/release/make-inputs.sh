#!/bin/sh
# Makes the inputs recipe.toml names, in the folder this is run from: a
# 4 KiB program of random bytes, root and image RSA-2048 keys, the root
# key's hash in fuses/ (standing for the one burnt into the boards) and a
# 16-byte AES key. These keys are for trying the build only: they
# were made on an ordinary machine, so never burn their key hash into a
# board's fuses.
#
# Runs $VARNOLT_CLI, or varnolt-cli from PATH. A file that exists already is
# kept, so running it again changes nothing.
set -eu

cli=${VARNOLT_CLI:-varnolt-cli}

# Runs "$cli" with the arguments that follow the output's name, unless that
# output exists.
input() {
    out=$1
    shift
    if [ -e "$out" ]; then
        echo "make-inputs.sh: keeping $out"
    else
        "$cli" "$@"
    fi
}

mkdir -p keys
chmod 700 keys
input app.bin genrandom 4096 app.bin
input keys/root.pem genrsakey 65537 keys/root.pem
input keys/image.pem genrsakey 65537 keys/image.pem
mkdir -p fuses
input fuses/rotkpub.hash genrotkpub keys/root.pem fuses/rotkpub.pem fuses/rotkpub.hash
input keys/aes.bin genrandom 16 keys/aes.bin
