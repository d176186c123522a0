#!/bin/sh
# Renders what the CLAP test host compares with, from the scenario, with the renderer given (a command,
# possibly with an emulator before it): the input (the built-in phrase, in.wav), its render with the
# scenario's settings and changes, latency included (reference.wav), and the state saved after the
# settings (reference-state.bin).
#   render_reference.sh OUTDIR SCENARIO RENDERER...
set -eu
mkdir -p "$1"
out=$(cd "$1" && pwd)
scenario=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
shift 2
rate=48000

block=512
args=""
while read -r word a b c d; do
  case $word in
    block) block=$a ;;
    set) args="$args --set $a=$b" ;;
    # Just before the block's first sample: the renderer applies a change at the next block boundary.
    at) args="$args --at $(awk -v b="$a" -v n="$block" -v r="$rate" 'BEGIN { printf "%.9f", (b * n - 0.5) / r }') $c=$d" ;;
  esac
done <"$scenario"

# Plain names in the folder: the same to a Windows renderer under Wine.
cd "$out"
"$@" --quiet --bypass --rate "$rate" in.wav
# shellcheck disable=SC2086 # the options are single words
"$@" --quiet --raw --block "$block" $args --save-state reference-state.bin in.wav reference.wav
