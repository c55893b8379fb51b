#!/usr/bin/env bash
# Shows the replenishment screen on the demo data, on a fresh Debian 12
# machine: installs what is missing, builds, makes (or reuses) the demo data
# under one folder, starts its private Firebird server and runs the host
# program in the demo's working folder. The server stops when the host ends,
# however it ends.
#
#   scripts/demo.sh [--headless] [--reset] [--dir FOLDER]
#
#   --headless  no window: the host drives the screen through a fixed tour
#               and saves pictures of it under FOLDER/pictures
#   --reset     makes the demo data anew
#   --dir       the demo's folder (default
#               ${XDG_DATA_HOME:-~/.local/share}/reposicao-demo)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
jobs=$(nproc 2>/dev/null || echo 2)

usage() {
  cat <<'TXT'
Uso: scripts/demo.sh [--headless] [--reset] [--dir PASTA]

  --headless  sem janela: percorre a tela num roteiro fixo e grava imagens
              dela em PASTA/pictures
  --reset     refaz os dados da demonstração
  --dir       pasta da demonstração (padrão:
              ${XDG_DATA_HOME:-~/.local/share}/reposicao-demo)
TXT
}
headless=0 reset=()
dir=${XDG_DATA_HOME:-$HOME/.local/share}/reposicao-demo
while [ $# -gt 0 ]; do
  case "$1" in
    --headless) headless=1 ;;
    --reset) reset=(--reset) ;;
    --dir)
      [ $# -ge 2 ] || { echo "Falta a pasta depois de --dir." >&2; exit 2; }
      dir=$2; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "Opção desconhecida: $1" >&2; usage >&2; exit 2 ;;
  esac
  shift
done
dir=$(realpath -m "$dir")

if [ $headless -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Não há tela disponível (DISPLAY e WAYLAND_DISPLAY vazios)." >&2
  echo "Para gerar imagens da tela sem janela, rode: scripts/demo.sh --headless" >&2
  exit 1
fi

scripts/install-deps.sh
# The same build folder and type as scripts/test.sh, so neither rebuilds
# what the other built.
cmake -S "$top" -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs" --target reposicao-host reposicao

host=$top/build/host/reposicao-host

# The server is stopped whatever ends the demo. A signal ends the host first
# (it runs in the background so that the signal is seen at once), then the
# demo through the EXIT trap.
host_pid=
stop_host() {
  [ -n "$host_pid" ] || return 0
  kill -TERM "$host_pid" 2>/dev/null || true
  wait "$host_pid" 2>/dev/null || true
}
trap '"$top/scripts/firebird-server.sh" stop "$dir/firebird" >/dev/null 2>&1 || true' EXIT
trap 'stop_host; exit 129' HUP
trap 'stop_host; exit 130' INT
trap 'stop_host; exit 143' TERM
REPOSICAO_BIN=$top/build/cli/reposicao scripts/demo-data.sh "${reset[@]}" --keep-server "$dir" >/dev/null
set -a
# shellcheck source=/dev/null
. "$dir/demo.env"
set +a
echo "Dados da demonstração em $dir"

args=()
if [ $headless -eq 1 ]; then
  # The offscreen platform's own display is 800 x 800, narrower than the
  # screen's least width; the tour is drawn on a common office display.
  printf '{ "screens": [ { "name": "tela", "x": 0, "y": 0, "width": 1366, "height": 768, "logicalDpi": 96 } ] }\n' \
    > "$dir/offscreen.json"
  export QT_QPA_PLATFORM="offscreen:configfile=$dir/offscreen.json"
  export XDG_RUNTIME_DIR=$dir/runtime
  mkdir -p "$XDG_RUNTIME_DIR"
  chmod 0700 "$XDG_RUNTIME_DIR"
  rm -f "$dir"/pictures/*.png
  args=(--tour "$dir/pictures")
fi
cd "$dir/work"
"$host" "${args[@]}" <&0 &
host_pid=$!
status=0
wait "$host_pid" || status=$?
host_pid=
exit $status
