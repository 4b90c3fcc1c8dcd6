# Sourced by the other scripts: the Debian packages the project builds with,
# and a function that installs those that are missing.

# Needed to build the library, the command (libedit for its shell, help2man
# for its manual page, libcpp-httplib-dev for the HTTP server of kvmodel
# serve), the Python module, the tests and the benchmarks.
KV_BUILD_PACKAGES=(cmake ninja-build g++ libgtest-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev pkg-config
                   libedit-dev help2man python3-dev pybind11-dev libcpp-httplib-dev libpq-dev)
# Needed as well to run every test: clang and its runtime for the fuzz target,
# python3 for the command-line tests of kvmodel, git for its diff driver, bash
# for its completion, pytest for the Python module, chromium and nodejs for
# the test of kvmodel serve's page in a headless browser (its npm packages
# are installed by scripts/browser-test-deps.sh), the PostgreSQL server for
# the tests of the PostgreSQL store (scripts/pg-cluster.sh).
KV_TEST_PACKAGES=(clang libclang-rt-14-dev python3 git bash python3-pytest chromium nodejs postgresql-15)

# kv_install_packages PACKAGE...: installs the packages that dpkg does not
# know as installed, with one apt-get update first; nothing when none is
# missing.
kv_install_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 || { echo "need root to install: ${missing[*]}" >&2; return 1; }
    sudo=(sudo)
  fi
  echo "installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "${missing[@]}"
}

# kv_install_npm: Debian's npm when no npm is on PATH (some builds of nodejs
# bring their own).
kv_install_npm() {
  command -v npm >/dev/null 2>&1 || kv_install_packages npm
}
