#!/bin/sh
# Runs a Windows test executable under the prefix the test scripts set up.
: "${WINEDEBUG:=-all}"
export WINEDEBUG
exec wine "$@"
