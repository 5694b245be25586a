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

# Key files refused for a reason, made from the committed seeds: a public key,
# an EC key, e = 1 (with d = 1 + (p-1)(q-1) every number fits), a file cut
# short. The e = 1 key also goes to key_der as PKCS #1 DER.
seed_key_refusals() {
  local src=$C/key_pem/rsa512-pkcs8-crlf.pem
  openssl pkey -in $src -pubout -out $C/key_pem/public-key.pem
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out $C/key_pem/ec-p256.pem
  head -c 300 $src > $C/key_pem/rsa512-cut-short.pem
  python3 - "$C" <<'PY'
import base64, os, sys
C = sys.argv[1]

def der(tag, content):
    n = len(content)
    if n < 128:
        return bytes([tag, n]) + content
    size = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([tag, 0x80 | len(size)]) + size + content

def der_int(v):
    return der(0x02, v.to_bytes(v.bit_length() // 8 + 1, "big"))

def items(data):
    out, at = [], 0
    while at < len(data):
        tag, length = data[at], data[at + 1]
        at += 2
        if length & 0x80:
            k = length & 0x7F
            length = int.from_bytes(data[at:at + k], "big")
            at += k
        out.append(data[at:at + length])
        at += length
    return out

text = open(os.path.join(C, "key_pem", "rsa512-pkcs8-crlf.pem")).read()
body = text.split("-----BEGIN PRIVATE KEY-----")[1].split("-----END")[0]
info = items(items(base64.b64decode("".join(body.split())))[0])
n, e, d, p, q, dp, dq, qinv = [int.from_bytes(v, "big") for v in items(items(info[2])[0])[1:9]]
d1 = 1 + (p - 1) * (q - 1)
pkcs1 = der(0x30, b"".join(der_int(v) for v in (0, n, 1, d1, p, q, 1, 1, qinv)))
b64 = base64.b64encode(pkcs1).decode()
pem = "-----BEGIN RSA PRIVATE KEY-----\n" + "".join(
    b64[i:i + 64] + "\n" for i in range(0, len(b64), 64)) + "-----END RSA PRIVATE KEY-----\n"
open(os.path.join(C, "key_pem", "rsa512-e1.pem"), "w").write(pem)
open(os.path.join(C, "key_der", "rsa512-e1"), "wb").write(b"\x01" + pkcs1)
PY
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
  num_seed '\x20\x00\x00\x00' +5 plus-sign
  num_seed '\xff\xff\xff\xff' 0x+1F plus-hex
  num_seed '\xff\xff\xff\xff' ++5 two-signs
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
  # Not settings files: UTF-16 with its byte order mark, a Latin-1 byte.
  printf '[Settings]\r\nstorage = emmc\r\n' | iconv -f UTF-8 -t UTF-16 > $d/utf16
  printf 'loadaddr = 0x0 \xe9\n[Other]\nx = 1\n' > $d/latin1-no-section
}

# Images for image_sign and image_encrypt, burn inputs for burn_image. The
# header is laid out here with its checksums (python3, only for seeding).
seed_images() {
  python3 - "$C" <<'PY'
import os, struct, sys

def checksum32(data):
    r = 0xFFFFFFFF
    for byte in data:
        for bit in range(8):
            t = ((byte >> bit) ^ (r >> 31)) & 1
            r = (r << 1) & 0xFFFFFFFF
            if t:
                r ^= 0x04C11DB7
    return r

def image(flags, code_len=64, trailer=0, key_size=0xFFFFFFFF, good_crc=True):
    code = bytes((i * 13 + 5) & 0xFF for i in range(code_len))
    h = bytearray(b"\xff" * 256)
    struct.pack_into("<IIIIIII", h, 0, 0x48474D49, flags, 0x104000, code_len,
                     struct.unpack_from("<I", code, 4)[0], checksum32(code), key_size)
    struct.pack_into("<I", h, 188, checksum32(h[:188]) ^ (0 if good_crc else 1))
    return bytes(h) + code + bytes((i * 3) & 0xFF for i in range(trailer))

def put(target, name, data):
    os.makedirs(os.path.join(sys.argv[1], target), exist_ok=True)
    with open(os.path.join(sys.argv[1], target, name), "wb") as f:
        f.write(data)

def der_items(data):
    """The items of a DER SEQUENCE body: (tag, content) pairs."""
    items, at = [], 0
    while at < len(data):
        tag, length = data[at], data[at + 1]
        at += 2
        if length & 0x80:
            n = length & 0x7F
            length = int.from_bytes(data[at:at + n], "big")
            at += n
        items.append((tag, data[at:at + length]))
        at += length
    return items

def rsa_numbers(pem_path):
    """n, e, d, p, q, dP, dQ, qInv of an unencrypted PKCS #8 RSA key file."""
    import base64
    text = open(pem_path).read()
    body = text.split("-----BEGIN PRIVATE KEY-----")[1].split("-----END")[0]
    info = der_items(der_items(base64.b64decode("".join(body.split())))[0][1])
    key = der_items(der_items(info[2][1])[0][1])
    return [int.from_bytes(v, "big") for _, v in key[1:9]]

iv = bytes(range(0xA0, 0xB8))
signed = image(0x0C, trailer=1036)
# A signed image whose certificate holds the signing key's n and e (the
# image targets sign with it), so that re-signing is reached.
n, e = rsa_numbers(os.path.join(sys.argv[1], "key_pem", "rsa2048-pkcs8.pem"))[:2]
own_cert = bytearray(signed[-1036:])
own_cert[4:260] = n.to_bytes(256, "little")
own_cert[260:264] = e.to_bytes(4, "little")
signed_own_cert = signed[:-1036] + bytes(own_cert)
put("image_sign", "plain-crc-flag", b"\x00" + image(0x01))
put("image_sign", "encrypted-aes128", b"\x04" + image(0x14, key_size=16))
put("image_sign", "encrypted-aes256", b"\x0c" + image(0x14, key_size=32))
put("image_sign", "encrypted-bad-key-size", b"\x14" + image(0x14, key_size=16))
put("image_sign", "encrypted-no-key", b"\x00" + image(0x14, key_size=16))
put("image_sign", "already-signed", b"\x00" + signed)
put("image_sign", "bad-header-crc", b"\x00" + image(0x00, good_crc=False))
put("image_sign", "short", b"\x03" + image(0x00)[:100])
# image_sign/encrypted-opens-aes128 and -aes256 are image(0x00) encrypted by
# "varnolt-cli encimage" with the target's keys (bytes 0x40, 0x41, ...; 16 and
# 32 bytes) and the IV above, behind the options 0x04 and 0x0c: python has no
# AES-GCM here. They are kept when the corpus is written again.
put("image_sign", "plain-other-cert", b"\x20" + image(0x01))
# From a pipe (option 0x40). piped-encrypted and piped-encrypted-short are
# encrypted-opens-aes128 behind the options 0x44, the latter without its last
# 16 bytes; they are kept too.
put("image_sign", "piped-plain", b"\x40" + image(0x01))
put("image_sign", "piped-long", b"\x40" + image(0x01) + bytes(16))
put("image_encrypt", "plain-aes128", b"\x00" + iv + image(0x01))
put("image_encrypt", "plain-aes256", b"\x04" + iv + image(0x00, code_len=48))
put("image_encrypt", "signed-with-key", b"\x08" + iv + signed)
put("image_encrypt", "signed-no-key", b"\x00" + iv + signed)
put("image_encrypt", "signed-own-cert", b"\x08" + iv + signed_own_cert)
put("image_encrypt", "already-encrypted", b"\x00" + iv + image(0x14, key_size=16))
put("image_encrypt", "wrong-length", b"\x00" + iv + image(0x00)[:-16])
# From a pipe (option 0x10): a wrong length shows only where the bytes end.
put("image_encrypt", "piped-short", b"\x10" + iv + image(0x00)[:-16])
put("image_encrypt", "piped-long", b"\x10" + iv + image(0x01) + b"x")
put("image_encrypt", "piped-signed-short", b"\x18" + iv + signed_own_cert[:-16])
put("image_encrypt", "piped-signed-long", b"\x18" + iv + signed_own_cert + b"x")
put("image_encrypt", "piped-signed-other-cert", b"\x18" + iv + signed)
put("image_encrypt", "piped-signed-own-cert", b"\x18" + iv + signed_own_cert)
# burn_image: erase unit bits (le16), page size, pages per block, image.
def burn(g_bits, pagesize, pages, data):
    return struct.pack("<HII", g_bits, pagesize, pages) + data
put("burn_image", "g4096-nor", burn(4096 - 32, 0xFFFFFFFF, 0xFFFFFFFF, image(0x01)[:100]))
put("burn_image", "g32-nand", burn(0, 2048, 64, image(0x00)))
put("burn_image", "g31-refused", burn(0x8000 | 31, 0xFFFFFFFF, 0xFFFFFFFF, b"x" * 10))
put("burn_image", "empty-image", burn(64 - 32, 0xFFFFFFFF, 0xFFFFFFFF, b""))
put("burn_image", "g4096-signed", burn(4096 - 32, 0xFFFFFFFF, 0xFFFFFFFF, signed))
put("burn_image", "bad-magic", burn(0, 2048, 64, b"IMGI" + image(0x00)[4:]))
# preheader: switches byte + program.
put("preheader", "five-bytes", b"\x00" + b"01234")
put("preheader", "sixteen-crc", b"\x01" + b"0123456789abcdef")
put("preheader", "emmc-qspi", b"\x16" + bytes(range(100)))
put("preheader", "empty", b"\x00")
# Bit 5: boot configuration values offered from the program's first bytes.
put("preheader", "limits-offered", b"\x34" + bytes([2, 32, 8, 7]) + b"0123456789abcdef")
put("preheader", "limits-refused", b"\x24" + bytes([3, 0, 2, 0]) + b"0123456789abcdef")
# image_inspect: whole files as they come.
def erase_units(g, data):
    h = bytearray(b"\xff" * 32)
    struct.pack_into("<IIII", h, 0, 0x4F524448, 2 * g, 0xFFFFFFFF, 0xFFFFFFFF)
    struct.pack_into("<I", h, 28, checksum32(h[:28]))
    unit = bytes(h) + b"\xff" * (g - 32)
    return unit + unit + data
put("image_inspect", "plain", image(0x01))
put("image_inspect", "signed", signed)
put("image_inspect", "encrypted", image(0x14, key_size=32))
put("image_inspect", "burn", erase_units(64, signed))
put("image_inspect", "burn-offset-outside", erase_units(64, b"")[:100])
put("image_inspect", "short", image(0x00)[:200])
# Files that hold no image header, and a damaged image that still does.
noise = bytes((i * 2654435761 >> 13) & 0xFF for i in range(400))
put("image_inspect", "noise", noise)
put("image_inspect", "text", b"-----BEGIN PRIVATE KEY-----\nMIIEvQ\n" * 10)
put("image_inspect", "burn-over-noise", erase_units(64, noise))
put("image_inspect", "bad-header-crc", image(0x00, good_crc=False))
# image_verify, image_decrypt: a base image number and tamper records
# (offset le16, XOR byte), or bit 7 and a raw file.
for n in range(7):
    put("image_verify", "base-%d" % n, bytes([n]))
put("image_verify", "signed-flags-tampered", b"\x01" + struct.pack("<HB", 4, 0x10))
put("image_verify", "burn-fill-tampered", b"\x05" + struct.pack("<HB", 40, 0x01))
put("image_verify", "raw-with-keys", b"\xe0" + signed)
# Bit 6: no key hash; bit 5: the image forged with e = 1.
put("image_verify", "plain-no-key-hash", b"\x40")
put("image_verify", "signed-no-key-hash", b"\x41")
put("image_verify", "plain-encrypt-info-no-key-hash", b"\x40" + struct.pack("<HB", 200, 0x01))
put("image_verify", "forged-e1", b"\x20")
put("image_verify", "forged-e1-no-key-hash", b"\x60")
put("image_verify", "forged-e1-exponent-3", b"\x20" + struct.pack("<HB", 256 + 304 + 520, 0x02))
for n in range(4):
    put("image_decrypt", "base-%d" % n, bytes([n]))
put("image_decrypt", "code-tampered", b"\x00" + struct.pack("<HB", 300, 0x80))
put("image_decrypt", "raw-key32", b"\xc0" + image(0x14, key_size=32))
put("image_decrypt", "raw-no-header", b"\x80" + bytes([0x10]) * 400)
PY
}

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(key_pem key_der key_refusals number_parse settings images)
for t in "${targets[@]}"; do
  "seed_$t"
done
