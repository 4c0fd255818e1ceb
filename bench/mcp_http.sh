#!/usr/bin/env bash
# HTTP requests per second for MCP ping against a real `tavrin serve` on 127.0.0.1, with a
# new connection per request (ApacheBench without keep-alive), on an empty home folder.
#   bench/mcp_http.sh [BUILD_DIR] [REQUESTS] [CONCURRENCY]
set -euo pipefail
build=${1:-build/release}
requests=${2:-50000}
concurrency=${3:-8}
tavrin=$(realpath "$build/tavrin")
source "$(dirname "$0")/serve-common.sh"
start_serve "$tavrin"

printf '%s' '{"jsonrpc":"2.0","id":1,"method":"ping"}' >"$home/ping.json"
ab -q -n "$requests" -c "$concurrency" -p "$home/ping.json" -T application/json \
  -H "Authorization: Bearer $token" "$endpoint" | grep -E 'Complete requests|Failed requests|Non-2xx|Requests per second|Time per request.*across'
