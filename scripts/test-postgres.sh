#!/usr/bin/env bash
# A throwaway PostgreSQL server for the tests: unix socket only, in a temporary folder, trust
# authentication, no durability. Postgres refuses to run as root, so under root it runs as the
# system user halvorn-test (created when missing).
#
#   scripts/test-postgres.sh start STATE_FILE [auth=scram-sha-256] [NAME=VALUE...]
#                                               starts a server (with these server settings besides
#                                               the script's own) and writes its settings to STATE_FILE;
#                                               with auth=scram-sha-256 every role but the superuser
#                                               logs in with a password
#   scripts/test-postgres.sh stop STATE_FILE    stops the server that STATE_FILE names and removes it
#   scripts/test-postgres.sh crash STATE_FILE   stops it at once, as a crash would, keeping its data
#   scripts/test-postgres.sh restart STATE_FILE starts it again on its data (ending the sessions of a
#                                               running one first)
#
# STATE_FILE holds shell-style lines: dir=, host= (the socket folder), port=, user= (the superuser).
#
# With HALVORN_TEST_OWNER=PID, start leaves a watcher behind that stops and removes the server once
# that process has ended, also when it was killed outright (ctest's timeout kills with SIGKILL, which
# leaves a test no cleanup of its own). The watcher runs in a session of its own, outside the test's
# process tree and group, and ends by itself once the server is stopped.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
run_user=halvorn-test
superuser=halvorn
port=5432

usage() {
  echo "usage: $0 start|stop|crash|restart STATE_FILE [NAME=VALUE...]" >&2
  exit 2
}

[ $# -ge 2 ] || usage
action="$1"
state="$2"
shift 2
[ $# -eq 0 ] || [ "$action" = start ] || [ "$action" = watch ] || usage

# The server and the watcher outlive this script: descriptors that the caller left open (a lock that
# whoever runs the tests holds) must not live on in them.
close_inherited() {
  local fd
  for fd in $(ls /proc/$$/fd); do
    # 255 is the script that bash reads.
    if [ "$fd" -gt 2 ] && [ "$fd" -ne 255 ]; then
      eval "exec $fd>&-" 2>/dev/null || true
    fi
  done
}

# Runs from / so that the server user never needs to enter the caller's folder.
as_server_user() {
  if [ "$(id -u)" -eq 0 ]; then
    (cd / && runuser -u "$run_user" -- "$@")
  else
    "$@"
  fi
}

find_bin() {
  local d
  for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
    if [ -x "$d/initdb" ] && [ -x "$d/pg_ctl" ]; then
      echo "$d"
      return 0
    fi
  done
  return 1
}

stop_server() {
  [ -f "$state" ] || return 0
  local dir=""
  dir="$(sed -n 's/^dir=//p' "$state")"
  if [ -n "$dir" ] && [ -d "$dir/data" ]; then
    local bin
    if bin="$(find_bin)"; then
      as_server_user "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null 2>&1 ||
        as_server_user "$bin/pg_ctl" -D "$dir/data" -m immediate -w -t 30 stop >/dev/null 2>&1 || true
    fi
  fi
  # Only a folder this script made is removed.
  case "$dir" in
  /tmp/halvorn-pg.*) rm -rf "$dir" ;;
  esac
  rm -f "$state"
}

start_server() {
  # A server left behind by an interrupted run goes first.
  stop_server
  close_inherited

  local bin
  if ! bin="$(find_bin)"; then
    HALVORN_EXTRA_PACKAGES="postgresql" "$here/install-deps.sh"
    bin="$(find_bin)" || {
      echo "PostgreSQL's server programs are missing after installing them." >&2
      exit 1
    }
  fi

  if [ "$(id -u)" -eq 0 ] && ! id "$run_user" >/dev/null 2>&1; then
    useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$run_user"
  fi

  # Password authentication for the roles of the tests; the superuser, which drives them, keeps trust.
  local auth=trust
  if [ "${1:-}" = auth=scram-sha-256 ]; then
    auth=scram-sha-256
    shift
  fi

  local dir
  dir="$(mktemp -d /tmp/halvorn-pg.XXXXXX)"
  if [ "$(id -u)" -eq 0 ]; then
    chown "$run_user:" "$dir"
  fi
  chmod 700 "$dir"

  if ! as_server_user "$bin/initdb" -D "$dir/data" -U "$superuser" --auth=trust --encoding=UTF8 --no-locale \
    --no-sync >"$dir/initdb.log" 2>&1; then
    cat "$dir/initdb.log" >&2
    rm -rf "$dir"
    exit 1
  fi
  if [ "$auth" != trust ]; then
    as_server_user sh -c "printf 'local all %s trust\nlocal all all %s\n' '$superuser' '$auth' >'$dir/data/pg_hba.conf'"
  fi
  local options="-k $dir -p $port -c listen_addresses= -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200"
  local setting
  for setting in "$@"; do
    case "$setting" in
    *=*) options="$options -c $setting" ;;
    *) usage ;;
    esac
  done
  # Kept for a restart, which must bring the server up as it was.
  printf '%s\n' "$options" >"$dir/options"
  if ! as_server_user "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 -o "$options" \
    start >/dev/null; then
    cat "$dir/server.log" >&2 || true
    as_server_user "$bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
    rm -rf "$dir"
    exit 1
  fi

  mkdir -p "$(dirname "$state")"
  printf 'dir=%s\nhost=%s\nport=%s\nuser=%s\n' "$dir" "$dir" "$port" "$superuser" >"$state.tmp"
  mv "$state.tmp" "$state"
  if [ -n "${HALVORN_TEST_OWNER:-}" ]; then
    setsid "$here/$(basename "$0")" watch "$state" "$HALVORN_TEST_OWNER" </dev/null >/dev/null 2>&1 &
  fi
  echo "PostgreSQL test server on $dir (port $port)"
}

# The data folder of the server that STATE_FILE names, and its programs.
server_of_state() {
  dir="$(sed -n 's/^dir=//p' "$state" 2>/dev/null || true)"
  [ -n "$dir" ] && [ -d "$dir/data" ] || {
    echo "$state names no test server" >&2
    exit 1
  }
  bin="$(find_bin)"
}

crash_server() {
  local dir bin
  server_of_state
  as_server_user "$bin/pg_ctl" -D "$dir/data" -m immediate -w -t 30 stop >/dev/null
}

restart_server() {
  local dir bin
  server_of_state
  close_inherited
  as_server_user "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -m fast -w -t 60 -o "$(cat "$dir/options")" \
    restart >/dev/null 2>&1 || {
    cat "$dir/server.log" >&2 || true
    exit 1
  }
}

# Stops the server that STATE_FILE names once process OWNER has ended; ends once the server is stopped.
watch_owner() {
  local owner="$1" dir
  dir="$(sed -n 's/^dir=//p' "$state")"
  while [ -f "$state" ] && [ "$(sed -n 's/^dir=//p' "$state" 2>/dev/null)" = "$dir" ]; do
    if ! kill -0 "$owner" 2>/dev/null; then
      stop_server
      return 0
    fi
    sleep 1
  done
}

case "$action" in
start) start_server "$@" ;;
watch)
  [ $# -eq 1 ] || usage
  watch_owner "$1"
  ;;
stop) stop_server ;;
crash) crash_server ;;
restart) restart_server ;;
*) usage ;;
esac
