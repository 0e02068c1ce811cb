#!/usr/bin/env bash
# Starts the system portmapper when none answers on 127.0.0.1 (the VXI-11 side registers with it).
if ! rpcinfo -p 127.0.0.1 >/dev/null 2>&1; then
  rpcbind -w 2>/dev/null || rpcbind 2>/dev/null || true
  for _ in $(seq 50); do rpcinfo -p 127.0.0.1 >/dev/null 2>&1 && break; sleep 0.1; done
fi
