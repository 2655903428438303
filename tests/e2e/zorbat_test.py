"""zorbat end to end: batch files that create, load and list databases, and
the files it must refuse without adding anything."""

import os
import re
import subprocess
import unittest

import zortest
from zortest import ScratchDir

DASHES = "-" * 77 + "\n"

FIELDS3 = ['"番号,1,6"', '"氏名,1,0"', '"メモ,3,1"']


def batch(*lines):
    return "\n".join(lines) + "\n"


def create_head(name="T", fields=FIELDS3, indexes=(("$BANGO", "1"),)):
    lines = ["#START", "#CREATE", f'"{name}"', f'"{len(fields)}"', *fields]
    for ix, keys in indexes:
        lines += ["#MKINDEX", f'"{ix}"', f'"{keys}"']
    return lines


def records_text(records):
    """Records in the batch-file form, each ended by a '#' line, then #END."""
    out = []
    for i, rec in enumerate(records):
        out.append('"' + '",\n"'.join(rec) + '"')
        out.append("#END" if i + 1 == len(records) else f"#....[ {i + 1:05d} ]")
    return "\n".join(out) + "\n"


# A list that reads back as records: the records of the index in batch form.
# A quote inside a text stands for itself (the text runs to the line's last quote).
AS_RECORDS = ["#TOP", '"#APPEND\\n""', "#MID", '"",\\n""', "#RIGHT", '"""',
              "#SEPA", '"\\n#\\n""', "#LAST", '"\\n#END\\n"']


class Zorbat:
    def __init__(self, cwd):
        self.cwd = cwd
        self.n = 0

    def run(self, text, *opts, stdin=b"", env=None, raw=None):
        self.n += 1
        path = os.path.join(self.cwd, f"b{self.n}.bat")
        with open(path, "wb") as f:
            f.write(raw if raw is not None else text.encode("utf-8"))
        p = zortest.run("zorbat", *opts, path, stdin=stdin, cwd=self.cwd, env=env)
        p.err = p.stderr.decode("utf-8", "replace")
        return p

    def ok(self, text, *opts, **kw):
        p = self.run(text, *opts, **kw)
        if p.returncode != 0:
            raise AssertionError(f"zorbat failed ({p.returncode}):\n{p.err}")
        return p

    def listing(self, name="T", index="$BANGO", fields="ALL", subs=AS_RECORDS, env=None):
        text = batch("#START", "#OPEN", f'"{name}"', "#INDEX", f'"{index}"', "#LIST",
                     '"STDOUT"', f'"{fields}"', *subs, "#END")
        return self.ok(text, env=env).stdout

    def records(self, name="T", index="$BANGO", nfields=3):
        """The records of the database through the index, parsed back."""
        out = self.listing(name, index).decode("utf-8")
        body = out[len("#APPEND\n"):]
        if body == '"\n#END\n' or body == "\n#END\n":
            return []
        assert body.startswith('"') and body.endswith('"\n#END\n'), out
        recs = body[1:-len('"\n#END\n')].split('"\n#\n"')
        return [r.split('",\n"', nfields - 1) for r in recs]

    def exists(self, name="T"):
        return any(f.upper() == name + ".DB" for f in os.listdir(self.cwd))

    def check(self, name="T"):
        """The engine's checker on the files, when it is built."""
        try:
            prog = zortest.program("zorcheck")
        except unittest.SkipTest:
            return
        p = subprocess.run([prog, name], cwd=self.cwd, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT)
        if p.returncode != 0:
            raise AssertionError("zorcheck: " + p.stdout.decode("utf-8", "replace"))


SAMPLE = [
    ["00001", "山田 太郎", "東京都杉並区\n阿佐谷北3-12-5"],
    ["00002", "佐藤 \"花子\"", ""],
    ["00003", "", "表示のソ\\n 引用\"\n行頭の#"],
    ["00004", "ｶﾀｶﾅ", "一行目\n\n三行目\n"],
    ["00005", "Smith, John", "a\"b\"c"],
    ["00006", "\n#始まり", "x"],
]


def key_order(s):
    """The engine's default key order: ASCII letters folded, then bytes."""
    return bytes(b - 32 if 0x61 <= b <= 0x7A else b for b in s.encode("cp932"))


