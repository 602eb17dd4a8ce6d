#!/usr/bin/env python3
"""Runs a command holding a loopback socket that listens on a port the system chose.

    hold_port.py <command> [args...]

The command gets the socket's descriptor as VANTIRO_LISTEN_FD and its port as VANTIRO_PORT; `vantiro-backend
serve` serves on that socket instead of binding one. Nothing else can take the port between its choice and
the server's start, as it could when a port found free was closed and bound again later.
"""
import os
import socket
import sys

if len(sys.argv) < 2:
    sys.exit(__doc__)
sock = socket.socket()
sock.bind(("127.0.0.1", 0))
sock.listen(128)
os.set_inheritable(sock.fileno(), True)
os.environ["VANTIRO_LISTEN_FD"] = str(sock.fileno())
os.environ["VANTIRO_PORT"] = str(sock.getsockname()[1])
os.execvp(sys.argv[1], sys.argv[1:])
