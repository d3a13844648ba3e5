#!/usr/bin/env python3
"""key_probe.py: what bytes a terminal sends for each key, with the keyboard
modes geospan asks for (kitty flag 1, xterm modifyOtherKeys 2).

Run inside the terminal under test. Each read() is written in hex to the
file named as the first argument, one line per read; "ready" is written
there first. Ends after the bytes 'q' or after 60 s without input."""
import os, select, sys, termios, time, tty

out = open(sys.argv[1], "w", buffering=1)
fd = os.open("/dev/tty", os.O_RDWR)
saved = termios.tcgetattr(fd)
tty.setraw(fd)
os.write(fd, b"\x1b[>1u\x1b[>4;2m")
out.write("ready\n")
try:
    while True:
        r, _, _ = select.select([fd], [], [], 60)
        if not r:
            break
        data = os.read(fd, 256)
        out.write(data.hex(" ") + "\n")
        if data == b"q":
            break
finally:
    os.write(fd, b"\x1b[<u\x1b[>4m")
    termios.tcsetattr(fd, termios.TCSANOW, saved)