class RoundTrip(unittest.TestCase):
    def test_create_append_list_reads_back_as_the_same_database(self):
        with ScratchDir() as d:
            z = Zorbat(d)
            p = z.ok(batch(*create_head(), "#APPEND") + records_text(SAMPLE))
            self.assertIn("データ追加を終了しました。", p.err)
            self.assertIn("ZorBAT..終了", p.err)
            self.assertEqual(z.records(), SAMPLE)
            z.check()
            # The list, given a #CREATE head, builds the same database again.
            listed = z.listing().decode("utf-8")
            z.ok(batch(*create_head("U"))[:-1] + "\n" + listed)
            self.assertEqual(z.listing("U"), z.listing())
            z.check("U")

    def test_separator_inside_the_last_value_gets_a_blank(self):
        with ScratchDir() as d:
            z = Zorbat(d)
            z.ok(batch(*create_head(), "#APPEND") + records_text([["00001", "a", 'm1",\n"m2']]))
            self.assertEqual(z.records(), [["00001", "a", 'm1",\n "m2']])

    def test_open_append_keeps_index_order(self):
        with ScratchDir() as d:
            z = Zorbat(d)
            z.ok(batch(*create_head(indexes=(("$BANGO", "1"), ("名前", "2,1"))), "#APPEND")
                 + records_text(SAMPLE[:3]))
            more = [["00007", "相田", "x"], ["00006", "和田", "y"]]
            p = z.ok(batch("#START", "#OPEN", '"T"', "#APPEND") + records_text(more))
            self.assertIn("フィールドは下記のとおり", p.err)
            self.assertIn("(2)氏名,01,0", p.err)
            self.assertEqual(z.records(), SAMPLE[:3] + [more[1], more[0]])
            names = [r[1] for r in z.records(index="名前")]
            self.assertEqual(names, sorted(names, key=key_order))
            z.check()

    def test_records_across_the_pieces_the_file_is_read_in(self):
        # Some 700 KB of records, values of many lengths, so that records,
        # separators, line ends and double-byte characters fall on every
        # kind of boundary of the pieces (64 KiB) the file is read in.
        recs = [[f"{i:05d}", "名" * (i % 7), ("長い値" * (i * 37 % 1500)) + f"\n#{i}\"q\""]
                for i in range(1, 120)]
        with ScratchDir() as d:
            z = Zorbat(d)
            z.ok(batch(*create_head(), "#APPEND") + records_text(recs), "-m")
            self.assertEqual(z.records(), recs)
            z.check()

    def test_batch_file_from_a_pipe(self):
        # A pipe cannot be read a second time for pass 2: its text is kept.
        import threading
        text = batch(*create_head(), "#APPEND") + records_text(SAMPLE)
        with ScratchDir() as d:
            fifo = os.path.join(d, "in.bat")
            os.mkfifo(fifo)

            def feed():
                with open(fifo, "wb") as f:
                    f.write(text.encode("utf-8"))

            writer = threading.Thread(target=feed)
            writer.start()
            p = zortest.run("zorbat", fifo, cwd=d)
            writer.join(timeout=10)
            self.assertEqual(p.returncode, 0, p.stderr.decode("utf-8", "replace"))
            self.assertEqual(Zorbat(d).records(), SAMPLE)

    def test_test_mode_creates_indexes_but_adds_nothing(self):
        with ScratchDir() as d:
            z = Zorbat(d)
            p = z.ok(batch(*create_head(), "#APPEND") + records_text(SAMPLE), "-t")
            self.assertIn("テストモードで実行します。登録はしません。", p.err)
            self.assertIn("テスト終了しました。OKです。", p.err)
            self.assertNotIn("PASS 2", p.err)
            self.assertEqual(z.records(), [])
            z.ok(batch("#START", "#OPEN", '"T"', "#APPEND") + records_text(SAMPLE), "-t")
            self.assertEqual(z.records(), [])

    def test_date_option_fills_the_field(self):
        with ScratchDir() as d:
            z = Zorbat(d)
            z.ok(batch(*create_head(), "#APPEND(DATE=2)") + records_text(SAMPLE[:2]))
            recs = z.records()
            for r in recs:
                self.assertRegex(r[1], r"^[ \d]\d/[ \d]\d/[ \d]\d  [ \d]\d:[ \d]\d:[ \d]\d$")
            self.assertEqual([r[2] for r in recs], [SAMPLE[0][2], SAMPLE[1][2]])

    def test_shift_jis_batch_file_and_shift_jis_list(self):
        with ScratchDir() as d:
            z = Zorbat(d)
            text = batch(*create_head(), "#APPEND") + records_text(SAMPLE[:2])
            z.ok("", raw=text.replace("\n", "\r\n").encode("cp932"))
            self.assertEqual(z.records(), SAMPLE[:2])
            out = z.listing(fields="2", subs=[], env={"ZOR_CHARSET": "SJIS"})
            self.assertIn("山田 太郎".encode("cp932"), out)

    def test_utf8_batch_file_with_byte_order_mark(self):
        with ScratchDir() as d:
            z = Zorbat(d)
            text = batch(*create_head(), "#APPEND") + records_text(SAMPLE[:2])
            z.ok("", raw=b"\xef\xbb\xbf" + text.replace("\n", "\r\n").encode("utf-8"))
            self.assertEqual(z.records(), SAMPLE[:2])

    def test_sample_database_loads(self):
        with ScratchDir() as d:
            z = Zorbat(d)
            sample = os.path.join(zortest.SOURCE, "examples", "address.bat")
            with open(sample, "rb") as f:
                z.ok("", raw=f.read())
            recs = z.records("JUSHO", "読み順", 7)
            self.assertGreaterEqual(len(recs), 24)
            kana = [r[2] for r in recs]
            self.assertEqual(kana, sorted(kana, key=key_order))
            # The readings are hiragana, whose codes the key order keeps in
            # the order of the kana table: the index lists them as a
            # Japanese reader expects (katakana trail bytes 61-7A would be
            # folded like letters and sort ナ between オ and カ).
            self.assertTrue(all(re.fullmatch("[ぁ-ゖ ]+", k) for k in kana), kana)
            self.assertEqual(kana, sorted(kana))
            z.check("JUSHO")


    def test_demo_lists_the_sample_without_zor(self):
        zortest.program("zorbat")
        if os.path.exists(os.path.join(zortest.BIN, "zor")):
            self.skipTest("the demo opens zor when it is built")
        demo = os.path.join(zortest.SOURCE, "examples", "demo")
        p = subprocess.run([demo, zortest.BIN], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           stdin=subprocess.DEVNULL, timeout=120)
        self.assertEqual(p.returncode, 0, p.stderr.decode("utf-8", "replace"))
        out = p.stdout.decode("utf-8")
        self.assertIn("==== JUSHO  (読み順) ====", out)
        self.assertIn("[0030] 番号: ", out)
        self.assertIn("==== おわり ====", out)


