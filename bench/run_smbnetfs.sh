#!/bin/bash
# Runs bench_smbnetfs in namespaces of its own (smbd on 127.0.0.1:445 and the
# smbnetfs mount stay there) with a private session bus.
#   bench/run_smbnetfs.sh [build folder, default build]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
exec "$here/../tests/isolate" --bus --net-ns -- "$build/bench/bench_smbnetfs" "$build/services/vfs/wren-vfs-service"
