#!/usr/bin/env bash
# Builds the demo's data under one folder, or reuses what an earlier run
# built there:
#
#   demo-data.sh [--reset] [--keep-server] DIR
#
#   DIR/firebird/        private Firebird server's root (firebird-server.sh)
#   DIR/databases/       loja.fdb (head store), filial01..03.fdb (branches)
#   DIR/directory/       central directory QuorinNet.sqlite and its ODBC files
#   DIR/reposicao.ini    settings file (aliases, folders, credentials)
#   DIR/work/            working folder (the screen's saved choices go here)
#   DIR/windows/temp/    Windows folder and its hand-off folder
#   DIR/system/          system folder (zint.dll)
#   DIR/spreadsheets/    exported workbooks
#   DIR/pictures/        pictures of the headless tour
#   DIR/demo.env         the variables below, for `set -a; . DIR/demo.env`
#
# The databases are made once; on a later day their movement dates are moved
# forward by the days gone by, so that "yesterday to today" and the last 30
# days keep showing the same grids. A new server port rewrites the directory
# and the settings file, and so does a folder that was moved. --reset
# deletes all of it first (only in a folder this script made). The server is
# started when it is not running and stopped at the end unless --keep-server
# is given.
#
# Prints the variables the programs need:
#   REPOSICAO_CONFIG=DIR/reposicao.ini
#   ODBCSYSINI=DIR/directory
#   ODBCINI=DIR/directory/odbc.ini
#
# Environment: REPOSICAO_BIN, the batch command used to scramble the stored
# texts (default build/cli/reposicao).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
reposicao=${REPOSICAO_BIN:-$here/../build/cli/reposicao}
# The system's default user name; the demo server's own password.
export FB_USER=ROOT FB_PASSWORD=246813
customer=002718
factor=7
marker=.reposicao-demo
branches=(1 2 3)

die() { echo "demo-data: $*" >&2; exit 1; }

reset=0 keep=0 dir=
while [ $# -gt 0 ]; do
  case "$1" in
    --reset) reset=1 ;;
    --keep-server) keep=1 ;;
    -*) die "opção desconhecida: $1" ;;
    *) [ -z "$dir" ] || die "uma única pasta, por favor"; dir=$1 ;;
  esac
  shift
done
[ -n "$dir" ] || die "uso: $0 [--reset] [--keep-server] PASTA"
dir=$(realpath -m "$dir")
[ -x "$reposicao" ] || die "$reposicao não encontrado: construa o projeto antes (cmake --build build)"

# Only a folder this script made is ever emptied or filled.
if [ -d "$dir" ] && [ ! -e "$dir/$marker" ] && [ -n "$(ls -A "$dir")" ]; then
  die "$dir não está vazia e não é uma pasta de demonstração"
fi
if [ $reset -eq 1 ] && [ -e "$dir/$marker" ]; then
  "$here/firebird-server.sh" stop "$dir/firebird"
  rm -rf "${dir:?}"/{firebird,databases,directory,work,windows,system,spreadsheets,pictures,runtime}
  rm -f "$dir"/{reposicao.ini,demo.env,state}
fi
mkdir -p "$dir"
touch "$dir/$marker"

root=$dir/firebird
running() { [ -f "$root/pid" ] && kill -0 "$(cat "$root/pid")" 2>/dev/null; }
started=0
tmp=$(mktemp -d)
cleanup() {
  rm -rf "$tmp"
  if [ $started -eq 1 ] && [ $keep -eq 0 ]; then "$here/firebird-server.sh" stop "$root"; fi
}
trap cleanup EXIT
if ! running; then
  started=1
  FB_PORT=$(cat "$root/port" 2>/dev/null || true) "$here/firebird-server.sh" start "$root" >/dev/null
fi
port=$(cat "$root/port")

printf '[directory]\nfactor = %s\n' "$factor" > "$tmp/factor.ini"
scramble() { "$reposicao" embaralhar "$1" --config "$tmp/factor.ini"; }