class ListDecorations(unittest.TestCase):
    def setUp(self):
        self.dir = ScratchDir()
        self.z = Zorbat(self.dir.__enter__())
        self.z.ok(batch(*create_head(), "#APPEND") + records_text(SAMPLE[:2]))

    def tearDown(self):
        self.dir.__exit__(None, None, None)

    def test_defaults_write_dashes_and_values_back_to_back(self):
        out = self.z.listing(subs=[]).decode("utf-8")
        want = (DASHES + "00001山田 太郎東京都杉並区\n阿佐谷北3-12-5" + DASHES
                + "00002佐藤 \"花子\"" + DASHES)
        self.assertEqual(out, want)

    def test_escapes_counters_field_names_and_replacements(self):
        subs = ["#TOP", '"<\\d \\i \\c>\\n"', "#SEPA", '"--\\c--\\n"', "#LAST", '"<\\c>\\f\\n"',
                "#LEFT", '"\\f="', "#MID", '"; \\f="', "#RIGHT", '"\\n"',
                "#CR", '"/"', "#DQ", '""', "#FLDNAME", '"No"', '"名"', '"M"']
        out = self.z.listing(fields="3,2", subs=subs).decode("utf-8")
        self.assertEqual(out, "<T $BANGO 0001>\n"
                              "M=東京都杉並区/阿佐谷北3-12-5; 名=山田 太郎\n"
                              "--0002--\n"
                              "M=; 名=佐藤 花子\n"
                              "<0003>\\f\n")

    def test_refused_list_blocks(self):
        cases = [
            (['"1"', *["#MID", '"x"'] * 14], "[#END]がありません。"),
            (['"1"', "#MID", '"' + "x" * 91 + '"'], "指定文字列が長すぎます。"),
            (['"1"', "#TOP", "x"], "文字列エラー[x]"),
            (['"4"'], "フィールド番号定義エラー"),
            (['"1"', "#WIDTH", '"3"'], "このコマンド[#WIDTH]はありません。"),
        ]
        for lines, message in cases:
            with self.subTest(message=message):
                p = self.z.run(batch("#START", "#OPEN", '"T"', "#INDEX", '"$BANGO"', "#LIST",
                                     '"out.txt"', *lines, "#END"))
                self.assertEqual(p.returncode, 1)
                self.assertIn(message, p.err)


