"""zorcheck end to end: checking sound and damaged databases, and
rebuilding damaged or missing index files as a user runs it.

The databases of the checking tests are written here byte by byte: a data
file with two records and a hole between them, and an index file of one
leaf holding the descriptors, the index keys and the free-space keys. The
repair tests make their databases with zorbat, damage the index file and
compare what zorbat lists through every index before and after."""

import fcntl
import os
import random
import struct
import unittest

from zortest import ScratchDir, run
from zorbat_test import Zorbat, batch, records_text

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
    fix_parity(ctl)
    return bytes(ctl + leaf)


def fix_parity(ctl):
    parity = 0
    for i in range(12):
        parity ^= struct.unpack_from("<H", ctl, 2 * i)[0]
    struct.pack_into("<H", ctl, 24, parity)


def slot(length, body):
    return struct.pack("<h", length) + body


def data_file(names=(b"Name,01,0", b"Tel,01,0")):
    """Header, record abe/111, a 6-byte hole, record ito/222; the offsets."""
    area = b"".join(n + b"\0" for n in names)
    first = 4 + len(area)
    data = (struct.pack("<HH", len(area), len(names)) + area + slot(8, b"abe\x00111\x00")
            + slot(-6, b"\0" * 6) + slot(8, b"ito\x00222\x00"))
    return data, first, first + 10, first + 18


DATA, REC1, HOLE, REC2 = data_file()
KEYS = [
    (b"\0name\0Name,01,0\0", 1),
    (b"\0Physical Index\0", 0),
    (b"\x01abe\0", REC1),
    (b"\x01ito\0", REC2),
    (b"\xfe" + struct.pack(">I", HOLE), 6),
    (b"\xff\0\x06", HOLE),
]


def write(folder, data=DATA, keys=KEYS):
    with open(os.path.join(folder, "ADDR.DB"), "wb") as f:
        f.write(data)
    with open(os.path.join(folder, "ADDR.IDX"), "wb") as f:
        f.write(index_file(keys))


def read(folder, name):
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()


def put(folder, name, data):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def zorcheck(folder, *args, name="addr"):
    r = run("zorcheck", *args, name, cwd=folder)
    return r.returncode, r.stdout.decode("utf-8"), r.stderr.decode("utf-8")


class Check(unittest.TestCase):
    def test_sound_database(self):
        with ScratchDir() as d:
            write(d)
            code, out, err = zorcheck(d)
            self.assertEqual(code, 0, out + err)
            self.assertIn("ﾚｺｰﾄﾞ2件, 空き領域1か所, ｲﾝﾃﾞｯｸｽ2個, ｷｰ2個", out)
            self.assertIn("addr: 異常はありません", out)

    def test_damaged_databases(self):
        bad_names, *_ = data_file((b"Name,01,0", b"Tel"))
        cases = [
            ("a value changed under its index key",
             DATA.replace(b"ito\0", b"uto\0"), KEYS, f"ﾚｺｰﾄﾞ{REC2}のｷｰがﾚｺｰﾄﾞの値と合わない"),
            ("a zero length in the middle",
             DATA[:HOLE] + b"\0\0" + DATA[HOLE + 2:], KEYS, f"ﾃﾞｰﾀﾌｧｲﾙの位置{HOLE}: 長さが0"),
            ("a slot running past the end",
             DATA[:REC2] + struct.pack("<h", 400) + DATA[REC2 + 2:], KEYS,
             f"ﾃﾞｰﾀﾌｧｲﾙの位置{REC2}: 長さ400がﾌｧｲﾙの終わりを越えている"),
            ("a hole without its size key", DATA, KEYS[:-1], f"空き領域{HOLE}(6ﾊﾞｲﾄ): 大きさｷｰが0個"),
            ("an index key pointing at the hole", DATA,
             KEYS[:3] + [(b"\x01ito\0", HOLE)] + KEYS[4:], f"ｷｰの指す{HOLE}はﾚｺｰﾄﾞではない"),
            ("a field definition without its commas", bad_names,
             [(b"\0name\0Name,01,0\0", 1)] + KEYS[1:], "ﾌｨｰﾙﾄﾞ2[Tel]: 定義が\"名前,行数,属性\"の形でない"),
        ]
        for what, data, keys, message in cases:
            with self.subTest(what), ScratchDir() as d:
                write(d, data, keys)
                code, out, err = zorcheck(d)
                self.assertEqual(code, 1, out + err)
                self.assertIn(message, out)
                self.assertIn("異常があります", out)
                for line in out.splitlines():
                    self.assertFalse(line.isascii(), line)

    def test_a_header_zorbat_refuses_is_not_sound(self):
        bad_names, *_ = data_file((b"Name,01,0", b"Tel"))
        for names, sound in ((DATA, True), (bad_names, False)):
            with self.subTest(sound=sound), ScratchDir() as d:
                write(d, names, [(b"\0name\0Name,01,0\0", 1)] + KEYS[1:])
                listed = Zorbat(d).run(batch("#START", "#OPEN", '"addr"', "#INDEX", '"name"', "#LIST",
                                             '"STDOUT"', '"ALL"', "#END"))
                self.assertEqual(listed.returncode == 0, sound, listed.err)
                self.assertEqual(zorcheck(d)[0] == 0, sound)

    def test_missing_index_file_is_damage(self):
        with ScratchDir() as d:
            write(d)
            os.remove(os.path.join(d, "ADDR.IDX"))
            code, out, err = zorcheck(d)
            self.assertEqual(code, 1)
            self.assertIn("ｲﾝﾃﾞｯｸｽﾌｧｲﾙを開けません(たぶんIsamｲﾝﾃﾞｯｸｽの故障)", out)
            self.assertIn("zorcheck --repair", out)

    def test_missing_database(self):
        with ScratchDir() as d:
            code, out, err = zorcheck(d)
            self.assertEqual(code, 1)
            self.assertIn("ﾃﾞｰﾀﾍﾞｰｽを開けません(ﾌｧｲﾙが見つからない)", err)

    def test_a_directory_is_said_to_be_one(self):
        with ScratchDir() as d:
            os.mkdir(os.path.join(d, "ADDR.DB"))
            os.mkdir(os.path.join(d, "sub"))
            for name in ("addr", "sub", d):
                with self.subTest(name):
                    code, out, err = zorcheck(d, name=name)
                    self.assertEqual(code, 1)
                    self.assertIn("ﾃﾞｨﾚｸﾄﾘです", err)

    def test_shift_jis_output_on_request(self):
        with ScratchDir() as d:
            write(d)
            r = run("zorcheck", "addr", cwd=d, env={"ZOR_CHARSET": "SJIS"})
            self.assertEqual(r.returncode, 0)
            self.assertIn("異常はありません".encode("cp932"), r.stdout)

    def test_bad_arguments(self):
        for args in ([], ["-x", "addr"], ["a", "b"], ["-o", "sideways", "addr"], ["-f", "x.bat", "addr"],
                     ["-n", "addr"], ["--repair", "-n", "-f", "x.bat", "addr"]):
            with self.subTest(args=args):
                r = run("zorcheck", *args)
                self.assertEqual(r.returncode, 2)
                self.assertIn("使い方", r.stderr.decode("utf-8"))
        r = run("zorcheck", "--help")
        self.assertEqual(r.returncode, 0)
        self.assertIn("使い方", r.stdout.decode("utf-8"))


