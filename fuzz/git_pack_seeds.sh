#!/usr/bin/env bash
# Makes the seed corpus of fuzz_git_pack: small packs built by git in a scratch folder, each written as the
# index's length (four bytes, big-endian), the index and the pack. Usage: fuzz/git_pack_seeds.sh <out folder>
set -euo pipefail
out=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
export GIT_AUTHOR_NAME=Me GIT_AUTHOR_EMAIL=me@example.com GIT_COMMITTER_NAME=Me GIT_COMMITTER_EMAIL=me@example.com
export GIT_AUTHOR_DATE="2026-03-05T09:00:00Z" GIT_COMMITTER_DATE="2026-03-05T09:00:00Z"
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
# write NAME INDEX PACK: one input of the fuzz target.
write() {
  python3 -c 'import sys, struct
index, pack = (open(f, "rb").read() for f in sys.argv[1:3])
open(sys.argv[3], "wb").write(struct.pack(">I", len(index)) + index + pack)' "$2" "$3" "$out/$1"
  echo "$1: $(stat -c %s "$out/$1") bytes, $(git show-index <"$2" | wc -l) objects"
}
# seed NAME REPOSITORY: the repository's one pack.
seed() {
  local index
  index=$(ls "$2"/.git/objects/pack/*.idx)
  write "$1" "$index" "${index%.idx}.pack"
}
new() { git init -q -b main "$1"; }

# One empty commit: the commit and its empty tree.
new one; git -C one commit -q --allow-empty -m "Only"; git -C one repack -adq; seed one-commit one

# A few commits with a small file, every object whole.
new few; for i in 1 2 3; do echo "line $i" >> few/a; git -C few add a; git -C few commit -q -m "Change $i"; done
git -C few repack -adq --window=0; seed few-commits few

# A file changed by a line: its older blob stored as a delta against the newer.
new delta; seq 1 60 | sed 's/^/a line of the file, number /' >delta/f
git -C delta add f; git -C delta commit -q -m "First"
echo "one more line" >> delta/f; git -C delta commit -q -am "Second"
git -C delta repack -adfq --window=10 --depth=5; seed deltified-blob delta

# A commit with a long message and a merge.
new merge; git -C merge commit -q --allow-empty -m "Base"; git -C merge checkout -q -b topic
git -C merge commit -q --allow-empty -m "On the topic"; git -C merge checkout -q main
git -C merge commit -q --allow-empty -m "$(printf 'Main\n\n%s' "$(seq 1 40 | tr '\n' ' ')")"
git -C merge merge -q --no-ff -m "Merge topic" topic; git -C merge repack -adq --window=0; seed merge merge

# The few commits' index again, with objects past byte 400 of the pack in the table of 64-bit offsets.
cp few/.git/objects/pack/*.pack large.pack
git -C few index-pack --index-version=2,400 -o "$PWD/large.idx" "$PWD/large.pack" >/dev/null
write large-offsets large.idx large.pack

# An index of 200 names crowded into one fan-out bucket and spread unevenly (the n-th at (n/200)^4 of the
# bucket), so that the look-up's guess lands far from most of them and has to jump, scan and halve. Every name
# points at the one commit of the first pack, whose header is made to count 200 objects.
python3 - "$out/crowded-bucket" one/.git/objects/pack/*.pack <<'PY'
import hashlib, struct, sys
count = 200
pack = bytearray(open(sys.argv[2], "rb").read())
pack[8:12] = struct.pack(">I", count)
names = []
for n in range(count):
    prefix = max(int((n / count) ** 4 * 2**56), names[-1][0] + 1 if names else 0)
    names.append((prefix, hashlib.sha1(b"%d" % n).digest()[:12]))
index = b"\377tOc" + struct.pack(">I", 2) + struct.pack(">I", count) * 256
index += b"".join(struct.pack(">Q", prefix) + rest for prefix, rest in names)
index += bytes(4 * count) + struct.pack(">I", 12) * count + bytes(40)
open(sys.argv[1], "wb").write(struct.pack(">I", len(index)) + index + bytes(pack))
PY
echo "crowded-bucket: $(stat -c %s "$out/crowded-bucket") bytes"