# Batch files that must be refused: (name, text, message, options).
HEAD = create_head()
GOOD = [["00001", "a", "b"], ["00002", "c", "d"], ["00003", "e", "f"]]
MALFORMED = [
    ("no #START", "#CREATE\n", "[#START]がありません。"),
    ("nothing after #START", "#START\n\n", "[#START以降の定義]がありません。"),
    ("text after #START", "#START\nCREATE\n", "#OPENか、#CREATEが発見できません。"),
    ("#INDEX first", batch("#START", "#INDEX", '"$BANGO"'), "このコマンド[INDEX]はありません。"),
    ("#OPEN missing database", batch("#START", "#OPEN", '"NOPE"', "#END"), "[NOPE]オープンできません。"),
    ("#OPEN name without quotes", batch("#START", "#OPEN", "T"),
     "””符号が正しくありません。[OPENのつぎ]"),
    ("database name too long", batch("#START", "#CREATE", '"' + "a" * 81 + '"'),
     "データベース名[" + "a" * 81 + "]のエラー"),
    ("field count 33", batch("#START", "#CREATE", '"T"', '"33"'), "フィールド名の行数定義のエラー。"),
    ("line counts add up to 33", batch("#START", "#CREATE", '"T"', '"2"', '"a,30,1"', '"b,3,0"'),
     "合計が[32]をこえました。"),
    ("attribute 3", batch("#START", "#CREATE", '"T"', '"1"', '"a,1,3"'), "ＦＥＰ定義にエラー"),
    ("two serial fields", batch("#START", "#CREATE", '"T"', '"2"', '"a,1,2"', '"b,1,6"'),
     "連番フィールドが複数あります。"),
    ("one-line variable field", batch("#START", "#CREATE", '"T"', '"1"', '"a,1,1"'),
     "表示行が２行以上"),
    ("definitions missing", batch("#START", "#CREATE", '"T"', '"3"', '"a,1,0"'),
     "フィールド名定義が足りません。"),
    ("no comma", batch("#START", "#CREATE", '"T"', '"1"', '"a1"'), "フィールド名に , がありません。"),
    ("key number out of range", batch(*create_head(indexes=(("X", "4"),))), "フィールド番号定義エラー"),
    ("#INDEX with #APPEND", batch(*HEAD, "#INDEX", '"$BANGO"', "#APPEND") + records_text(GOOD),
     "#INDEXは使用できません。"),
    ("#LIST without #INDEX", batch(*HEAD, "#LIST", '"STDOUT"', '"ALL"', "#END"),
     "#INDEXを#LISTの前に指定してください。"),
    ("unknown index", batch(*HEAD, "#INDEX", '"NONE"'), "インデックス[NONE]がオープンできません。"),
    ("record data without #APPEND", batch(*HEAD) + records_text(GOOD), "#APPEND の欠落??"),
    ("file ends after the commands", batch(*create_head(indexes=())), "ファイルの読み込みエラー!![01]"),
    ("file ends after #MKINDEX", batch(*HEAD), "[#MKINDEX]以降のコマンドエラーです。"),
    ("bad date option", batch(*HEAD, "#APPEND(DATE=4)") + records_text(GOOD),
     "#APPEND(DATE=<n>) にエラー"),
    ("a value ends the record early",
     batch(*HEAD, "#APPEND") + '"00001",\n"a",\n"b"\n#\n"00003",\n"e"\n#x",\n"f"\n#END\n',
     "部分が足りません。"),
    ("a value too few in the last record",
     batch(*HEAD, "#APPEND") + records_text(GOOD[:2] + [["00003", "e"]]), "部分が足りません。"),
    ("one value only", batch(*HEAD, "#APPEND") + records_text([["00001"]]), "部分がありません。"),
    ("no end mark", batch(*HEAD, "#APPEND") + records_text(GOOD)[:-5], "[#END]がありません。"),
    ("record without its opening quote",
     batch(*HEAD, "#APPEND") + records_text(GOOD).replace('#....[ 00001 ]\n"', "#\nx\""),
     "レコード先頭に \" がありません。"),
    ("no records at all", batch(*HEAD, "#APPEND", "nothing here"), "レコード先頭に \" がありません。"),
    ("#APPEND and #END alone", batch(*HEAD, "#APPEND", "#END"), "レコード先頭に \" がありません。\n↓\n#END"),
    ("a line without quotes before #END", batch(*HEAD, "#APPEND", "no quote", "#END"),
     "レコード先頭に \" がありません。\n↓\nno quote"),
    ("a record that never ends", batch(*HEAD, "#APPEND") + '"00001",\n"a",\n"' + "x" * 300000,
     "]ﾊﾞｲﾄ以上"),
    ("fixed-length value too long",
     batch(*HEAD, "#APPEND") + records_text(GOOD + [["00004", "x" * 80, ""]]),
     "フィールド許容サイズをこえています[max=79]"),
    ("record above the limit",
     batch(*HEAD, "#APPEND") + records_text(GOOD + [["00004", "", "x" * 25590]]),
     "登録最大値[ 25590 ]ﾊﾞｲﾄをこえました。"),
    ("key longer than the index takes",
     batch(*create_head(fields=['"a,10,0"', '"b,2,1"'], indexes=(("A", "1"),)), "#APPEND")
     + records_text([["x", "y"], ["z" * 600, "w"]]), "インデックス[A]のキーが長すぎます。"),
]


