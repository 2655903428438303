"""zorcheck on a sound database, damaged ones, a missing one and bad
arguments. The database files are written here byte by byte: a data file
with two records and a hole between them, and an index file of one leaf
holding the descriptors, the index keys and the free-space keys."""

import os
import struct
import unittest

from zortest import ScratchDir, run

BLOCK = 512


def index_file(keys):
    """A B-tree file whose root is one leaf with the (key, item) pairs."""
    leaf = bytearray(BLOCK)
    heap = b"".join(k for k, _ in keys)
    start = BLOCK - len(heap)
    struct.pack_into("<iiihh", leaf, 0, -1, 0, 0, len(keys), start)
    off = start
    for i, (key, item) in enumerate(keys):
        struct.pack_into("<hhi", leaf, 16 + 8 * i, off, len(key), item)
        off += len(key)
    leaf[start:] = heap
    ctl = bytearray(BLOCK)
    struct.pack_into("<Hiiiiih", ctl, 0, BLOCK, 1, 1, 1, 1, 0, 1)
    parity = 0
    for i in range(12):
        parity ^= struct.unpack_from("<H", ctl, 2 * i)[0]
    struct.pack_into("<H", ctl, 24, parity)
    return bytes(ctl + leaf)


def slot(length, body):
    return struct.pack("<h", length) + body


NAMES = b"Name\0Tel\0"
HEADER = struct.pack("<HH", len(NAMES), 2) + NAMES          # first slot at 13
DATA = (HEADER + slot(8, b"abe\x00111\x00")                      # 13
        + slot(-6, b"\0" * 6)                               # 23: a hole
        + slot(8, b"ito\x00222\x00"))                           # 31
KEYS = [
    (b"\0name\0Name\0", 1),
    (b"\0Physical Index\0", 0),
    (b"\x01abe\0", 13),
    (b"\x01ito\0", 31),
    (b"\xfe\0\0\0\x17", 6),
    (b"\xff\0\x06", 23),
]


def write(folder, data=DATA, keys=KEYS):
    with open(os.path.join(folder, "ADDR.DB"), "wb") as f:
        f.write(data)
    with open(os.path.join(folder, "ADDR.IDX"), "wb") as f:
        f.write(index_file(keys))


class Zorcheck(unittest.TestCase):
    def check(self, folder, *args):
        r = run("zorcheck", *args, "addr", cwd=folder)
        return r.returncode, r.stdout.decode("utf-8"), r.stderr.decode("utf-8")

    def test_sound_database(self):
        with ScratchDir() as d:
            write(d)
            code, out, err = self.check(d)
            self.assertEqual(code, 0, out + err)
            self.assertIn("records 2, holes 1, indexes 2, index keys 2: sound", out)
            self.assertIn("異常はありません", out)

    def test_damaged_databases(self):
        cases = [
            ("a value changed under its index key",
             DATA.replace(b"ito\0", b"uto\0"), KEYS, "does not match its values"),
            ("a zero length in the middle",
             DATA[:23] + b"\0\0" + DATA[25:], KEYS, "zero length"),
            ("a slot running past the end",
             DATA[:31] + struct.pack("<h", 400) + DATA[33:], KEYS, "runs past the end"),
            ("a hole without its size key", DATA, KEYS[:-1], "0 size keys"),
            ("an index key pointing at the hole", DATA,
             KEYS[:3] + [(b"\x01ito\0", 23)] + KEYS[4:], "which is no record"),
        ]
        for what, data, keys, message in cases:
            with self.subTest(what), ScratchDir() as d:
                write(d, data, keys)
                code, out, err = self.check(d)
                self.assertEqual(code, 1, out + err)
                self.assertIn(message, out)
                self.assertIn("異常があります", out)

    def test_missing_index_file_is_damage(self):
        with ScratchDir() as d:
            write(d)
            os.remove(os.path.join(d, "ADDR.IDX"))
            code, out, err = self.check(d)
            self.assertEqual(code, 1)
            self.assertIn("index file not open", out)

    def test_missing_database(self):
        with ScratchDir() as d:
            code, out, err = self.check(d)
            self.assertEqual(code, 1)
            self.assertIn("ﾃﾞｰﾀﾍﾞｰｽを開けません", err)
            self.assertIn("ﾌｧｲﾙが見つからない", err)

    def test_shift_jis_output_on_request(self):
        with ScratchDir() as d:
            write(d)
            r = run("zorcheck", "addr", cwd=d, env={"ZOR_CHARSET": "SJIS"})
            self.assertEqual(r.returncode, 0)
            self.assertIn("異常はありません".encode("cp932"), r.stdout)

    def test_bad_arguments(self):
        for args in ([], ["-x", "addr"], ["a", "b"], ["-o", "sideways", "addr"]):
            with self.subTest(args=args):
                r = run("zorcheck", *args)
                self.assertEqual(r.returncode, 2)
                self.assertIn("使い方", r.stderr.decode("utf-8"))
        r = run("zorcheck", "--help")
        self.assertEqual(r.returncode, 0)
        self.assertIn("使い方", r.stdout.decode("utf-8"))


if __name__ == "__main__":
    unittest.main()
