# Sourced by scripts/setup and scripts/check-packages: the throwaway Debian
# root in which the Debian package is installed and removed as a user's
# machine would have it.
#
# A Debian 12 root (the system the package is for) with what the checks
# run there: systemd (systemd-analyze), man-db, bash-completion and adduser,
# and the libraries that zorctl serve links (the package's Depends, which
# dpkg -i in the check cannot fetch).
# scripts/setup makes it once, from the same registry that the machine's apt
# uses, and keeps it in ZOR_DEB_ROOT. The checks never change it: each run
# sees it through an overlay whose upper layer is a scratch folder of that
# run, mounted inside a mount namespace of its own, so the overlay and every
# change in it vanish with the run (deb_root_run).

: "${ZOR_DEB_ROOT:=/var/cache/zor/deb-root}"
# Raise when the recipe below changes, so that older roots are made again.
ZOR_DEB_ROOT_RECIPE=2
ZOR_DEB_ROOT_SUITE=bookworm

source "$(dirname "${BASH_SOURCE[0]}")/wine-root.sh"

deb_root_marker() { echo "$ZOR_DEB_ROOT/.zor-deb-root-complete"; }

deb_root_complete() {
  [ "$(cat "$(deb_root_marker)" 2>/dev/null)" = "$ZOR_DEB_ROOT_RECIPE" ]
}

deb_root_fail() {
  echo "setup: $* (the Debian root is not complete; running scripts/setup again resumes)" >&2
  exit 1
}

deb_root_make() {
  deb_root_complete && return 0
  command -v debootstrap >/dev/null || deb_root_fail "debootstrap is missing"
  local mirror log=$ZOR_DEB_ROOT.log
  # The mirror is found as for the Wine root.
  mirror=$(wine_root_mirror) || deb_root_fail "no Debian mirror found in the machine's apt sources"
  echo "setup: making the Debian root $ZOR_DEB_ROOT (Debian $ZOR_DEB_ROOT_SUITE from $mirror)"
  if findmnt -rn -o TARGET | grep -q "^$ZOR_DEB_ROOT/"; then
    deb_root_fail "something is mounted under $ZOR_DEB_ROOT; unmount it first"
  fi
  rm -rf --one-file-system "$ZOR_DEB_ROOT"
  mkdir -p "$(dirname "$ZOR_DEB_ROOT")"
  unshare --mount --propagation private \
    debootstrap --variant=minbase \
    --include=adduser,systemd,man-db,bash-completion,libmosquitto1,libtomlplusplus3,libcpp-httplib0.11 \
    "$ZOR_DEB_ROOT_SUITE" "$ZOR_DEB_ROOT" "$mirror" >"$log" 2>&1 ||
    deb_root_fail "debootstrap of Debian $ZOR_DEB_ROOT_SUITE from $mirror failed (see $log)"
  # Nothing of the run that made it: no package archives, no apt lists.
  rm -rf "$ZOR_DEB_ROOT"/var/cache/apt/archives/*.deb "$ZOR_DEB_ROOT"/var/lib/apt/lists/*_Packages
  echo "$ZOR_DEB_ROOT_RECIPE" >"$(deb_root_marker)"
  rm -f "$log"
}

# Runs SCRIPT (a bash script's text) as root inside a throwaway copy of the
# root, with FOLDER bound read-only at /mnt/host. The copy is an overlay on
# the kept root whose changes go to a scratch folder under /dev/shm; the
# overlay, /proc and the bind exist only in the command's own mount
# namespace and vanish with it. The root's /dev is its own (debootstrap made
# its nodes): the machine's /dev is never bound into it.
deb_root_run() { # FOLDER SCRIPT
  [ -f "$(deb_root_marker)" ] || {
    echo "the Debian root $ZOR_DEB_ROOT is not complete; run scripts/setup" >&2
    return 1
  }
  local scratch status
  scratch=$(mktemp -d "$( [ -d /dev/shm ] && echo /dev/shm || echo /tmp)/zor-deb-root-XXXXXX")
  mkdir "$scratch/upper" "$scratch/work" "$scratch/root"
  unshare --mount --propagation private sh -c '
    root=$1/root
    mount -t overlay overlay -o "lowerdir=$2,upperdir=$1/upper,workdir=$1/work" "$root" &&
    mount -t proc proc "$root/proc" &&
    mkdir -p "$root/mnt/host" &&
    mount --bind -o ro "$3" "$root/mnt/host" || exit 125
    exec chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
      LANG=C.UTF-8 /bin/bash -c "$4"' deb-root "$scratch" "$ZOR_DEB_ROOT" "$1" "$2"
  status=$?
  rm -rf --one-file-system "$scratch"
  return $status
}