class Progress(unittest.TestCase):
    N = 3000

    def batch_file(self, d):
        recs = [[f"{i:05d}", "a", "b"] for i in range(1, self.N + 1)]
        path = os.path.join(d, "many.bat")
        with open(path, "w", encoding="utf-8") as f:
            f.write(batch(*HEAD, "#APPEND") + records_text(recs))
        return path

    def test_not_a_terminal_gets_plain_lines_and_one_summary_per_pass(self):
        with ScratchDir() as d:
            p = zortest.run("zorbat", self.batch_file(d), cwd=d)
            err = p.stderr.decode("utf-8")
            self.assertEqual(p.returncode, 0, err)
            self.assertNotIn("\x1b", err)
            self.assertNotIn("\b", err)
            self.assertEqual(err.count("ﾁｪｯｸ["), 1, err)
            self.assertIn(f"ﾁｪｯｸ[ {self.N}]レコード目終了\n", err)
            self.assertEqual(err.count("追加["), 1, err)
            self.assertIn(f"追加[ {self.N}]レコード目終了\n", err)
            self.assertIn("== PASS 2 == データの追加をします。", err)
            self.assertIn("新規データベース名を[ T ]とします。", err)

    def test_terminal_shows_the_final_counts(self):
        with ScratchDir() as d:
            path = self.batch_file(d)
            with zortest.Tmux(f"{zortest.program('zorbat')} {path} </dev/null", cwd=d) as t:
                screen = t.wait_for("[exit 0]", timeout=60)
            self.assertIn(f"ﾁｪｯｸ[ {self.N}]レコード目終了", screen)
            self.assertIn(f"追加[ {self.N}]レコード目終了", screen)
            self.assertIn("データ追加を終了しました。", screen)