class InUse(unittest.TestCase):
    def test_a_database_another_program_has_open(self):
        with ScratchDir() as d:
            write(d)
            idx = read(d, "ADDR.IDX")
            with open(os.path.join(d, "ADDR.DB"), "rb") as held:
                fcntl.flock(held, fcntl.LOCK_EX)  # a program that writes
                for args in ([], ["--repair"]):
                    with self.subTest(args=args):
                        code, out, err = zorcheck(d, *args)
                        self.assertEqual(code, 1)
                        self.assertIn("他のプログラムがこのデータベースを開いています。", err)
                fcntl.flock(held, fcntl.LOCK_SH)  # a program that only reads
                code, out, err = zorcheck(d)
                self.assertEqual(code, 0, out + err)
                code, out, err = zorcheck(d, "--repair")
                self.assertEqual(code, 1)
                self.assertIn("他のプログラムがこのデータベースを開いています。", err)
            self.assertEqual(read(d, "ADDR.IDX"), idx)
            self.assertFalse(os.path.exists(os.path.join(d, "ADDR.I00")))


FIELDS = ['"名前,1,0"', '"読み,1,0"', '"電話,1,0"', '"メモ,3,1"']
INDEXES = [("読み順", "2"), ("電話順", "3,1")]


def make_batch():
    rng = random.Random(11)
    kana = "あかさたなはまやらわ"
    recs = [[f"名前{i}", "".join(rng.choice(kana) for _ in range(3)) + str(i),
             f"03-{rng.randrange(10000):04d}", "メモ" * (i % 5)] for i in range(200)]
    lines = ["#START", "#CREATE", '"addr"', f'"{len(FIELDS)}"', *FIELDS]
    for name, keys in INDEXES:
        lines += ["#MKINDEX", f'"{name}"', f'"{keys}"']
    return batch(*lines, "#APPEND") + records_text(recs)


def zero_root(idx):
    root = struct.unpack_from("<i", idx, 2)[0]
    return idx[:root * BLOCK] + bytes(BLOCK) + idx[(root + 1) * BLOCK:]


def far_highest_block(idx):
    ctl = bytearray(idx[:BLOCK])
    struct.pack_into("<i", ctl, 6, 100000)
    fix_parity(ctl)
    return bytes(ctl) + idx[BLOCK:]


def garbage_block0(idx):
    rng = random.Random(5)
    return bytes(rng.randrange(256) for _ in range(BLOCK)) + idx[BLOCK:]


