#!/usr/bin/env bash
# A private PostgreSQL cluster for the tests and benchmarks: made by initdb in
# a fresh temporary folder, listening only on a Unix socket in that folder
# (no TCP), run as an unprivileged user (the server refuses to run as root),
# with a random password that only a password file in the folder holds, and
# prepared transactions allowed (a test holds a lock across a restart).
#
#   pg-cluster.sh start ENVFILE    make and start a cluster; write ENVFILE,
#                                  the libpq variables that reach it
#                                  (PGHOST, PGPORT, PGUSER, PGDATABASE,
#                                  PGPASSFILE) and KV_PG_DIR, one a line
#   pg-cluster.sh stop ENVFILE     stop it, remove its folder and ENVFILE
#   pg-cluster.sh halt ENVFILE     stop the server only (its data stays)
#   pg-cluster.sh resume ENVFILE   start the halted server again
#   pg-cluster.sh run CMD [ARG...] start one, run CMD with its variables
#                                  exported, stop it whatever CMD did;
#                                  answers CMD's exit status
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/deps.sh"

pg_bin() {
  local b
  for b in /usr/lib/postgresql/15/bin "$(pg_config --bindir 2>/dev/null || true)"; do
    [ -x "$b/initdb" ] && { echo "$b"; return 0; }
  done
  echo "pg-cluster.sh: no PostgreSQL server found (install ${KV_TEST_PACKAGES[*]})" >&2
  return 1
}

# as_owner CMD...: runs CMD as the cluster's owner: the caller itself, or
# nobody when the caller is root.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi
}

server_start() {
  local dir=$1 bin
  bin="$(pg_bin)"
  (cd "$dir" && as_owner "$bin/pg_ctl" start -w -t 60 -D "$dir/data" -l "$dir/server.log" \
      -o "-c listen_addresses='' -c unix_socket_directories=$dir -c port=5432 -c max_prepared_transactions=8" \
      >/dev/null)
}

server_stop() {
  local dir=$1 bin
  bin="$(pg_bin)"
  (cd "$dir" && as_owner "$bin/pg_ctl" stop -w -t 60 -m fast -D "$dir/data" >/dev/null)
}

dir_of() { sed -n 's/^KV_PG_DIR=//p' "$1"; }

start() {
  local envfile=$1 dir bin password
  bin="$(pg_bin)"
  stop "$envfile"  # a cluster an earlier run left behind
  # The socket's path must stay short (about 100 bytes at most).
  local tmp="${TMPDIR:-/tmp}"
  [ ${#tmp} -le 60 ] || tmp=/tmp
  dir="$(mktemp -d "$tmp/kvpg.XXXXXX")"
  [ "$(id -u)" -eq 0 ] && chown nobody "$dir"
  password="$(od -An -N24 -tx1 /dev/urandom | tr -d ' \n')"
  (umask 077 && printf '%s\n' "$password" > "$dir/pw" && printf '*:*:*:kvtest:%s\n' "$password" > "$dir/pgpass")
  [ "$(id -u)" -eq 0 ] && chown nobody "$dir/pw"
  (cd "$dir" && as_owner "$bin/initdb" -D "$dir/data" -U kvtest --pwfile="$dir/pw" -A scram-sha-256 \
      -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1) || { cat "$dir/initdb.log" >&2; rm -rf "$dir"; return 1; }
  rm -f "$dir/pw"
  server_start "$dir" || { cat "$dir/server.log" >&2; rm -rf "$dir"; return 1; }
  cat > "$envfile" <<VARS
KV_PG_DIR=$dir
PGHOST=$dir
PGPORT=5432
PGUSER=kvtest
PGDATABASE=postgres
PGPASSFILE=$dir/pgpass
VARS
}

stop() {
  local envfile=$1 dir
  [ -f "$envfile" ] || return 0
  dir="$(dir_of "$envfile")"
  if [ -n "$dir" ] && [ -d "$dir" ]; then
    [ -f "$dir/data/postmaster.pid" ] && server_stop "$dir" || true
    rm -rf "$dir"
  fi
  rm -f "$envfile"
}

case "${1:-}" in
  start) start "$2" ;;
  stop) stop "$2" ;;
  halt) server_stop "$(dir_of "$2")" ;;
  resume) server_start "$(dir_of "$2")" ;;
  run)
    shift
    envfile="$(mktemp "${TMPDIR:-/tmp}/kvpg-env.XXXXXX")"
    trap 'stop "$envfile"' EXIT
    start "$envfile"
    set -a; source "$envfile"; set +a
    status=0
    "$@" || status=$?
    exit $status ;;
  *) sed -n '2,17p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
esac
