#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs when they are missing.
# As root it installs them; otherwise it prints the apt-get line to run.
set -euo pipefail

packages=(
  build-essential cmake pkg-config libtsan2
  libgtest-dev libgmock-dev libbenchmark-dev
  libpugixml-dev
  firebird3.0-server firebird3.0-utils firebird-dev libfbclient2
  unixodbc unixodbc-dev odbcinst libsqliteodbc sqlite3 libsqlite3-dev libssl-dev
  qt6-base-dev libxlsxwriter-dev
  fonts-wine libzint-dev
  python3 python3-openpyxl
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing Debian packages. Install them with:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
# The packaged Firebird service is not needed: the project runs its own
# private server. Keep the package from starting one during the install.
policy=/usr/sbin/policy-rc.d
created_policy=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' > "$policy"; chmod +x "$policy"; created_policy=1
fi
trap '[ $created_policy -eq 1 ] && rm -f "$policy"' EXIT
apt-get update -qq
apt-get install -y -qq "${missing[@]}"
