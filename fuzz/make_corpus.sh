#!/usr/bin/env bash
# Writes the seed corpora under fuzz/corpus/. The seeds are committed; run
# this again only to replace them. Keys are fresh OpenSSL test keys, made for
# fuzzing and nothing else. Image seeds are made by make_image_seeds.py.
set -euo pipefail
cd "$(dirname "$0")"
C=corpus
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

crlf() { sed 's/$/\r/' "$1"; }

# key_pem: whole key files in the forms the importer meets.
mkdir -p $C/key_pem
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$tmp/k2048.pem" 2>/dev/null
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:512 -pkeyopt rsa_keygen_pubexp:3 \
  -out "$tmp/k512.pem" 2>/dev/null
openssl genpkey -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:512 -out "$tmp/pss.pem" 2>/dev/null
crlf "$tmp/k2048.pem" > $C/key_pem/rsa2048-pkcs8.pem
openssl rsa -in "$tmp/k2048.pem" -traditional -out $C/key_pem/rsa2048-pkcs1.pem 2>/dev/null
crlf "$tmp/k512.pem" > $C/key_pem/rsa512-pkcs8-crlf.pem
cp "$tmp/pss.pem" $C/key_pem/rsa512-pss.pem
openssl rsa -in "$tmp/k512.pem" -traditional -aes128 -passout pass:x \
  -out $C/key_pem/rsa512-pkcs1-proctype.pem 2>/dev/null
openssl pkcs8 -topk8 -in "$tmp/k512.pem" -passout pass:x -out $C/key_pem/rsa512-pkcs8-encrypted.pem
{
  echo "Key exported for the test rig"
  openssl rsa -in "$tmp/k512.pem" -traditional 2>/dev/null |
    sed '1a Comment: test key'
  cat "$tmp/pss.pem"
} > $C/key_pem/rsa512-both-labels.pem

# key_der: selector byte (bit 0: "RSA PRIVATE KEY", bit 1: CR LF) + DER.
mkdir -p $C/key_der
der_seed() { { printf "\\x$1"; cat "$2"; } > "$3"; }
openssl rsa -in "$tmp/k512.pem" -traditional -outform DER -out "$tmp/k512-pkcs1.der" 2>/dev/null
openssl pkcs8 -topk8 -nocrypt -in "$tmp/k512.pem" -outform DER -out "$tmp/k512-pkcs8.der"
openssl pkcs8 -topk8 -nocrypt -in "$tmp/pss.pem" -outform DER -out "$tmp/pss.der"
openssl pkcs8 -topk8 -nocrypt -in "$tmp/k2048.pem" -outform DER -out "$tmp/k2048.der"
der_seed 01 "$tmp/k512-pkcs1.der" $C/key_der/rsa512-pkcs1
der_seed 02 "$tmp/k512-pkcs8.der" $C/key_der/rsa512-pkcs8
der_seed 00 "$tmp/pss.der" $C/key_der/rsa512-pss
der_seed 00 "$tmp/k2048.der" $C/key_der/rsa2048-pkcs8

# number_parse: field maximum (4 bytes, little-endian) + text.
mkdir -p $C/number_parse
num_seed() { { printf "$1"; printf '%s' "$2"; } > "$C/number_parse/$3"; }
num_seed '\xff\xff\xff\xff' 4294967295 max32
num_seed '\xff\xff\xff\xff' 4294967296 over32
num_seed '\xff\x00\x00\x00' 0XfF hex-byte
num_seed '\xff\xff\x00\x00' 0x10000 over16
num_seed '\xff\xff\xff\xff' 0x bare-prefix
num_seed '\x7f\x00\x00\x00' 12a stray
num_seed '\xff\xff\xff\xff' 184467440737095516160 over64

if [ -f make_image_seeds.py ]; then
  python3 make_image_seeds.py "$C" "$C/key_pem/rsa2048-pkcs8.pem"
fi
