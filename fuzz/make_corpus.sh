#!/usr/bin/env bash
# Writes the seed corpora under fuzz/corpus/: fuzz/make_corpus.sh [TARGET...]
# (all when none is named). The seeds are committed; run this only to replace
# them. Keys are fresh OpenSSL test keys, made for fuzzing and nothing else;
# the image targets sign with corpus/key_pem/rsa2048-pkcs8.pem, so re-seeding
# key_pem re-keys them too.
set -euo pipefail
cd "$(dirname "$0")"
C=corpus
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

crlf() { sed 's/$/\r/' "$1"; }

# Keys shared by key_pem and key_der.
make_keys() {
  [ -f "$tmp/k2048.pem" ] && return
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$tmp/k2048.pem" 2>/dev/null
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:512 -pkeyopt rsa_keygen_pubexp:3 \
    -out "$tmp/k512.pem" 2>/dev/null
  openssl genpkey -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:512 -out "$tmp/pss.pem" 2>/dev/null
}

# key_pem: whole key files in the forms the importer meets.
seed_key_pem() {
  make_keys
  local d=$C/key_pem
  mkdir -p $d
  crlf "$tmp/k2048.pem" > $d/rsa2048-pkcs8.pem
  openssl rsa -in "$tmp/k2048.pem" -traditional -out $d/rsa2048-pkcs1.pem 2>/dev/null
  crlf "$tmp/k512.pem" > $d/rsa512-pkcs8-crlf.pem
  cp "$tmp/pss.pem" $d/rsa512-pss.pem
  openssl rsa -in "$tmp/k512.pem" -traditional -aes128 -passout pass:x \
    -out $d/rsa512-pkcs1-proctype.pem 2>/dev/null
  openssl pkcs8 -topk8 -in "$tmp/k512.pem" -passout pass:x -out $d/rsa512-pkcs8-encrypted.pem
  {
    echo "Key exported for the test rig"
    openssl rsa -in "$tmp/k512.pem" -traditional 2>/dev/null | sed '1a Comment: test key'
    cat "$tmp/pss.pem"
  } > $d/rsa512-both-labels.pem
}

# key_der: selector byte (bit 0: "RSA PRIVATE KEY", bit 1: CR LF) + DER.
seed_key_der() {
  make_keys
  local d=$C/key_der
  mkdir -p $d
  der_seed() { { printf "\\x$1"; cat "$2"; } > "$3"; }
  openssl rsa -in "$tmp/k512.pem" -traditional -outform DER -out "$tmp/k512-pkcs1.der" 2>/dev/null
  openssl pkcs8 -topk8 -nocrypt -in "$tmp/k512.pem" -outform DER -out "$tmp/k512-pkcs8.der"
  openssl pkcs8 -topk8 -nocrypt -in "$tmp/pss.pem" -outform DER -out "$tmp/pss.der"
  openssl pkcs8 -topk8 -nocrypt -in "$tmp/k2048.pem" -outform DER -out "$tmp/k2048.der"
  der_seed 01 "$tmp/k512-pkcs1.der" $d/rsa512-pkcs1
  der_seed 02 "$tmp/k512-pkcs8.der" $d/rsa512-pkcs8
  der_seed 00 "$tmp/pss.der" $d/rsa512-pss
  der_seed 00 "$tmp/k2048.der" $d/rsa2048-pkcs8
}

# number_parse: field maximum (4 bytes, little-endian) + text.
seed_number_parse() {
  mkdir -p $C/number_parse
  num_seed() { { printf "$1"; printf '%s' "$2"; } > "$C/number_parse/$3"; }
  num_seed '\xff\xff\xff\xff' 4294967295 max32
  num_seed '\xff\xff\xff\xff' 4294967296 over32
  num_seed '\xff\x00\x00\x00' 0XfF hex-byte
  num_seed '\xff\xff\x00\x00' 0x10000 over16
  num_seed '\xff\xff\xff\xff' 0x bare-prefix
  num_seed '\x7f\x00\x00\x00' 12a stray
  num_seed '\xff\xff\xff\xff' 184467440737095516160 over64
}

# settings: config.ini as the window writes it, and as hands edit it.
seed_settings() {
  local d=$C/settings
  mkdir -p $d
  printf '\xef\xbb\xbf[Settings]\r\nrandomCount = 16\r\nfilepath = /home/u/app.bin\r\n' > $d/window
  printf 'spiclk = 12000000\r\nstorage = spi nand\r\nqspi = true\r\n' >> $d/window
  printf '; edited\n[Other]\nstorage = emmc\n[settings]\nSTORAGE = SPI NAND\ncrc=TRUE\n' > $d/hand-edited
  printf 'loadaddr =\n  spiclk  =  abc  \n' >> $d/hand-edited
  printf '[Settings\nkey\n=value\n[Settings]\nkey = a = b\n' > $d/broken-lines
}

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(key_pem key_der number_parse settings)
for t in "${targets[@]}"; do
  "seed_$t"
done
