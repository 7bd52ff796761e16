# Shared by scripts/run and scripts/test: installs what a fresh Debian 12 machine lacks.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc 2>/dev/null || echo 2)"

PACKAGES=(build-essential cmake ninja-build pkg-config git
  libsqlite3-dev sqlite3 nlohmann-json3-dev libspdlog-dev libfmt-dev libargon2-dev libssl-dev
  libcpp-httplib-dev libbrotli-dev libcurl4-openssl-dev libicu-dev zlib1g-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libgtest-dev libgmock-dev libbenchmark-dev desktop-file-utils appstream
  clang-format chromium afl++ xvfb xauth x11-apps xdotool imagemagick poppler-utils fonts-dejavu-core tzdata)

# The interface's tools (Vite, ESLint, jsdom) need Node.js 20.19 or newer and npm. Debian 12's own
# nodejs is 18.20 without npm: it is installed from here only when the configured package sources
# offer a new enough one (NodeSource's bundles npm).
NODE_MIN=20.19

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

# True when version $1 is at least $2 (both dotted numbers).
version_at_least() {
  [ "$(printf '%s\n%s\n' "$2" "$1" | sort -V | head -1)" = "$2" ]
}

# The nodejs version the package sources would install, without its epoch and Debian revision.
node_package_version() {
  { apt-cache policy nodejs 2>/dev/null || true; } | awk '/Candidate:/ {print $2}' | sed 's/^[0-9]*://; s/[-~+].*//'
}

node_version() {
  { node --version 2>/dev/null || true; } | sed "s/^v//"
}

ensure_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  local offered
  offered=$(node_package_version)
  if [ -z "$(node_version)" ] && [[ "$offered" =~ ^[0-9.]+$ ]] && version_at_least "$offered" "$NODE_MIN"; then
    missing+=(nodejs)
  fi
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "installing: ${missing[*]}"
    as_root apt-get update
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
  fi
  ensure_node
}

# Stops with one message when Node.js or npm is missing or too old.
ensure_node() {
  local have
  have=$(node_version)
  if [ -n "$have" ] && version_at_least "$have" "$NODE_MIN" && command -v npm >/dev/null; then
    return 0
  fi
  local found="Node.js ${have:-missing}, npm $(command -v npm >/dev/null && echo present || echo missing)"
  echo "Node.js $NODE_MIN or newer with npm is needed to build the interface ($found)." \
    "Install Node.js 20 or 22 with its npm, for example from NodeSource (https://github.com/nodesource/distributions)" \
    "or nodejs.org, then run this again; Debian 12's own nodejs (18) is too old." >&2
  exit 1
}

ensure_web_packages() {
  [ -f "$ROOT/web/package.json" ] || return 0
  # npm ci only when the lock file changed since the last install.
  local stamp="$ROOT/web/node_modules/.lock-stamp"
  if [ ! -f "$stamp" ] || ! cmp -s "$ROOT/web/package-lock.json" "$stamp"; then
    (cd "$ROOT/web" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund)
    cp "$ROOT/web/package-lock.json" "$stamp"
  fi
}
