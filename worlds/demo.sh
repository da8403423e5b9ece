#!/usr/bin/env bash
# The main job: for now, the default world's accessibility tree as the
# programs' readers see it.
set -euo pipefail
bin=${1:-build/bin}
"$bin/decksim-inspect"
