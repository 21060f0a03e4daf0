#!/usr/bin/env bash
# Writes the Octave package: a tarball that `pkg install` takes, with
# DESCRIPTION, INDEX, COPYING and post_install.m (package/), the toolbox's .m files and the
# modules' help texts (inst/), and the C++ sources with a Makefile that
# builds the modules with mkoctfile (src/). Prints the tarball's path as its
# last line. Usage: package.sh [output folder] (default build/package).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=${1:-build/package}
version=0.1.0
mkdir -p "$out"
out=$(cd "$out" && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
pkg=$stage/quorvel-$version

mkdir -p "$pkg/inst" "$pkg/src"
# The date of the last commit, so that the same tree gives the same file.
date=$(git -C "$root" log -1 --format=%cs 2>/dev/null || date -u +%F)
sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$date/" package/DESCRIPTION >"$pkg/DESCRIPTION"
cp package/INDEX package/COPYING package/post_install.m "$pkg/"
cp -r toolbox/. "$pkg/inst/"
cp mex/*_mex.m "$pkg/inst/"
cp package/Makefile "$pkg/src/"
mkdir -p "$pkg/src/mex" "$pkg/src/core"
cp mex/*.cpp mex/*.h "$pkg/src/mex/"
for dir in core/*/; do
  mkdir -p "$pkg/src/$dir"
  find "$dir" -maxdepth 1 \( -name '*.cpp' -o -name '*.h' \) -exec cp {} "$pkg/src/$dir" \;
done

tarball=$out/quorvel-$version.tar.gz
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --mtime="$date" -czf "$tarball" "quorvel-$version"
echo "$tarball"
