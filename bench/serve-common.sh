# Shared by the HTTP benchmarks: starts `tavrin serve --port 0` on an empty home folder and
# sets `home`, `server`, `endpoint` and `token`; the server and the folder go when the script
# exits.
#   source bench/serve-common.sh; start_serve TAVRIN
start_serve() {
  local tavrin=$1
  home=$(mktemp -d)
  trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$home"' EXIT
  TAVRIN_HOME=$home "$tavrin" serve --port 0 2>"$home/banner" &
  server=$!
  for _ in $(seq 100); do
    grep -q '^Authorization: Bearer ' "$home/banner" 2>/dev/null && break
    sleep 0.1
  done
  endpoint=$(sed -n 's/^MCP endpoint //p' "$home/banner")
  token=$(sed -n 's/^Authorization: Bearer //p' "$home/banner")
  [[ $endpoint == http://127.0.0.1:* ]] || { echo "no endpoint from tavrin serve" >&2; cat "$home/banner" >&2; exit 1; }
}
