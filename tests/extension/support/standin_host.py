#!/usr/bin/env python3
# A stand-in for roamling-browser-host in tests: relays the browser's native-messaging frames to and from the Unix
# socket named by $ROAMLING_STANDIN_SOCKET, where the test listens. It first tells the test how it was called.
import json
import os
import socket
import struct
import sys
import threading


def frame(obj):
    data = json.dumps(obj).encode()
    return struct.pack("=I", len(data)) + data


def read_exact(read, n):
    chunks = b""
    while len(chunks) < n:
        chunk = read(n - len(chunks))
        if not chunk:
            return None
        chunks += chunk
    return chunks


def main():
    link = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    link.connect(os.environ["ROAMLING_STANDIN_SOCKET"])
    link.sendall(frame({"type": "standin", "argv": sys.argv, "pid": os.getpid(), "ppid": os.getppid()}))
    stdin = sys.stdin.buffer
    stdout = sys.stdout.buffer

    def to_browser():
        while True:
            head = read_exact(link.recv, 4)
            if head is None:
                os._exit(0)
            body = read_exact(link.recv, struct.unpack("=I", head)[0])
            if body is None:
                os._exit(0)
            stdout.write(head + body)
            stdout.flush()

    threading.Thread(target=to_browser, daemon=True).start()
    while True:
        head = read_exact(stdin.read, 4)
        if head is None:
            break
        body = read_exact(stdin.read, struct.unpack("=I", head)[0])
        if body is None:
            break
        link.sendall(head + body)
    link.close()


main()