state_get() { sed -n "s/^$1=//p" "$dir/state" 2>/dev/null; }
databases_present() {
  [ -f "$dir/databases/loja.fdb" ] || return 1
  for n in "${branches[@]}"; do [ -f "$dir/databases/$(printf 'filial%02d' "$n").fdb" ] || return 1; done
}

write_directory() {
  python3 "$here/demo-data.py" --out "$tmp/sql" --port "$port" --databases "$dir/databases" \
    --directory-only
  "$here/odbc-source.sh" "$dir/directory" QuorinNet "$tmp/sql/directory.sql" >/dev/null
}

write_settings() {
  local text
  text=$(cat <<INI
; Settings of the demo (scripts/demo-data.sh). scripts/demo.sh --reset makes
; them anew.
[folders]
working = $dir/work
windows = $dir/windows
system = $dir/system

[format]
decimal_separator = ,
thousands_separator = .
short_date = dd/mm/yyyy
long_time = hh:nn:ss

[database]
user = $FB_USER
password = $FB_PASSWORD
charset = WIN1252

[alias:SISTEMA]
driver = firebird
database = 127.0.0.1/$port:$dir/databases/loja.fdb
user = $FB_USER
charset = WIN1252

[alias:QuorinNet]
driver = odbc
database = QuorinNet
charset = UTF8

[directory]
user = $(scramble quorin)
password = $(scramble 518273)
factor = $factor

[spreadsheet]
viewer = xdg-open
folder = $dir/spreadsheets
INI
)
  # The settings file is Windows-1252 and holds the database password.
  (umask 077 && printf '%s\n' "$text" | iconv -f UTF-8 -t WINDOWS-1252 > "$dir/reposicao.ini.tmp")
  mv "$dir/reposicao.ini.tmp" "$dir/reposicao.ini"
}

write_state() {
  printf 'built=%s\nport=%s\nfolder=%s\n' "$1" "$port" "$dir" > "$dir/state.tmp"
  mv "$dir/state.tmp" "$dir/state"
}

today=$(date +%F)
if [ -f "$dir/state" ] && databases_present; then
  built=$(state_get built)
  days=$(( ($(date -u -d "$today" +%s) - $(date -u -d "$built" +%s)) / 86400 ))
  if [ "$days" -ne 0 ]; then
    for f in "$dir"/databases/*.fdb; do
      isql-fb -q -b -user "$FB_USER" -password "$FB_PASSWORD" "127.0.0.1/$port:$f" >/dev/null <<SQL ||
update NOTA_PUBL set DATA = DATA + $days;
update DEVOLUCAO set DATA = DATA + $days;
commit;
SQL
        die "não foi possível atualizar as datas de $f"
    done
  fi
  if [ "$(state_get port)" != "$port" ] || [ "$(state_get folder)" != "$dir" ]; then
    write_directory
    write_settings
  fi
  write_state "$today"
else
  comment=$(scramble "$customer")
  python3 "$here/demo-data.py" --out "$tmp/sql" --today "$today" --port "$port" \
    --databases "$dir/databases" --customer-comment "$comment" >/dev/null
  "$here/make-fdb.sh" "$root" "$port" "$dir/databases/loja.fdb" "$tmp/sql/store.sql" >/dev/null
  for n in "${branches[@]}"; do
    "$here/make-fdb.sh" "$root" "$port" "$dir/databases/$(printf 'filial%02d' "$n").fdb" \
      "$tmp/sql/branch-$n.sql" >/dev/null
  done
  "$here/odbc-source.sh" "$dir/directory" QuorinNet "$tmp/sql/directory.sql" >/dev/null
  write_settings
  write_state "$today"
fi
mkdir -p "$dir"/{work,windows/temp,system,spreadsheets,pictures}

{
  printf 'REPOSICAO_CONFIG=%q\n' "$dir/reposicao.ini"
  printf 'ODBCSYSINI=%q\n' "$dir/directory"
  printf 'ODBCINI=%q\n' "$dir/directory/odbc.ini"
} > "$dir/demo.env"
cat "$dir/demo.env"
