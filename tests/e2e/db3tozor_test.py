"""db3tozor end to end: .dbf files made here from the dBASE III layout are
converted with the answers given on standard input, and the database that
results is read back record by record from its data file."""

import os
import resource
import signal
import struct
import subprocess
import unittest

import zortest
from zortest import ScratchDir


# ---- dBASE III files ----

def dbf(fields, records, version=0x03, header_length=None, record_length=None, count=None):
    """A .dbf file: fields are (name, type, length); records are the record
    bytes with their flag byte; the other arguments override header values."""
    head = bytearray(32)
    head[0] = version
    head[1:4] = bytes([91, 7, 9])
    descs = bytearray()
    reclen = 1
    for name, ftype, length in fields:
        d = bytearray(32)
        raw = name.encode("cp932")[:11]
        d[0:len(raw)] = raw
        d[11] = ord(ftype)
        d[16] = length
        descs += d
        reclen += length
    body = bytes(head) + bytes(descs) + b"\r"
    struct.pack_into("<IHH", head, 4, len(records) if count is None else count,
                     len(body) if header_length is None else header_length,
                     reclen if record_length is None else record_length)
    for r in records:
        assert len(r) == (record_length or reclen), (r, reclen)
    return b"".join([bytes(head), bytes(descs), b"\r", *records, b"\x1a"])


def rec(*values, deleted=False):
    """One record from its fields' bytes (str in Shift-JIS, or bytes)."""
    raw = b"*" if deleted else b" "
    for v in values:
        raw += v if isinstance(v, bytes) else v.encode("cp932")
    return raw


ADDR_FIELDS = [("NAME", "C", 10), ("AMOUNT", "N", 6), ("PAID", "L", 1), ("DUE", "D", 8)]
ADDR_RECORDS = [
    rec("  ab      ", "  12.5", "T", "19910709"),
    rec("Tanaka    ", "   3.0", "F", "19910710", deleted=True),
    rec("鈴木　一郎", "    -1", "f", "        "),
    rec("Sato      ", "100.00", "?", "20001231"),
]
ADDR_ANSWERS = "名前,01,0\n金額,1,0\n払済,1,0\n期日,1,0\n"


# ---- the database's data file ----

def find_file(folder, name):
    for entry in os.listdir(folder):
        if entry.lower() == name.lower():
            return os.path.join(folder, entry)
    return None


def sjis(text):
    return text.encode("cp932")


