#!/usr/bin/env bash
# Checks the Debian packages a make target needs (build: the program alone,
# test, bench, deb, fuzz). As root it installs what is
# missing; otherwise it names the packages to install and fails.
set -u
what=${1:-test}
# Every target builds the program, which links GeographicLib, libgeonames, PROJ
# and cairo.
need=(cmake g++ make /usr/include/GeographicLib/Geodesic.hpp /usr/include/geonames/geonames.h
      pkg-config /usr/include/proj.h /usr/include/cairo/cairo.h)
pkgs=(cmake g++ make libgeographiclib-dev libgeonames-dev pkg-config libproj-dev libcairo2-dev)
case "$what" in
  test)  need+=(/usr/include/gtest/gtest.h tmux /usr/include/nlohmann/json.hpp /usr/include/vterm.h
               xmllint rsvg-convert chromium groff)
         pkgs+=(libgtest-dev tmux nlohmann-json3-dev libvterm-dev libxml2-utils librsvg2-bin chromium groff-base) ;;
  bench) need+=(/usr/include/benchmark/benchmark.h /usr/include/sqlite3.h); pkgs+=(libbenchmark-dev libsqlite3-dev) ;;
  deb)   need+=(dpkg-shlibdeps file); pkgs+=(dpkg-dev file) ;;
  fuzz)  need+=(clang++ /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a); pkgs+=(clang libclang-rt-14-dev) ;;
esac
missing=()
for i in "${!need[@]}"; do
  n=${need[$i]}
  if [[ $n == /* ]]; then [ -e "$n" ] && continue; else command -v "$n" >/dev/null 2>&1 && continue; fi
  missing+=("${pkgs[$i]}")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq && apt-get install -y -qq "${missing[@]}" >/dev/null || { echo "apt-get install failed"; exit 1; }
  exit 0
fi
echo "missing prerequisites; install them with: sudo apt-get install ${missing[*]}"
exit 1
