# shellcheck shell=bash
# Small statistics over lists of numbers given as arguments. Sourced by bench/peers.sh.

# The median: the middle value, or the mean of the two middle values.
stat_median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 }
    END { if (NR == 0) exit 1; m = int((NR + 1) / 2); print (NR % 2 ? v[m] : (v[m] + v[m + 1]) / 2) }'
}

# A table cell: "median (min–max)" with DECIMALS digits, or the one value when there is one.
stat_cell() { # decimals value...
  local decimals=$1
  shift
  [ $# -gt 0 ] || { echo "—"; return; }
  printf '%s\n' "$@" | sort -g | awk -v d="$decimals" '{ v[NR] = $1 }
    END {
      m = int((NR + 1) / 2); med = NR % 2 ? v[m] : (v[m] + v[m + 1]) / 2
      f = "%." d "f"
      if (NR == 1) printf f "\n", med
      else printf f " (" f "–" f ")\n", med, v[1], v[NR]
    }'
}
