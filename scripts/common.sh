# Sourced by the scripts beside it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# need_packages LIST...: installs whatever is missing of scripts/packages/LIST.txt.
need_packages() {
  local installed missing=() list package sudo=()
  # A package also counts when an installed one provides it.
  installed=$(dpkg-query -W -f '${db:Status-Status} ${Package},${Provides}\n' |
    sed -n 's/^installed //p' | tr ',' '\n' | awk 'NF { print $1 }')
  for list in "$@"; do
    for package in $(grep -v '^#' "$root/scripts/packages/$list.txt"); do
      grep -qxF "$package" <<<"$installed" || missing+=("$package")
    done
  done
  ((${#missing[@]})) || return 0
  echo "Installing: ${missing[*]}" >&2
  ((EUID == 0)) || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq >&2
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# build PRESET [TARGET...]. Always configures, since packages may have arrived since the last time.
# It runs as many jobs as the tests and the checks after it do, one a core.
build() {
  local preset=$1
  shift
  cmake -S "$root" --preset "$preset" --log-level=WARNING >/dev/null
  cmake --build "$root/build/$preset" --parallel "$(nproc)" ${1+--target "$@"} >&2
}
