#!/usr/bin/env bash
# Installs the Debian packages named on the command line that are missing,
# and says which before it installs anything. Runs apt-get as root, or
# through sudo for a normal user. A package of another architecture
# (musl-dev:arm64) first adds that architecture to dpkg
# (dpkg --add-architecture), which it says too. A normal user without sudo
# (or whom sudo refuses) gets one line with the command to run as root, and
# the script exits 1.
set -euo pipefail
missing=()
for pkg in "$@"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0
# The architectures that dpkg must learn first.
archs=()
for pkg in "${missing[@]}"; do
  case $pkg in
    *:*)
      arch=${pkg##*:}
      if [ "$arch" != "$(dpkg --print-architecture)" ] && ! dpkg --print-foreign-architectures | grep -qx "$arch" &&
        [[ " ${archs[*]} " != *" $arch "* ]]; then
        archs+=("$arch")
      fi
      ;;
  esac
done
command=""
for arch in "${archs[@]}"; do command+="dpkg --add-architecture $arch && "; done
command+="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
as_root() {
  echo "These Debian packages are missing; install them as root with: $command" >&2
  exit 1
}
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || as_root
  sudo="sudo"
fi
echo "These Debian packages are missing and will be installed now with ${sudo:+sudo }apt-get" \
  "(apt-get update, then apt-get install): ${missing[*]}"
for arch in "${archs[@]}"; do
  echo "Adding the architecture $arch to dpkg: ${sudo:+sudo }dpkg --add-architecture $arch"
  $sudo dpkg --add-architecture "$arch" || { [ -n "$sudo" ] && as_root; exit 1; }
done
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq || { [ -n "$sudo" ] && as_root; exit 1; }
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null || { [ -n "$sudo" ] && as_root; exit 1; }
