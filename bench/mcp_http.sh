#!/usr/bin/env bash
# HTTP requests per second for MCP ping against a real `tavrin serve` on 127.0.0.1, with a
# new connection per request (ApacheBench without keep-alive), on an empty home folder.
#   bench/mcp_http.sh [BUILD_DIR] [REQUESTS] [CONCURRENCY]
set -euo pipefail
build=${1:-build/release}
requests=${2:-50000}
concurrency=${3:-8}
tavrin=$(realpath "$build/tavrin")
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

printf '%s' '{"jsonrpc":"2.0","id":1,"method":"ping"}' >"$home/ping.json"
ab -q -n "$requests" -c "$concurrency" -p "$home/ping.json" -T application/json \
  -H "Authorization: Bearer $token" "$endpoint" | grep -E 'Complete requests|Failed requests|Non-2xx|Requests per second|Time per request.*across'
