"""zorkey as a program: exit codes and messages on standard error, the
table found in the current or the ZOR directory, and the shared console
state it leaves for the program that started it."""

import os
import unittest

import zortest

SHIPPED = os.path.join(zortest.SOURCE, "share", "ZORKEY.TBL")


def console_state(path):
    """The key definitions ("K" lines: code -> bytes) and the label row
    ("L" line: row, cells) of a console state file."""
    keys, label = {}, None
    with open(path, "rb") as f:
        lines = f.read().split(b"\n")
    assert lines[0] == b"zor-console 1", lines[0]
    for line in lines[1:]:
        parts = line.split(b" ")
        if parts[0] == b"K":
            keys[int(parts[1])] = bytes.fromhex(parts[2].decode())
        elif parts[0] == b"L":
            cells = bytes.fromhex(parts[3].decode())
            label = (int(parts[2]), bytes(cells[i] for i in range(0, len(cells), 6)))
    return keys, label


class ZorkeyProgram(unittest.TestCase):
    def test_sets_keys_and_labels_in_the_shared_state(self):
        with zortest.ScratchDir() as d:
            with open(SHIPPED, "rb") as src, open(os.path.join(d, "ZORKEY.TBL"), "wb") as dst:
                dst.write(src.read())
            state = os.path.join(d, "state")
            with open(state, "wb") as f:
                f.write(b"zor-console 1\nK 328 05\n")  # Up sends Ctrl-E
            r = zortest.run("zorkey", "S", "J", cwd=d, env={"ZOR_CONSOLE": state})
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            self.assertEqual(r.stdout, b"", "the terminal is not used")
            keys, label = console_state(state)
            self.assertEqual(keys[256 + 59], b"\n")      # F1: help
            self.assertEqual(keys[256 + 68], b"\x11")    # F10: quit
            self.assertEqual(keys[328], b"\x05", "other keys stay")
            row, text = label
            self.assertEqual(row, 23)
            self.assertEqual(text[4:10], b" \xcd\xd9\xcc\xdf ")  # " ﾍﾙﾌﾟ "

    def test_errors_exit_1_with_their_message(self):
        with zortest.ScratchDir() as d:
            env = {"ZOR": "", "LANG": "C.UTF-8"}
            r = zortest.run("zorkey", "S", "J", cwd=d, env=env)
            self.assertEqual(r.returncode, 1)
            self.assertEqual(r.stderr.decode(), "\nZORKEY..ｴﾗｰ\nZORKEY.TBL がオープンできません。\n")
            r = zortest.run("zorkey", "X", cwd=d, env=env)
            self.assertEqual(r.returncode, 1)
            self.assertIn("書式 : zorkey <ｺﾏﾝﾄﾞ> <機種>", r.stderr.decode())
            os.mkdir(os.path.join(d, "conf"))
            with open(os.path.join(d, "conf", "ZORKEY.TBL"), "w", encoding="utf-8") as f:
                f.write("#START\n#HENSHU\n1=ﾍﾙﾌﾟ;^J;\n")
            r = zortest.run("zorkey", "E", "J", cwd=d, env={"ZOR": os.path.join(d, "conf")})
            self.assertEqual(r.returncode, 1)
            self.assertIn("見出し定義が 5 ではありません。", r.stderr.decode())
            self.assertIn("ZORKEY.TBL 3行目", r.stderr.decode())


if __name__ == "__main__":
    unittest.main()
