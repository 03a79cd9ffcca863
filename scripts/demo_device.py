#!/usr/bin/env python3
"""A stand-in device on a pseudo-terminal, for screenshots and trying the console by hand.

Prints the path to open in the console, then answers every TS frame it receives with an
acknowledgement frame (command F3) and every MODBUS request with a short reply, and sends a
measurement line every two seconds.
"""
import os
import select
import sys
import termios
import time
import tty


def ts_frame(payload):
    total = sum(payload) & 0xFFFF
    return bytes([0xAA, 0x55, *payload, total >> 8, total & 0xFF])


def main():
    master, slave = os.openpty()
    tty.setraw(master)
    tty.setraw(slave)
    print(os.ttyname(slave), flush=True)
    next_line = time.monotonic() + 2
    count = 0
    while True:
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            try:
                data = os.read(master, 4096)
            except OSError:
                data = b""
            if data.startswith(b"\xAA\x55") and len(data) > 3:
                os.write(master, ts_frame([0x03, 0xF3, data[3]]))
            elif len(data) >= 2 and data[1] in (0x03, 0x06):
                os.write(master, data[:2] + b"\x02\x12\x34")
        if time.monotonic() >= next_line:
            count += 1
            os.write(master, f"T={20 + count % 7}.{count % 10} 温度正常\r\n".encode("gbk"))
            next_line += 2


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
