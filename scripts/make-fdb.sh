#!/usr/bin/env bash
# Creates a store/branch database on the private Firebird server: dialect 1,
# DEFAULT CHARACTER SET WIN1252, the schema of src/schema/store.sql, then the
# fixture files in order (UTF-8 text; the server stores it as WIN1252).
#
#   make-fdb.sh ROOT PORT FILE.fdb [fixture.sql...]
#
# PORT may be "-" to read ROOT/port. An existing FILE is replaced. Prints the
# connection text 127.0.0.1/PORT:FILE.
# Environment: FB_USER / FB_PASSWORD (defaults SYSDBA / masterkey).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
schema=$here/../src/schema/store.sql
FB_USER=${FB_USER:-SYSDBA}
FB_PASSWORD=${FB_PASSWORD:-masterkey}

die() { echo "make-fdb: $*" >&2; exit 1; }

[ $# -ge 3 ] || die "usage: $0 ROOT PORT FILE.fdb [fixture.sql...]"
root=$(realpath -m "$1"); port=$2; file=$(realpath -m "$3"); shift 3
[ "$port" != "-" ] || port=$(cat "$root/port" 2>/dev/null) || die "no port in $root/port"
for f in "$@"; do [ -r "$f" ] || die "cannot read $f"; done
mkdir -p "$(dirname "$file")"
rm -f "$file"
target="127.0.0.1/$port:$file"

log=$(mktemp)
trap 'rm -f "$log"' EXIT
# isql's dialect-1 notices ("DATE data type is now called TIMESTAMP") go to
# stderr; they are shown only when a step fails.
isql-fb -q -b -user "$FB_USER" -password "$FB_PASSWORD" <<SQL >/dev/null 2>"$log" ||
SET SQL DIALECT 1;
CREATE DATABASE '$target' PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;
COMMIT;
SQL
  { cat "$log" >&2; die "cannot create $target"; }

for f in "$schema" "$@"; do
  isql-fb -q -b -ch UTF8 -user "$FB_USER" -password "$FB_PASSWORD" -i "$f" "$target" \
    >/dev/null 2>"$log" || { cat "$log" >&2; die "failed running $f on $target"; }
done
echo "$target"
