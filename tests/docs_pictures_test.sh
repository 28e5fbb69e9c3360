#!/usr/bin/env bash
# Every picture the README shows (or links) is made by scripts/docs-pictures.sh and is there, and
# every picture in docs/ is one the README shows: none left behind that nothing makes.
#   docs_pictures_test.sh SOURCE_DIR
set -euo pipefail
cd "$1"
made=$(scripts/docs-pictures.sh --list | cut -f1)
[ -n "$made" ] || { echo "FAIL: scripts/docs-pictures.sh --list lists nothing"; exit 1; }
shown=$(grep -o '](docs/[^)]*\.\(png\|svg\|jpg\))' README.md | sed 's/^](//; s/)$//' | sort -u)
[ -n "$shown" ] || { echo "FAIL: no pictures found in README.md"; exit 1; }
status=0
for pic in $shown; do
  grep -qxF "$pic" <<<"$made" ||
    { echo "FAIL: README.md shows $pic, which scripts/docs-pictures.sh does not make"; status=1; }
  [ -f "$pic" ] || { echo "FAIL: README.md shows $pic, which is not there"; status=1; }
done
for pic in docs/*.png docs/*.svg docs/*.jpg; do
  [ -e "$pic" ] || continue
  grep -qxF "$pic" <<<"$shown" ||
    { echo "FAIL: $pic is in docs/ but the README does not show it"; status=1; }
done
[ "$status" = 0 ] && echo "the README's $(wc -w <<<"$shown") pictures are all made by the script"
exit "$status"
