#!/usr/bin/env bash
# Defines an ODBC data source for a SQLite central directory without touching
# the machine's ODBC configuration: DIR/odbcinst.ini declares the SQLite
# driver, DIR/odbc.ini the data source DSN on DIR/DSN.sqlite, created from
# src/schema/directory.sql and the fixture files in order.
#
#   odbc-source.sh DIR DSN [fixture.sql...]
#
# Prints the two variables the client needs:
#   ODBCSYSINI=DIR
#   ODBCINI=DIR/odbc.ini
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
schema=$here/../src/schema/directory.sql
driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so

die() { echo "odbc-source: $*" >&2; exit 1; }

[ $# -ge 2 ] || die "usage: $0 DIR DSN [fixture.sql...]"
dir=$(realpath -m "$1"); dsn=$2; shift 2
[ -f "$driver" ] || die "$driver missing (Debian package libsqliteodbc)"
command -v sqlite3 >/dev/null || die "sqlite3 missing (Debian package sqlite3)"
for f in "$@"; do [ -r "$f" ] || die "cannot read $f"; done
mkdir -p "$dir"

cat > "$dir/odbcinst.ini" <<INI
[SQLite3]
Description = SQLite3 ODBC driver
Driver = $driver
DontDLClose = 1
INI

db=$dir/$dsn.sqlite
rm -f "$db"
cat "$schema" "$@" | sqlite3 -bail "$db"

# Rewrite the DSN's section, keeping the others.
ini=$dir/odbc.ini
touch "$ini"
awk -v dsn="[$dsn]" '
  /^\[/ { skip = ($0 == dsn) }
  !skip { print }
' "$ini" > "$ini.tmp"
printf '[%s]\nDriver = SQLite3\nDatabase = %s\n\n' "$dsn" "$db" >> "$ini.tmp"
mv "$ini.tmp" "$ini"

echo "ODBCSYSINI=$dir"
echo "ODBCINI=$ini"
