#!/usr/bin/env bash
# The README's two commands on a Debian machine that has nothing installed:
#   scripts/fresh.sh SUITE        (bookworm, trixie, ...)
# Builds a minimal root of that Debian suite (mmdebstrap --variant=minbase,
# from the Debian mirror this machine's apt uses), clones the committed tree
# into it (HEAD, with its .git; no build tree, nothing uncommitted) and runs
# inside it, as root, with no standard input:
#   scripts/run.sh 3232235521     which must print 192.168.0.1 and exit 0;
#   scripts/test.sh               which must pass;
# each installing what it needs itself. The root has its own /proc, /sys,
# /dev (the host's, bound), /dev/pts and a /dev/shm of its own, for the Wine
# and pseudo-terminal suites; qemu-user runs the aarch64 tests directly (no
# binfmt). Everything happens in a mount and PID namespace of its own: when the
# run ends, every process of the root is gone and nothing stays mounted.
# The root is made anew every run, under TMPDIR, and removed afterwards
# (FRESH_KEEP=1 keeps it and says where); only the .debs apt downloads are kept,
# in build/fresh-apt/SUITE/, since they hide no missing install step.
#
# The environment inside is CI=true (a skipped test fails), JOBS, and
# DOTFOLD_FRESH_ROOT=SUITE, which keeps the test.sh in the root from building
# roots itself. FRESH_STAGES gives the test.sh switches for the run inside
# (default: DOTFOLD_ASAN=0 FUZZ_SECONDS=0, as the host runs the sanitizer and
# fuzzing stages; FRESH_STAGES= runs every stage there too).
# The last line is the closing line of the test.sh inside ("N passed, M
# failed, K skipped"), and the exit status is non-zero when anything failed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
suite=${1:-}
address=3232235521
if [ -z "$suite" ] || [ $# -ne 1 ]; then
  echo "usage: scripts/fresh.sh SUITE (a Debian suite: bookworm, trixie...)" >&2
  exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "fresh.sh: makes a root with mmdebstrap and mounts in it: run it as root" >&2
  exit 1
fi
scripts/deps.sh mmdebstrap git util-linux >&2

# The mirror of the host's apt: the first URI serving the Debian archive (and
# the security archive), from deb822 .sources files or one-line lists.
mirror_of() {
  local want=$1
  {
    cat /etc/apt/sources.list.d/*.sources 2>/dev/null | sed -n 's/^URIs:[[:space:]]*//p' | tr ' ' '\n' || true
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      sed -n 's/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\([^[:space:]]*\).*/\2/p' || true
  } | grep -E "$want" | head -n 1 || true
}
mirror=${FRESH_MIRROR:-$(mirror_of '/debian/?$')}
security=${FRESH_SECURITY_MIRROR:-$(mirror_of '/debian-security/?$')}
[ -n "$mirror" ] || { echo "fresh.sh: no Debian mirror in /etc/apt/sources.list*: set FRESH_MIRROR" >&2; exit 1; }
sources=("deb $mirror $suite main" "deb $mirror $suite-updates main")
[ -n "$security" ] && sources+=("deb $security $suite-security main")

head=$(git rev-parse --short HEAD)
[ -n "$(git status --porcelain --untracked-files=no)" ] &&
  echo "fresh.sh: the working tree has changes; the root gets HEAD ($head) without them" >&2

work=$(mktemp -d "${TMPDIR:-/tmp}/dotfold-fresh-$suite.XXXXXX")
rootfs=$work/root
cache=$root/build/fresh-apt/$suite
log=$work/inside.log
# What is still mounted under the root, in this (the host's) namespace: none
# should be, since every mount was made in the run's own namespace.
mounted() { awk -v r="$rootfs" '$5 == r || index($5, r "/") == 1 { print $5 }' /proc/self/mountinfo; }
cleanup() {
  local left
  if [ -n "${FRESH_KEEP:-}" ]; then
    echo "fresh.sh: the root is kept in $rootfs" >&2
    return
  fi
  if [ -d "$rootfs" ]; then
    left=$(mounted)
    [ -z "$left" ] || umount -R "$rootfs" 2>/dev/null || true
    left=$(mounted)
    if [ -n "$left" ]; then
      echo "fresh.sh: not removing $work: still mounted there: $left" >&2
      return
    fi
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

echo "=== fresh.sh: a minimal $suite root from $mirror, with HEAD $head"
start=$SECONDS
mmdebstrap --variant=minbase --mode=root --quiet "$suite" "$rootfs" "${sources[@]}"
echo "root made in $((SECONDS - start)) s ($(du -sh "$rootfs" | cut -f1)); $(cat "$rootfs/etc/debian_version" 2>/dev/null || true)"
git clone --quiet --no-hardlinks "$root" "$rootfs/root/dotfold"
git -C "$rootfs/root/dotfold" checkout --quiet --detach "$(git rev-parse HEAD)"
mkdir -p "$cache/partial"

# Inside a namespace of its own: the root's mounts, then the two commands.
inside=$(cat <<'EOS'
set -eu
r=$1
mount --rbind /dev "$r/dev"
mount --make-rslave "$r/dev"
mount -t proc proc "$r/proc"
mount --rbind /sys "$r/sys"
mount --make-rslave "$r/sys"
mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$r/dev/shm"
mount --bind "$2" "$r/var/cache/apt/archives"
shift 2
exec chroot "$r" /usr/bin/env -i "$@"
EOS
)
run_inside() {
  unshare --mount --propagation private --pid --fork --kill-child \
    bash -c "$inside" fresh "$rootfs" "$cache" \
    HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    CI=true JOBS="${JOBS:-$(nproc)}" DOTFOLD_FRESH_ROOT="$suite" ${FRESH_STAGES-DOTFOLD_ASAN=0 FUZZ_SECONDS=0} \
    /bin/bash -c 'cd /root/dotfold && "$@"' inside "$@" </dev/null
}

status=0
echo "=== $suite root: scripts/run.sh $address"
start=$SECONDS
if got=$(run_inside scripts/run.sh "$address"); then
  if [ "$got" = $'192.168.0.1\r' ] || [ "$got" = "192.168.0.1" ]; then
    echo "$suite root: scripts/run.sh $address printed 192.168.0.1 ($((SECONDS - start)) s)"
  else
    echo "$suite root: FAILED: scripts/run.sh $address printed $(printf '%q' "$got")"
    status=1
  fi
else
  echo "$suite root: FAILED: scripts/run.sh $address exited non-zero"
  status=1
fi

echo "=== $suite root: scripts/test.sh"
start=$SECONDS
run_inside scripts/test.sh 2>&1 | tee "$log" || status=1
echo "$suite root: scripts/test.sh took $((SECONDS - start)) s"
closing=$(grep -E '^[0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$' "$log" | tail -n 1 || true)
[ -n "$closing" ] || { echo "$suite root: FAILED: scripts/test.sh closed on no count"; status=1; }
apt_cached=$(du -sh "$cache" | cut -f1)
echo "$suite root: apt's downloaded packages kept in build/fresh-apt/$suite ($apt_cached)"
[ -n "$closing" ] && echo "$closing"
exit "$status"
