#!/bin/bash
# Runs bench_davupload as root in a mount namespace of its own (the test CA
# is bound over /etc/ssl/certs there) with a private session bus.
#   bench/run_davdelete.sh [build folder, default build]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
exec "$here/../tests/isolate" --bus --mount-ns -- "$build/bench/bench_davupload"
