#!/bin/sh
# Each image operation of varnolt-cli beside what a user would otherwise run,
# on images of the given sizes, side by side: the two commands take turns,
# and each round's ratio is taken from the pair, so drift of the machine's
# speed between rounds does not move it. Prints the median of the rounds and
# the operation's largest peak resident memory.
#
#   pre-header, burn image, encryption: `cp IN OUT && sync OUT`, a copy
#     that is on disk when it returns, as every Varnolt output is;
#   signing: `openssl dgst -sha256 -sign KEY IMAGE`, then that durable copy.
#
# Usage: bench/image_ops_bench.sh [SIZE_MIB ...]     (default: 256 2048)
# Environment: VARNOLT_CLI (default build/cli/varnolt-cli), BENCH_DIR (a
# scratch folder on the disk to measure; default a new one under /var/tmp,
# removed at the end; it needs about 4.5 times the largest size), ROUNDS
# (default 5). Needs GNU time (/usr/bin/time) and openssl.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
cli=${VARNOLT_CLI:-$here/build/cli/varnolt-cli}
rounds=${ROUNDS:-5}
[ -x "$cli" ] || { echo "no varnolt-cli at $cli: run ./build.sh build first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs GNU time (Debian package time)" >&2; exit 1; }
if [ -n "${BENCH_DIR:-}" ]; then
    dir=$BENCH_DIR
    mkdir -p "$dir"
else
    dir=$(mktemp -d /var/tmp/varnolt-bench-XXXXXX)
    trap 'rm -rf "$dir"' EXIT INT TERM
fi
[ $# -gt 0 ] || set -- 256 2048

# Seconds and peak KiB of one command: "SECONDS KIB".
timed() {
    rm -f "$dir/out.bin" "$dir/sig.bin"
    /usr/bin/time -f '%e %M' -o "$dir/time.txt" "$@" >/dev/null 2>"$dir/stderr.txt" || {
        echo "failed: $*" >&2
        cat "$dir/stderr.txt" >&2
        exit 1
    }
    cat "$dir/time.txt"
}

# Runs NAME's command and its baseline in turns; prints one table row.
compare() {
    name=$1 size=$2 op=$3 base=$4
    awk_in=""
    i=0
    while [ "$i" -lt "$rounds" ]; do
        a=$(timed sh -c "$op")
        b=$(timed sh -c "$base")
        awk_in="$awk_in$a $b
"
        i=$((i + 1))
    done
    printf '%s' "$awk_in" | awk -v name="$name" -v size="$size" '
        { op[NR] = $1; base[NR] = $3; ratio[NR] = ($3 > 0 ? $1 / $3 : 0); if ($2 > peak) peak = $2 }
        function median(v, n,   i, j, t) {
            for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
            return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
        }
        END { printf "| %-12s | %5d MiB | %6.2f s | %6.2f s | %5.2fx | %6.1f MiB |\n",
              name, size, median(op, NR), median(base, NR), median(ratio, NR), peak / 1024 }'
}

echo "| operation    | image     | varnolt  | baseline | ratio  | peak memory |"
echo "|--------------|-----------|----------|----------|--------|-------------|"
for size in "$@"; do
    cd "$dir"
    # Incompressible program bytes, quickly: AES-CTR over zeros.
    openssl enc -aes-128-ctr -K 000102030405060708090a0b0c0d0e0f -iv 0 -in /dev/zero 2>/dev/null |
        head -c $((size * 1048576 - 256)) > program.bin
    "$cli" preheader program.bin image.bin 2>/dev/null
    [ -f imgkey.pem ] || {
        "$cli" genrsakey 65537 rootkey.pem >/dev/null 2>&1
        "$cli" genrsakey 65537 imgkey.pem >/dev/null 2>&1
        "$cli" gencert rootkey.pem imgkey.pem 0 cert.bin >/dev/null 2>&1
        "$cli" genaeskey 32 aes.bin >/dev/null 2>&1
        "$cli" geniv iv.bin >/dev/null 2>&1
    }
    copy_image='cp image.bin out.bin && sync out.bin'
    compare pre-header "$size" "exec '$cli' preheader program.bin out.bin" \
        'cp program.bin out.bin && sync out.bin'
    compare burn-image "$size" "exec '$cli' genburnimage image.bin 4096 out.bin" "$copy_image"
    compare encryption "$size" "exec '$cli' encimage aes.bin iv.bin image.bin out.bin" "$copy_image"
    compare signing "$size" "exec '$cli' signimage cert.bin imgkey.pem image.bin out.bin" \
        "openssl dgst -sha256 -sign imgkey.pem -out sig.bin image.bin && $copy_image"
    rm -f program.bin image.bin out.bin sig.bin
    cd - >/dev/null
done