class Db3ToZor(unittest.TestCase):

    def convert(self, folder, *args, answers="", stdin=None, timeout=30):
        return zortest.run("db3tozor", *args, cwd=folder, timeout=timeout,
                           stdin=answers.encode("utf-8") if stdin is None else stdin)

    def write(self, folder, name, data):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)

    def database(self, folder, name="ADDR"):
        path = find_file(folder, name + ".DB")
        self.assertIsNotNone(path, f"{name}.DB was not made: {os.listdir(folder)}")
        self.assertIsNotNone(find_file(folder, name + ".IDX"), f"{name}.IDX was not made")
        return zortest.read_db(path)

    def assertNoDatabase(self, folder, name="ADDR"):
        self.assertIsNone(find_file(folder, name + ".DB"))
        self.assertIsNone(find_file(folder, name + ".IDX"))

    def check_integrity(self, folder, name="ADDR"):
        try:
            zortest.program("zorcheck")
        except unittest.SkipTest:
            return
        r = zortest.run("zorcheck", name, cwd=folder)
        self.assertEqual(r.returncode, 0, r.stdout.decode() + r.stderr.decode())

    # ---- conversions ----

    def test_converts_every_live_record_by_type(self):
        with ScratchDir() as d:
            self.write(d, "addr.dbf", dbf(ADDR_FIELDS, ADDR_RECORDS))
            r = self.convert(d, "addr", answers=ADDR_ANSWERS)
            err = r.stderr.decode()
            self.assertEqual(r.returncode, 0, err)
            self.assertIn("ＺＯＲでのフィールド名を入力してください。( 内  容,5,1 のように)\n\n", err)
            self.assertIn("使用しないフィールドは、リターンのみ入力してください。\n", err)
            self.assertIn("( 0) [文字型]  10 bytes : [NAME]\n>", err)
            self.assertIn("( 1) [数字型]   6 bytes : [AMOUNT]\n>", err)
            self.assertIn("( 2) [論理型]   1 bytes : [PAID]\n>", err)
            self.assertIn("( 3) [日付型]   8 bytes : [DUE]\n>", err)
            self.assertIn("\n\n‥‥ただいま変換作業中です。\n", err)
            self.assertTrue(err.endswith("3レコードを[addr]のデータとして作成しました。\n"), err)
            names, records = self.database(d)
            self.assertEqual(names, [sjis("名前,01,0"), sjis("金額,1,0"), sjis("払済,1,0"),
                                     sjis("期日,1,0")])
            self.assertEqual(records, [
                [b"ab", b"  12.5", b"T", b"1991/07/09"],
                [sjis("鈴木　一郎"), b"    -1", b"", b""],
                [b"Sato", b"100.00", b"?", b"2000/12/31"],
            ])
            self.check_integrity(d)

    def test_fields_answered_with_return_are_left_out(self):
        with ScratchDir() as d:
            self.write(d, "addr.dbf", dbf(ADDR_FIELDS, ADDR_RECORDS))
            r = self.convert(d, "addr.dbf", "out", answers="\n  氏　名,02,1  \n\n日付,1,0\n")
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            self.assertNoDatabase(d)
            names, records = self.database(d, "OUT")
            self.assertEqual(names, [sjis("氏　名,02,1"), sjis("日付,1,0")])
            self.assertEqual(records, [[b"  12.5", b"1991/07/09"], [b"    -1", b""],
                                       [b"100.00", b"2000/12/31"]])

    def test_memo_file_warns_and_keeps_the_following_fields_in_place(self):
        fields = [("NAME", "C", 4), ("NOTE", "M", 10), ("OK", "L", 1), ("NUM", "N", 3)]
        records = [rec("ab  ", "0000000001", "T", " 12"),
                   rec("cd  ", "          ", "N", "  7", deleted=True),
                   rec("  ef", "0000000002", "F", "100")]
        with ScratchDir() as d:
            self.write(d, "memo.dbf", dbf(fields, records, version=0x83))
            # Three answers: the memo field is not asked for.
            r = self.convert(d, "memo", answers="名前,1,0\nOK,1,0\n数,1,0\n")
            err = r.stderr.decode()
            self.assertEqual(r.returncode, 0, err)
            self.assertIn("メモ型フィールドは対応していません。\n", err)
            self.assertIn("( 1) [メモ型]  10 bytes : [NOTE]\n", err)
            self.assertNotIn("[NOTE]\n>", err)
            self.assertIn("2レコードを[memo]のデータとして作成しました。\n", err)
            names, records = self.database(d, "MEMO")
            self.assertEqual(len(names), 3)
            self.assertEqual(records, [[b"ab", b"T", b" 12"], [b"ef", b"", b"100"]])

    def test_z_turns_full_width_spaces_into_blanks(self):
        fields = [("NAME", "C", 12), ("MEMO", "C", 8)]
        records = [rec("　山田　太郎", "ab　　cd")]
        with ScratchDir() as d:
            self.write(d, "z.dbf", dbf(fields, records))
            r = self.convert(d, "-z", "z", "withz", answers="a,1,0\nb,1,0\n")
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            r = self.convert(d, "z", "noz", answers="a,1,0\nb,1,0\n")
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            self.assertEqual(self.database(d, "WITHZ")[1], [[sjis("山田  太郎"), b"ab    cd"]])
            self.assertEqual(self.database(d, "NOZ")[1], [[sjis("　山田　太郎"), sjis("ab　　cd")]])

    def test_many_records_convert_in_order(self):
        fields = [("N", "N", 5), ("T", "C", 20)]
        records = [rec(f"{i:5d}", f"{'x' * (i % 20):20s}", deleted=(i % 7 == 0)) for i in range(3000)]
        with ScratchDir() as d:
            self.write(d, "many.dbf", dbf(fields, records))
            r = self.convert(d, "many", answers="n,1,0\nt,1,1\n")
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            want = [[f"{i:5d}".encode(), b"x" * (i % 20)] for i in range(3000) if i % 7]
            self.assertIn(f"{len(want)}レコードを[many]", r.stderr.decode())
            self.assertEqual(self.database(d, "MANY")[1], want)
            self.check_integrity(d, "MANY")

    def test_a_definition_without_two_commas_is_asked_again(self):
        with ScratchDir() as d:
            self.write(d, "addr.dbf", dbf(ADDR_FIELDS, ADDR_RECORDS))
            r = self.convert(d, "addr", answers="名前\n名前,1\n名前,1,0\n\n\n\n")
            err = r.stderr.decode()
            self.assertEqual(r.returncode, 0, err)
            self.assertEqual(err.count("「名前,行数,属性」の形で入力してください。"), 2)
            names, records = self.database(d)
            self.assertEqual(names, [sjis("名前,1,0")])
            self.assertEqual(records, [[b"ab"], [sjis("鈴木　一郎")], [b"Sato"]])

    # ---- questions, names and options ----

    def test_no_field_chosen_creates_nothing(self):
        with ScratchDir() as d:
            self.write(d, "addr.dbf", dbf(ADDR_FIELDS, ADDR_RECORDS))
            for answers in ["\n\n\n\n", ""]:  # Return for every field; input at its end
                r = self.convert(d, "addr", answers=answers, timeout=10)
                self.assertEqual(r.returncode, 1)
                self.assertTrue(r.stderr.decode().endswith("\n変換作業ができません。\n"))
                self.assertNoDatabase(d)

    def test_names_are_asked_when_not_given(self):
        with ScratchDir() as d:
            self.write(d, "addr.dbf", dbf(ADDR_FIELDS, ADDR_RECORDS))
            r = self.convert(d, answers="  addr.txt \n new.db \n名前,1,0\n\n\n\n")
            err = r.stderr.decode()
            self.assertEqual(r.returncode, 0, err)
            self.assertTrue(err.startswith("ｄＢＡＳＥⅢのファイル名[*.dbf]: ＺＯＲのファイル名      [*.db]): "), err)
            self.assertEqual(len(self.database(d, "NEW")[1]), 3)
            # An option counts as an argument: only the dBASE name is asked,
            # and the database takes its name.
            r = self.convert(d, "-z", answers="addr\n名前,1,0\n\n\n\n")
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            self.assertNotIn("ＺＯＲのファイル名", r.stderr.decode())
            self.assertEqual(len(self.database(d, "ADDR")[1]), 3)

    def test_japanese_file_names(self):
        with ScratchDir() as d:
            self.write(d, "住所録.dbf", dbf(ADDR_FIELDS, ADDR_RECORDS))
            r = self.convert(d, "住所録", answers=ADDR_ANSWERS)
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            self.assertIn("3レコードを[住所録]のデータとして作成しました。", r.stderr.decode())
            self.assertEqual(len(self.database(d, "住所録")[1]), 3)

    def test_empty_name_or_input_at_its_end_ends_with_an_error(self):
        with ScratchDir() as d:
            for stdin in [b"\n", b"   \n", b""]:
                r = self.convert(d, stdin=stdin, timeout=10)
                self.assertEqual(r.returncode, 1)
                self.assertIn("ｄＢＡＳＥⅢのデータファイルではありません。", r.stderr.decode())
            self.assertEqual(os.listdir(d), [])

    def test_structure_display(self):
        fields = ADDR_FIELDS + [("NOTE", "M", 10)]
        records = [r + b"          " for r in ADDR_RECORDS]
        with ScratchDir() as d:
            self.write(d, "addr.dbf", dbf(fields, records, version=0x83))
            r = self.convert(d, "-s", "addr")
            self.assertEqual(r.returncode, 0)
            self.assertEqual(r.stderr.decode(),
                             "メモ型フィールドは対応していません。\n"
                             "( 1) [文字型]  10 bytes : NAME\n"
                             "( 2) [数字型]   6 bytes : AMOUNT\n"
                             "( 3) [論理型]   1 bytes : PAID\n"
                             "( 4) [日付型]   8 bytes : DUE\n"
                             "( 5) [メモ型]  10 bytes : NOTE\n")
            self.assertNoDatabase(d)

    def test_structure_of_a_file_whose_records_end_early(self):
        with ScratchDir() as d:
            self.write(d, "addr.dbf", dbf(ADDR_FIELDS, ADDR_RECORDS)[:-30])
            r = self.convert(d, "-s", "addr")
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            self.assertEqual(r.stderr.decode(),
                             "( 1) [文字型]  10 bytes : NAME\n( 2) [数字型]   6 bytes : AMOUNT\n"
                             "( 3) [論理型]   1 bytes : PAID\n( 4) [日付型]   8 bytes : DUE\n")
            self.assertNoDatabase(d)

    def test_padded_records_convert_in_descriptor_order(self):
        # Records four bytes longer than their fields: the padding is not read.
        padded = [r + b"PAD!" for r in ADDR_RECORDS]
        with ScratchDir() as d:
            self.write(d, "addr.dbf", dbf(ADDR_FIELDS, padded, record_length=30))
            r = self.convert(d, "addr", answers=ADDR_ANSWERS)
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            self.assertEqual(self.database(d)[1], [
                [b"ab", b"  12.5", b"T", b"1991/07/09"],
                [sjis("鈴木　一郎"), b"    -1", b"", b""],
                [b"Sato", b"100.00", b"?", b"2000/12/31"],
            ])
            self.check_integrity(d)

    def test_usage_and_undefined_options(self):
        r = zortest.run("db3tozor", "-?")
        self.assertEqual(r.returncode, 0)
        out = r.stdout.decode()
        self.assertIn("ｄＢＡＳＥⅢ→ＺＯＲコンバーター V0.1", out)
        self.assertIn("1991.7.9", out)
        self.assertIn("使い方： db3tozor [-s/-z] <dbfﾌｧｲﾙ> [ <dbﾌｧｲﾙ> ]\n\n", out)
        self.assertIn("(*)<dbﾌｧｲﾙ>を省略すれば <dbfﾌｧｲﾙ> と同名になります。\n", out)
        self.assertIn("   -s ｄＢＡＳＥⅢの構造を表示させる\n", out)
        self.assertIn("   -z 全角のスペースを半角のスペースに変換する\n\n", out)
        r = zortest.run("db3tozor", "-x", "addr")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr.decode(), "未定義オプション:[-x]\n")
        self.assertIn("使い方：", r.stdout.decode())

    def test_shift_jis_output_on_request(self):
        r = zortest.run("db3tozor", "-q", env={"ZOR_CHARSET": "SJIS"})
        self.assertEqual(r.stderr, "未定義オプション:[-q]\n".encode("cp932"))

    def test_an_existing_database_is_left_alone(self):
        with ScratchDir() as d:
            self.write(d, "addr.dbf", dbf(ADDR_FIELDS, ADDR_RECORDS))
            r = self.convert(d, "addr", answers=ADDR_ANSWERS)
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            before = self.database(d)
            r = self.convert(d, "addr", answers="x,1,0\n\n\n\n")
            self.assertEqual(r.returncode, 1)
            self.assertEqual(r.stderr.decode(), "すでに[addr]が存在しています。\n")
            self.assertEqual(self.database(d), before)
            # A data file that does not open as a database is not overwritten either.
            self.write(d, "BROKEN.DB", b"\xff\xff")
            r = self.convert(d, "addr", "broken", answers="x,1,0\n\n\n\n")
            self.assertEqual(r.stderr.decode(), "すでに[broken]が存在しています。\n")
            with open(os.path.join(d, "BROKEN.DB"), "rb") as f:
                self.assertEqual(f.read(), b"\xff\xff")

    def test_an_interrupted_conversion_removes_the_unfinished_database(self):
        fields = [("N", "N", 7)]
        records = [rec(f"{i:7d}") for i in range(200000)]
        with ScratchDir() as d:
            self.write(d, "big.dbf", dbf(fields, records))
            env = dict(os.environ, LANG="C.UTF-8")
            p = subprocess.Popen([zortest.program("db3tozor"), "big"], cwd=d, env=env,
                                 stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE)
            p.stdin.write(b"n,1,0\n")
            p.stdin.close()
            seen = b""
            while "変換作業中".encode() not in seen:
                chunk = p.stderr.read1(4096)
                if not chunk:
                    break
                seen += chunk
            p.send_signal(signal.SIGINT)
            seen += p.stderr.read()
            p.wait(timeout=60)
            p.stderr.close()
            err = seen.decode()
            if p.returncode == 0:
                self.skipTest("the conversion ended before the signal came")
            self.assertEqual(p.returncode, 1, err)
            self.assertIn("中断されました。", err)
            self.assertIn("作りかけの[big]を削除しました。", err)
            self.assertNoDatabase(d, "BIG")

    # ---- bad input ----

    def test_damaged_files_are_refused_before_anything_is_made(self):
        good = dbf(ADDR_FIELDS, ADDR_RECORDS)
        hl = 32 + 4 * 32 + 1
        cases = [
            ("cannot open", None, "[addr.dbf]がオープンできません。\n"),
            ("short header", good[:31], "ｄＢＡＳＥⅢのヘッダーが読めません。\n"),
            ("dBASE IV", b"\x8b" + good[1:], "[addr.dbf]はｄＢＡＳＥⅢファイルではありません。\n"),
            ("no fields", dbf([], []), "[addr.dbf]にはフィールドがありません。\n"),
            ("descriptors cut", good[:32 + 70], "フィールド内容が読み込みできません。\n"),
            ("fields longer than the record", dbf(ADDR_FIELDS, [], record_length=25),
             "[addr.dbf]のフィールドの長さの合計がレコード長(25)と合いません。\n"),
            ("header past the end", dbf(ADDR_FIELDS, [])[:hl - 1],
             "[addr.dbf]のヘッダー長(161)がファイルの大きさを超えています。\n"),
            ("last record cut", good[:-3],
             "[addr.dbf]はヘッダーにある4レコードの途中で終わっています。\n"),
            ("record count too large", dbf(ADDR_FIELDS, ADDR_RECORDS, count=0xFFFFFFFF),
             "[addr.dbf]はヘッダーにある4294967295レコードの途中で終わっています。\n"),
        ]
        for what, data, message in cases:
            with self.subTest(what), ScratchDir() as d:
                if data is not None:
                    self.write(d, "addr.dbf", data)
                r = self.convert(d, "addr", answers=ADDR_ANSWERS, timeout=10)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr.decode(), message)
                self.assertNoDatabase(d)

    def test_memo_warning_comes_before_a_header_error(self):
        with ScratchDir() as d:
            self.write(d, "addr.dbf", dbf(ADDR_FIELDS, ADDR_RECORDS, version=0x83)[:-5])
            r = self.convert(d, "addr", answers=ADDR_ANSWERS)
            self.assertEqual(r.returncode, 1)
            self.assertEqual(r.stderr.decode(),
                             "メモ型フィールドは対応していません。\n"
                             "[addr.dbf]はヘッダーにある4レコードの途中で終わっています。\n")

    def test_a_database_that_cannot_be_made_is_reported(self):
        with ScratchDir() as d:
            self.write(d, "addr.dbf", dbf(ADDR_FIELDS, ADDR_RECORDS))
            # Nine letters make no file name of the database layer: said
            # before any question is asked.
            r = self.convert(d, "addr", "ninechars", answers=ADDR_ANSWERS)
            self.assertEqual(r.returncode, 1)
            self.assertEqual(r.stderr.decode(), "[ninechars]が作成できません。\n")
            # A folder that does not exist: said after the questions.
            r = self.convert(d, "addr", "nodir/addr", answers=ADDR_ANSWERS)
            self.assertEqual(r.returncode, 1)
            self.assertTrue(r.stderr.decode().endswith("[nodir/addr]が作成できません。\n"))
            self.assertEqual(sorted(os.listdir(d)), ["addr.dbf"])

    def test_a_failed_write_removes_the_unfinished_database(self):
        fields = [("N", "N", 7)]
        records = [rec(f"{i:7d}") for i in range(3000)]

        def small_files():
            # Writes past 16 KiB fail (EFBIG) instead of ending the program.
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (16384, 16384))

        with ScratchDir() as d:
            self.write(d, "big.dbf", dbf(fields, records))
            env = dict(os.environ, LANG="C.UTF-8")
            r = subprocess.run([zortest.program("db3tozor"), "big"], cwd=d, env=env,
                               input=b"n,1,0\n", stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               preexec_fn=small_files, timeout=60)
            err = r.stderr.decode()
            self.assertEqual(r.returncode, 1, err)
            self.assertIn("[big]に書き込みできません。\n", err)
            self.assertIn("作りかけの[big]を削除しました。", err)
            self.assertNotIn("レコードを[big]のデータとして作成しました", err)
            self.assertEqual(r.stdout.decode(), "Error reading or writing file\n")
            self.assertNoDatabase(d, "BIG")
            self.assertEqual(sorted(os.listdir(d)), ["big.dbf"])


if __name__ == "__main__":
    unittest.main()
