#!/usr/bin/env bash
# A fruitring-sim study as a Slurm job array: each task plays one shard and writes
# OUT_DIR/shards/shard-K.json; a job that depends on the array merges them.
#
#   study="--rounds 100000000 --seed 7"
#   jid=$(sbatch --parsable --array=1-8 tools/sim-slurm.sbatch out $study)
#   sbatch --wait --dependency=afterok:$jid --kill-on-invalid-dep=yes \
#     --wrap "fruitring-sim merge out/shards/shard-*.json --out out/report"
#
# The array's tasks, in order, are shards 1 to M (any --array=A-B[:S] works, not only 1-M).
# fruitring-sim is looked up on PATH (sbatch passes the submitter's environment on), or set
# FRUITRING_SIM.
#SBATCH --job-name=fruitring-sim
#SBATCH --cpus-per-task=1
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: sbatch --array=1-M sim-slurm.sbatch OUT_DIR [fruitring-sim options...]" >&2
  exit 2
fi
SIM=${FRUITRING_SIM:-fruitring-sim}
out=$1
shift
id=${SLURM_ARRAY_TASK_ID:?run as a job array (sbatch --array=1-M)}
shards=${SLURM_ARRAY_TASK_COUNT:?run as a job array}
k=$(((id - ${SLURM_ARRAY_TASK_MIN:-1}) / ${SLURM_ARRAY_TASK_STEP:-1} + 1))
mkdir -p "$out/shards"
exec "$SIM" "$@" --jobs "${SLURM_CPUS_PER_TASK:-1}" --shard "$k/$shards" \
  --out "$out/shards/shard-$k.json"
