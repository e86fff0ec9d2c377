# Shared by scripts/demo and scripts/test: install what is missing, then configure and build.
# Sourced, not run. Leaves VARNOK_ROOT and VARNOK_BUILD set.
set -euo pipefail
VARNOK_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
VARNOK_BUILD=${VARNOK_BUILD:-$VARNOK_ROOT/build}

varnok_as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    echo "Installing packages needs root: run this as root or install sudo." >&2
    return 1
  fi
}

varnok_install_packages() {
  local missing=() pkg status
  while read -r pkg; do
    case "$pkg" in ''|'#'*) continue ;; esac
    # Read the status whole (a grep -q that stops early can fail the pipe).
    status=$(dpkg-query -W -f='${Status}\n' "$pkg" 2>/dev/null || true)
    case "$status" in
      *'install ok installed'*) ;;
      *) missing+=("$pkg") ;;
    esac
  done < "$VARNOK_ROOT/scripts/packages.txt"
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    varnok_as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
    varnok_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

varnok_build() {
  cmake -S "$VARNOK_ROOT" -B "$VARNOK_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$VARNOK_BUILD" -j"$(nproc)"
}

varnok_install_packages
varnok_build