class Repair(unittest.TestCase):
    def setUp(self):
        self.scratch = ScratchDir()
        self.d = self.scratch.__enter__()
        self.z = Zorbat(self.d)
        self.z.ok(make_batch())
        self.db = read(self.d, "ADDR.DB")
        self.idx = read(self.d, "ADDR.IDX")
        self.assertGreater(len(self.idx), 8 * BLOCK)
        self.lists = self.listings()

    def tearDown(self):
        self.scratch.__exit__(None, None, None)

    def listings(self):
        return [self.z.listing("addr", name) for name, _ in INDEXES]

    def list_file(self):
        path = os.path.join(self.d, "indexes.bat")
        with open(path, "w", encoding="utf-8") as f:
            f.write(make_batch())
        return path

    def test_damaged_index_files(self):
        cases = [
            ("root block zeroed", zero_root, []),
            ("truncated", lambda f: f[:len(f) // 2 + 100], []),
            ("highest block far beyond the end", far_highest_block, []),
            ("garbage block 0", garbage_block0, []),
            ("emptied", lambda f: b"", ["-f", "indexes.bat"]),
            ("deleted", None, ["-f", "indexes.bat"]),
        ]
        for what, damage, args in cases:
            with self.subTest(what):
                self.list_file()
                for name in os.listdir(self.d):
                    if name.startswith("ADDR.I0"):
                        os.remove(os.path.join(self.d, name))
                put(self.d, "ADDR.IDX", self.idx)
                if damage:
                    put(self.d, "ADDR.IDX", damage(self.idx))
                else:
                    os.remove(os.path.join(self.d, "ADDR.IDX"))
                code, out, err = zorcheck(self.d)
                self.assertEqual(code, 1, out + err)

                code, out, err = zorcheck(self.d, "--repair", *args)
                self.assertEqual(code, 0, out + err)
                self.assertIn("ｲﾝﾃﾞｯｸｽ[読み順](読み)を作りました。", out)
                self.assertIn("ｲﾝﾃﾞｯｸｽ[電話順](電話,名前)を作りました。", out)
                self.assertIn("ﾚｺｰﾄﾞ200件", out)
                self.assertIn("addr: 異常はありません", out)
                if damage:
                    self.assertIn(f"{self.d}/ADDR.I00 として残しました", out)
                    self.assertEqual(read(self.d, "ADDR.I00"), damage(self.idx))
                self.assertFalse(os.path.exists(os.path.join(self.d, "ADDR.$IX")))
                self.assertEqual(read(self.d, "ADDR.DB"), self.db)
                self.assertEqual(self.listings(), self.lists)
                self.assertEqual(zorcheck(self.d)[0], 0)

    def test_lost_definitions_are_asked_for(self):
        os.remove(os.path.join(self.d, "ADDR.IDX"))
        code, out, err = zorcheck(self.d, "--repair")
        self.assertEqual(code, 1)
        self.assertIn("-f ﾊﾞｯﾁﾌｧｲﾙで#MKINDEXを与える", err)
        self.assertIn("何も変更していません", err)
        self.assertFalse(os.path.exists(os.path.join(self.d, "ADDR.IDX")))
        code, out, err = zorcheck(self.d, "-r", "-n")
        self.assertEqual(code, 0, out + err)
        self.assertIn("ｲﾝﾃﾞｯｸｽは\"Physical Index\"だけです。", out)

    def test_a_list_of_another_database_is_refused(self):
        path = os.path.join(self.d, "other.bat")
        with open(path, "w", encoding="utf-8") as f:
            f.write(batch("#START", "#CREATE", '"other"', '"2"', '"名前,1,0"', '"読み,1,0"',
                          "#MKINDEX", '"x"', '"1"', "#END"))
        code, out, err = zorcheck(self.d, "--repair", "-f", "other.bat")
        self.assertEqual(code, 1)
        self.assertIn("other.bat 4行目: フィールド数2がデータベースの4と違います。", err)
        self.assertEqual(read(self.d, "ADDR.IDX"), self.idx)

    def test_a_damaged_data_slot_is_reported_by_offset(self):
        # The length word of the 150th record becomes 0.
        at = 4 + struct.unpack_from("<H", self.db, 0)[0]
        for _ in range(150):
            at += 2 + abs(struct.unpack_from("<h", self.db, at)[0])
        put(self.d, "ADDR.DB", self.db[:at] + b"\0\0" + self.db[at + 2:])
        code, out, err = zorcheck(self.d, "--repair")
        self.assertEqual(code, 1, out + err)
        self.assertIn(f"ﾃﾞｰﾀﾌｧｲﾙの位置{at}のｽﾛｯﾄが読めません。そこからﾌｧｲﾙの終わりまでの"
                      f"{len(self.db) - at}ﾊﾞｲﾄはどのｲﾝﾃﾞｯｸｽにも入っていません", out)
        self.assertIn(f"ﾃﾞｰﾀﾌｧｲﾙの位置{at}: 長さが0", out)
        self.assertIn("ﾚｺｰﾄﾞ150件", out)
        self.assertIn("異常があります", out)
        self.assertTrue(os.path.exists(os.path.join(self.d, "ADDR.I00")))


if __name__ == "__main__":
    unittest.main()
