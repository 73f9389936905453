#!/usr/bin/env bash
# Holds the built kit library to its contract as a host's linker sees it:
# the soname is libvazedada-kit.so.1, and the dynamic symbol table defines
# exactly the functions its header declares, with C linkage: none of the
# C++ inside shows.
# Usage: check_kit_library.sh LIBRARY HEADER
set -euo pipefail

library=$1
header=$2

soname=$(readelf -d -W "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
if [[ $soname != libvazedada-kit.so.1 ]]; then
  echo "FAIL: soname is '$soname', not libvazedada-kit.so.1"
  exit 1
fi

# The header's declarations: the name before "(" on each exported line.
declared=$(grep -o 'vazedada_kit_[a-z_]*(' "$header" | tr -d '(' | sort -u)
# Defined, not local, with a name; the version node itself is no function.
defined=$(readelf --dyn-syms -W "$library" |
  awk '$1 ~ /^[0-9]+:$/ && $5 != "LOCAL" && $7 != "UND" && $7 != "ABS" && $8 != "" { sub(/@.*/, "", $8); print $8 }' |
  sort -u)
if [[ $defined != "$declared" ]]; then
  echo "FAIL: the exports differ from the header's functions:"
  diff <(echo "$declared") <(echo "$defined") | sed 's/^/  /' || true
  exit 1
fi
echo "$library: soname $soname, exports the $(wc -l <<<"$declared") functions of $(basename "$header")"