class Refusals(unittest.TestCase):
    def test_malformed_batch_files(self):
        for name, text, message in MALFORMED:
            with self.subTest(name), ScratchDir() as d:
                z = Zorbat(d)
                p = z.run(text)
                self.assertEqual(p.returncode, 1, p.err)
                self.assertIn(message, p.err)
                self.assertNotIn("ZorBAT..終了", p.err)
                if z.exists("T"):
                    self.assertEqual(z.records(index="Physical Index"), [])
                    z.check()

    def test_broken_record_in_an_open_database_adds_nothing(self):
        with ScratchDir() as d:
            z = Zorbat(d)
            z.ok(batch(*HEAD, "#APPEND") + records_text(GOOD))
            p = z.run(batch("#START", "#OPEN", '"T"', "#APPEND")
                      + records_text(GOOD + [["00009", "only two"]]))
            self.assertEqual(p.returncode, 1)
            self.assertIn("先頭部分＝[ 00009 ]", p.err)
            self.assertEqual(z.records(), GOOD)

    def test_error_record_goes_to_the_named_file(self):
        with ScratchDir() as d:
            z = Zorbat(d)
            p = z.run(batch(*HEAD, "#APPEND") + records_text(GOOD[:1] + [["00002", "名前"]]),
                      stdin=b"\n\nerr.txt\n")  # two Returns, then the file
            self.assertEqual(p.returncode, 1)
            with open(os.path.join(d, "err.txt"), encoding="utf-8") as f:
                self.assertEqual(f.read(), "[ﾌｨｰﾙﾄﾞ1]\n00002\n[ﾌｨｰﾙﾄﾞ2]\n名前\n")

    def test_big_records_need_the_m_option(self):
        with ScratchDir() as d:
            z = Zorbat(d)
            text = batch(*HEAD, "#APPEND") + records_text([["00001", "", "長" * 15000]])
            self.assertEqual(z.run(text).returncode, 1)
            self.assertEqual(z.records(), [])
            p = z.ok(text.replace('"T"', '"V"', 1), "-m")
            self.assertIn("32K 制限", p.err)
            self.assertEqual(len(z.records("V")[0][2]), 15000)
            z.check("V")

    def test_date_text_counts_in_the_record_and_key_checks(self):
        # The 18 bytes of the date replace a short value: a record or a key
        # within the limits as written but not as stored is refused in pass 1,
        # before any record was added.
        near = 32758 - len('"1",\n"",\n""')
        cases = [
            ("record", create_head(indexes=()), "-m", [["1", "", "x" * near]],
             "登録最大値[ 32767 ]ﾊﾞｲﾄをこえました。"),
            ("key", create_head(indexes=(("K", "3,2"),)), None, [["1", "", "x" * 470]],
             "インデックス[K]のキーが長すぎます。"),
        ]
        for name, head, opt, big, message in cases:
            with self.subTest(name), ScratchDir() as d:
                z = Zorbat(d)
                text = batch(*head, "#APPEND(DATE=2)") + records_text(GOOD + big)
                p = z.run(text, *([opt] if opt else []))
                self.assertEqual(p.returncode, 1, p.err)
                self.assertIn(message, p.err)
                self.assertNotIn("PASS 2", p.err)
                self.assertEqual(z.records(index="Physical Index"), [])

    def test_existing_database_is_replaced_only_on_yes(self):
        with ScratchDir() as d:
            z = Zorbat(d)
            text = batch(*HEAD, "#APPEND") + records_text(GOOD)
            z.ok(text)
            for answer in (b"", b"n\n"):
                p = z.run(text, stdin=answer)
                self.assertEqual(p.returncode, 1)
                self.assertIn("同じデータベース名があります。", p.err)
                self.assertEqual(z.records(), GOOD)
            z.ok(batch(*HEAD, "#END"), stdin=b"y\n")
            self.assertEqual(z.records(), [])

    def test_files_that_are_not_text(self):
        with ScratchDir() as d:
            z = Zorbat(d)
            head = batch(*HEAD, "#APPEND").encode("utf-8")
            sjis_head = batch(*HEAD, "#APPEND").encode("cp932")
            # A UTF-8 file stays UTF-8: a bad byte or a character without a
            # Shift-JIS form later in it is reported with its line.
            bad_utf8 = "]に UTF-8 でないバイトか Shift-JISで表せない文字があります。"
            for raw, message in [(head + b'"a\x00b",\n', "テキストではありません"),
                                 (sjis_head + bytes(range(256)), "テキストではありません"),
                                 (head + bytes(range(256)), ":13" + bad_utf8),
                                 (head + '"😀"'.encode("utf-8"), ":12" + bad_utf8)]:
                p = z.run("", raw=raw)
                self.assertEqual(p.returncode, 1)
                self.assertIn(message, p.err)
            self.assertFalse(z.exists("T"))

    def test_missing_definition_file(self):
        with ScratchDir() as d:
            p = zortest.run("zorbat", "none.bat", cwd=d)
            self.assertEqual(p.returncode, 1)
            self.assertIn("[none.bat]オープンできません。", p.stderr.decode("utf-8"))


class CommandLine(unittest.TestCase):
    def test_usage_and_summary(self):
        for args in [(), ("-?",), ("-o5", "x.bat"), ("-m",), ("a", "b", "c", "d")]:
            with self.subTest(args=args):
                p = zortest.run("zorbat", *args)
                self.assertEqual(p.returncode, 1)
                self.assertIn("使用法：", p.stdout.decode("utf-8"))
        for bad in ("-x", "-o5"):
            p = zortest.run("zorbat", bad, "x.bat")
            self.assertEqual(p.returncode, 1, bad)
            self.assertIn(f"<{bad}>", p.stderr.decode("utf-8"), bad)
            self.assertIn("使用法：", p.stdout.decode("utf-8"), bad)
        p = zortest.run("zorbat", "-s")
        self.assertEqual(p.returncode, 1)
        out = p.stdout.decode("utf-8")
        self.assertIn("【書式ﾌｧｲﾙ概要】", out)
        self.assertIn("-" * 69 + "\n(*1)#APPENDと#LISTの併用はできません。", out)
        self.assertIn("ZorBAT Ver1.08.........1994.9.1", p.stderr.decode("utf-8"))


if __name__ == "__main__":
    unittest.main()
