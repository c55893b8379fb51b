#!/usr/bin/env bash
# Private Firebird server on loopback for tests, benchmarks and the demo.
# Nothing of the machine's own Firebird installation is changed: the server
# runs from a root folder of its own with its own security database, port and
# lock folder.
#
#   firebird-server.sh start ROOT   -> prints the port; writes ROOT/port, ROOT/pid
#   firebird-server.sh stop ROOT
#   firebird-server.sh isql ROOT ARGS...  (embedded isql with FIREBIRD=ROOT)
#
# Environment: FB_USER / FB_PASSWORD (defaults SYSDBA / masterkey) for the
# user created in the private security database; FB_PORT, a port to take
# when it is free.
set -euo pipefail

FB_HOME=/usr/lib/x86_64-linux-gnu/firebird/3.0
FB_SYSTEM=/var/lib/firebird/3.0/system
FB_USER=${FB_USER:-SYSDBA}
FB_PASSWORD=${FB_PASSWORD:-masterkey}

die() { echo "firebird-server: $*" >&2; exit 1; }

# FB_PORT when it is free (the demo keeps its port from one run to the next),
# else a port the system hands out.
free_port() {
  python3 - "${FB_PORT:-0}" <<'PY' 2>/dev/null || echo $(( 20000 + RANDOM % 20000 ))
import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
try:
    s.bind(("127.0.0.1", int(sys.argv[1])))
except (OSError, ValueError, OverflowError):
    s.bind(("127.0.0.1", 0))
print(s.getsockname()[1]); s.close()
PY
}

prepare_root() {
  local root=$1 port=$2
  mkdir -p "$root/lock" "$root/tmp"
  cp "$FB_HOME/firebird.msg" "$root/"
  cp "$FB_HOME/plugins.conf" "$root/" 2>/dev/null || cp /etc/firebird/3.0/plugins.conf "$root/"
  ln -sfn "$FB_HOME/plugins" "$root/plugins"
  ln -sfn "$FB_HOME/lib" "$root/lib"
  # intl must be a real copy (through a link WIN1252 reports "not installed");
  # -L also resolves fbintl.conf, which the installation links to /etc.
  rm -rf "$root/intl"; cp -rL "$FB_HOME/intl" "$root/intl"
  [ -f "$root/security3.fdb" ] || cp "$FB_SYSTEM/security3.fdb" "$root/security3.fdb"
  chmod 0660 "$root/security3.fdb"
  cat > "$root/firebird.conf" <<CONF
RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
SecurityDatabase = $root/security3.fdb
AuthServer = Srp
AuthClient = Srp, Legacy_Auth
UserManager = Srp
WireCrypt = Enabled
UdfAccess = None
CONF
}

create_user() {
  local root=$1 grant=
  # Users other than SYSDBA (the demo's ROOT) may only create databases when
  # granted.
  [ "${FB_USER^^}" = SYSDBA ] || grant="GRANT CREATE DATABASE TO USER $FB_USER;"
  # Embedded connection to the private security database: no password check.
  FIREBIRD=$root FIREBIRD_LOCK=$root/lock FIREBIRD_TMP=$root/tmp \
    isql-fb -q -user SYSDBA "$root/security3.fdb" >/dev/null 2>&1 <<SQL || true
CREATE OR ALTER USER $FB_USER PASSWORD '$FB_PASSWORD' USING PLUGIN Srp;
$grant
COMMIT;
SQL
}

cmd=${1:-}; root=${2:-}
[ -n "$cmd" ] && [ -n "$root" ] || die "usage: $0 start|stop|isql ROOT"
root=$(realpath -m "$root")

case "$cmd" in
  start)
    command -v isql-fb >/dev/null || die "isql-fb missing (Debian package firebird3.0-utils)"
    [ -x /usr/sbin/firebird ] || die "/usr/sbin/firebird missing (Debian package firebird3.0-server)"
    if [ -f "$root/pid" ] && kill -0 "$(cat "$root/pid")" 2>/dev/null; then cat "$root/port"; exit 0; fi
    mkdir -p "$root"
    port=$(free_port)
    prepare_root "$root" "$port"
    create_user "$root"
    # The server turns the UTF-8 file names it receives into names of its
    # locale's character set; under "C" (no LANG, as from cron or a bare
    # container) it cannot open "/dados/São Paulo/filial.fdb".
    LC_ALL=C.UTF-8 FIREBIRD=$root FIREBIRD_LOCK=$root/lock FIREBIRD_TMP=$root/tmp \
      nohup /usr/sbin/firebird >"$root/server.log" 2>&1 </dev/null &
    echo $! > "$root/pid"
    echo "$port" > "$root/port"
    for _ in $(seq 1 100); do
      if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo "$port"; exit 0; fi
      kill -0 "$(cat "$root/pid")" 2>/dev/null || { cat "$root/server.log" >&2; die "server exited"; }
      sleep 0.1
    done
    die "server did not listen on port $port"
    ;;
  stop)
    if [ -f "$root/pid" ]; then
      pid=$(cat "$root/pid")
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$pid" 2>/dev/null || true
      rm -f "$root/pid"
    fi
    ;;
  isql)
    shift 2
    FIREBIRD=$root FIREBIRD_LOCK=$root/lock FIREBIRD_TMP=$root/tmp isql-fb "$@"
    ;;
  *) die "unknown command $cmd" ;;
esac
