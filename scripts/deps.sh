#!/usr/bin/env bash
# Installs the Debian packages named on the command line that are missing,
# and says which before it installs anything. Runs apt-get as root, or
# through sudo for a normal user. A package of another architecture
# (musl-dev:arm64) first adds that architecture to dpkg
# (dpkg --add-architecture), which it says too.
set -euo pipefail
missing=()
for pkg in "$@"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "These Debian packages are missing and will be installed now with ${sudo:+sudo }apt-get" \
  "(apt-get update, then apt-get install): ${missing[*]}"
for pkg in "${missing[@]}"; do
  case $pkg in
    *:*)
      arch=${pkg##*:}
      if [ "$arch" != "$(dpkg --print-architecture)" ] && ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
        echo "Adding the architecture $arch to dpkg for $pkg: ${sudo:+sudo }dpkg --add-architecture $arch"
        $sudo dpkg --add-architecture "$arch"
      fi
      ;;
  esac
done
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
