#!/usr/bin/python3
"""A national ID card with the "JPN" application, for the virtual reader.

Connects to the virtual card reader (vpcd, loaded by pcscd) on 127.0.0.1,
announces T=0 in its ATR and answers the five commands of the application
from a JSON fixture: a person (file 1), an address (file 4) and a photo
(file 2). Each command it gets is appended to the command log as one line
of hexadecimal bytes.

Usage: jpncard.py FIXTURE.json PORT [--log FILE]
"""

import argparse
import json
import logging
import os
import sys

# Debian 12's python3-virtualsmartcard lies below a folder that is not on
# the path, and imports its ciphers as "Crypto", which Debian ships as
# "Cryptodome" (python3-pycryptodome).
sys.path.append("/usr/lib/python3/site-packages/virtualsmartcard")
try:
    import Crypto  # noqa: F401
except ImportError:
    import Cryptodome
    sys.modules["Crypto"] = Cryptodome
from virtualsmartcard.VirtualSmartcard import SmartcardOS, VirtualICC  # noqa: E402

JPN_AID = bytes.fromhex("A0000000744A504E0010")
OK = b"\x90\x00"
NOT_FOUND = b"\x6a\x82"
WRONG_STATE = b"\x69\x85"
UNKNOWN = b"\x6d\x00"

# Field places of file 1 (offset, length) and of file 4.
PERSON_FIELDS = {
    "name": (233, 40), "idNumber": (273, 13), "sex": (286, 1), "oldIdNumber": (287, 8),
    "birthDate": (295, 4), "birthPlace": (299, 25), "issueDate": (324, 4),
    "citizenship": (328, 18), "race": (346, 25), "religion": (371, 11),
}
BCD_FIELDS = {"birthDate", "issueDate"}
ADDRESS_FIELDS = {
    "line1": (3, 30), "line2": (33, 30), "line3": (63, 30), "postcode": (93, 3),
    "city": (96, 25), "state": (121, 30),
}


def put(buffer, offset, length, data):
    data = data[:length]
    buffer[offset:offset + len(data)] = data


def bcd(digits, length):
    digits = digits.ljust(length * 2, "0")
    return bytes.fromhex(digits[:length * 2])


def build_files(fixture, folder):
    person = bytearray(460)
    for key, (offset, length) in PERSON_FIELDS.items():
        value = fixture.get("person", {}).get(key, "")
        put(person, offset, length, bcd(value, length) if key in BCD_FIELDS else value.encode("gbk"))
    address = bytearray(160)
    for key, (offset, length) in ADDRESS_FIELDS.items():
        value = fixture.get("address", {}).get(key, "")
        put(address, offset, length, bcd(value, length) if key == "postcode" else value.encode("gbk"))
    photo = b""
    if fixture.get("photo"):
        with open(os.path.join(folder, fixture["photo"]), "rb") as f:
            photo = f.read()
    return {1: bytes(person), 2: b"\0\0\0" + photo, 4: bytes(address)}


class JpnCardOS(SmartcardOS):
    def __init__(self, fixture, folder, log_path):
        self.atr = bytes.fromhex(fixture.get("atr", "3B024E4D"))
        self.has_jpn = "JPN" in fixture.get("applications", ["JPN"])
        self.files = build_files(fixture, folder)
        self.log_path = log_path
        self.reset()

    def getATR(self):
        return self.atr

    def powerUp(self):
        self.reset()

    def reset(self):
        self.selected = False
        self.pending = b""
        self.length = 0
        self.file = None
        self.position = 0
        self.remaining = 0

    def log(self, msg):
        if self.log_path:
            with open(self.log_path, "a") as f:
                f.write(msg.hex(" ").upper() + "\n")

    def execute(self, msg):
        self.log(msg)
        cla_ins = msg[:2]
        if cla_ins == b"\x00\xa4":
            if self.has_jpn and msg[5:5 + msg[4]] == JPN_AID:
                self.selected = True
                self.pending = b"\x00" * 5
                return b"\x61\x05"
            return NOT_FOUND
        if cla_ins == b"\x00\xc0":
            if not self.pending:
                return WRONG_STATE
            data, self.pending = self.pending[:msg[4]], b""
            return data + OK
        if not self.selected:
            return WRONG_STATE
        if cla_ins == b"\xc8\x32":
            self.length = int.from_bytes(msg[8:10], "little")
            return OK
        if cla_ins == b"\xcc\x00":
            file = int.from_bytes(msg[5:7], "little")
            if file not in self.files:
                return NOT_FOUND
            self.file = file
            self.position = int.from_bytes(msg[9:11], "little")
            self.remaining = int.from_bytes(msg[11:13], "little")
            return OK
        if cla_ins == b"\xcc\x06":
            if self.file is None:
                return WRONG_STATE
            count = min(msg[4], self.remaining)
            data = self.files[self.file][self.position:self.position + count]
            data = data.ljust(count, b"\0")
            self.position += count
            self.remaining -= count
            return data + OK
        return UNKNOWN


def main():
    parser = argparse.ArgumentParser(description="national ID card for the virtual reader")
    parser.add_argument("fixture")
    parser.add_argument("port", type=int)
    parser.add_argument("--log", default="")
    args = parser.parse_args()
    with open(args.fixture, encoding="utf-8") as f:
        fixture = json.load(f)
    card = JpnCardOS(fixture, os.path.dirname(os.path.abspath(args.fixture)), args.log)
    vicc = VirtualICC(None, "iso7816", "127.0.0.1", args.port, logginglevel=logging.WARNING)
    vicc.os = card
    vicc.run()


if __name__ == "__main__":
    main()
