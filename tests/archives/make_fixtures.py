#!/usr/bin/env python3
"""Writes the small archives the option tests read FILE_ID.DIZ from, in the two formats Debian
has no free tool to make: RAR (1.5 to 4.x blocks, files stored) and LHA (level 0 headers,
-lh0-, stored). Each holds README.TXT, then the FILE_ID.DIZ (code page 866 text):

    diz.rar, diz.lzh  the DIZ of tests/run/options_test.cpp
    long.rar          a DIZ whose first line has 81 bytes
    nodiz.rar         README.TXT alone

Run it in this directory to make them again; they are committed as they come out."""
import struct
import zlib

DIZ = "Нодлист зоны 2, день 003".encode("cp866") + b"\r\nWeekly, for points\r\n"
README = b"read me\r\n"
DOS_TIME = (46 << 25) | (12 << 21) | (24 << 16) | (22 << 11) | (9 << 5) | 27  # 2026-12-24 22:09:54


def crc16(data):
    """The CRC-16 of LHA headers (polynomial 0xA001, reflected)."""
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def lha_entry(name, data):
    body = (b"-lh0-" + struct.pack("<IIIBBB", len(data), len(data), DOS_TIME, 0x20, 0, len(name)) + name +
            struct.pack("<H", crc16(data)))
    return bytes([len(body), sum(body) & 0xFF]) + body + data


def rar_block(kind, flags, fields, data=b""):
    body = bytes([kind]) + struct.pack("<HH", flags, 7 + len(fields)) + fields
    return struct.pack("<H", zlib.crc32(body) & 0xFFFF) + body + data


def rar_file(name, data):
    fields = struct.pack("<IIBIIBBHI", len(data), len(data), 0, zlib.crc32(data), DOS_TIME, 20, 0x30, len(name),
                         0x20) + name
    return rar_block(0x74, 0x8000, fields, data)  # 0x8000: the data follows the header


def rar(*files):
    return (b"Rar!\x1a\x07\x00" + rar_block(0x73, 0, b"\0" * 6) + b"".join(rar_file(n, d) for n, d in files) +
            rar_block(0x7B, 0x4000, b""))


def main():
    with open("diz.lzh", "wb") as out:
        out.write(lha_entry(b"README.TXT", README) + lha_entry(b"FILE_ID.DIZ", DIZ) + b"\0")
    with open("diz.rar", "wb") as out:
        out.write(rar((b"README.TXT", README), (b"FILE_ID.DIZ", DIZ)))
    with open("long.rar", "wb") as out:
        out.write(rar((b"README.TXT", README), (b"FILE_ID.DIZ", b"y" * 81 + b"\r\n")))
    with open("nodiz.rar", "wb") as out:
        out.write(rar((b"README.TXT", README)))


if __name__ == "__main__":
    main()
