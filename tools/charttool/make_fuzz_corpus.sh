#!/usr/bin/env bash
# Writes the seed charts of fuzz/corpus/chart with charttool create.
# Usage: tools/charttool/make_fuzz_corpus.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
TOOL="$1/tools/charttool/charttool"
OUT=fuzz/corpus/chart
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
seed() { printf '%s\n' "$2" >"$TMP/$1.txt"; "$TOOL" create "$TMP/$1.txt" "$OUT/$1"; }
H='title Seed
sample seed.kvm'
seed plain "$H
pkg 0 2 s1 . s2 .
pkg 0 8 s3
pkg 1 5 s4 s5 s6
pkg 2 9 b1 . s2"
seed tempo "$H
pkg 0 1 . 180 . 90
pkg 0 3 s1 s2 s3 s4 s5 s6 s7 s8
pkg 1 0 0.75
pkg 1 1 200 0 0 0 0
pkg 1 4 ls1 . . le1
pkg 3 2 s9"
seed longs "$H
pkg 0 2 ls1 s2 ls3 le1 . le4
pkg 1 2 le1 ls2
pkg 2 2 le2 0x01000005 s6
pkg 2 6 . . . . . s7"
seed measure_random "$H
pkg 0 2 s10
pkg 0 3 s11
pkg 1 2 ls12
pkg 2 2 le12
pkg 3 3 . . . . . . . s15
pkg 4 2 s16
pkg 1 4 s13
pkg 5 7 s17"
seed difficulties "$H
difficulty 1
pkg 0 2 s1 s2
difficulty 2
pkg 0 1 150
pkg 1 8 s3"
seed bank "$H
version 2.5
pkg 0 9 b1 b1000 b0 b4095
pkg 0 33 s7 . s8
pkg 2 20 b12"
