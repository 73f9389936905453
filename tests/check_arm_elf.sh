#!/usr/bin/env bash
# Checks that a built module is a 32-bit ARM shared object of the float ABI
# its hosts use; their dynamic loader refuses one of the other ABI.
#   check_arm_elf.sh LIBRARY hard|soft
# hard: the library says floating-point arguments go in VFP registers
# (Tag_ABI_VFP_args). soft: it carries no such attribute.
set -euo pipefail

if (($# != 2)) || [[ $2 != hard && $2 != soft ]]; then
  echo "usage: $0 LIBRARY hard|soft" >&2
  exit 2
fi
library=$1
float_abi=$2

description=$(file -b -- "$library")
if [[ $description != "ELF 32-bit LSB shared object, ARM"* ]]; then
  echo "FAIL: $library is not a 32-bit ARM shared object: $description" >&2
  exit 1
fi

vfp_args=$(readelf -A -- "$library" | sed -n 's/^ *Tag_ABI_VFP_args: *//p')
case $float_abi in
  hard)
    if [[ $vfp_args != "VFP registers" ]]; then
      echo "FAIL: $library is not hard-float (Tag_ABI_VFP_args: '${vfp_args}')" >&2
      exit 1
    fi
    ;;
  soft)
    if [[ -n $vfp_args ]]; then
      echo "FAIL: $library is not soft-float (Tag_ABI_VFP_args: '${vfp_args}')" >&2
      exit 1
    fi
    ;;
esac
echo "ok: $library: 32-bit ARM shared object, ${float_abi}-float ABI"
