#!/usr/bin/env bash
# A fruitring-sim study as a Slurm job array: task K plays shard K of M; the last step merges.
#
#   sbatch --array=1-8 tools/sim-slurm.sbatch OUT_DIR [fruitring-sim options...]
#
# Every task writes OUT_DIR/shards/shard-K.json; submit the merge with a dependency on the array:
#   jid=$(sbatch --parsable --array=1-8 tools/sim-slurm.sbatch out --rounds 100000000 --seed 7)
#   sbatch --dependency=afterok:$jid --wrap "fruitring-sim merge out/shards/shard-*.json --out out/report"
# or run it with MERGE=1 as one job that waits for its own array (sbatch --wait).
#SBATCH --job-name=fruitring-sim
#SBATCH --cpus-per-task=1
set -euo pipefail
SIM=${FRUITRING_SIM:-fruitring-sim}
out=$1
shift
shards=${SLURM_ARRAY_TASK_COUNT:?run as a job array (sbatch --array=1-M)}
k=${SLURM_ARRAY_TASK_ID:?run as a job array}
mkdir -p "$out/shards"
exec "$SIM" "$@" --jobs "${SLURM_CPUS_PER_TASK:-1}" --shard "$k/$shards" --out "$out/shards/shard-$k.json"
