#!/bin/sh
# Runs each program of the compile, cc1plus with the folder of src/high as well.
case "$1" in
  *cc1plus) exec "$@" -I"$(dirname "$0")/../src/high" ;;
esac
exec "$@"
