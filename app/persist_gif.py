# Writes a GIF in the persisted image form: its length as 32-bit little-endian, then the stream.
import struct
import sys

with open(sys.argv[1], "rb") as f:
    data = f.read()
with open(sys.argv[2], "wb") as f:
    f.write(struct.pack("<I", len(data)) + data)
