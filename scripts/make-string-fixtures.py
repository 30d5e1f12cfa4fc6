#!/usr/bin/env python3
"""Writes the reference fixtures of the string utility tests into tests/data/strings/.

Every expected value comes from an implementation other than ours: Python's urllib.parse and
base64 modules, GNU gzip, and the NFC column of Unicode's NormalizationTest.txt (Debian package
unicode-data). Run once and commit the output; rerunning gives the same files.

    scripts/make-string-fixtures.py [OUTPUT_DIR]
"""
import base64
import bz2
import os
import random
import subprocess
import sys
import urllib.parse

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "tests", "data", "strings")
# RFC 2396 "mark" characters; letters, digits and "_.-~" are always safe for quote().
URL_SAFE = "-_.!~*'()"
NORMALIZATION_TEST = "/usr/share/unicode/NormalizationTest.txt"

rng = random.Random(20261231)


def write(name, lines, header):
    with open(os.path.join(OUT, name), "w", encoding="ascii", newline="\n") as f:
        for line in header:
            f.write("# " + line + "\n")
        for line in lines:
            f.write(line + "\n")


def random_text(n):
    pools = [
        [chr(c) for c in range(0x20, 0x7F)],
        ["\t", "\n", "\r", "\x00", "\x01", "\x7f"],
        ["é", "ü", "ß", "€", "中", "文", "😀", "\u00a0", "\u2028", "\U0010FFFF"],
    ]
    out = []
    for _ in range(n):
        r = rng.random()
        pool = pools[0] if r < 0.75 else pools[1] if r < 0.85 else pools[2]
        out.append(rng.choice(pool))
    return "".join(out)


def url_fixtures():
    fixed = ["", "a b&c", "a/b", "Abc-._~", "100%", "%41", "key=value&x=1+2",
             "-_.!~*'()", ":/?#[]@$&+,;= ", "<>\"{}|\\^`", "\x00\x1f\x7f", "caf\u00e9",
             "\u20ac", "\U0001F600"]
    fixed += ["".join(chr(c) for c in range(0x20, 0x7F))]
    texts = fixed + [random_text(rng.randint(1, 40)) for _ in range(300)]
    lines = []
    for t in texts:
        lines.append(t.encode("utf-8").hex() + "\t" + urllib.parse.quote(t, safe=URL_SAFE))
    write("url_encode.tsv", lines, [
        "hex of the UTF-8 text<TAB>urllib.parse.quote(text, safe=\"" + URL_SAFE + "\")",
        "made by scripts/make-string-fixtures.py"])

    # Decoding: "+" is a blank, then %XX sequences become bytes; the result must be UTF-8.
    encoded = ["a+b%20c", "%E2%82%AC", "%e2%82%ac", "%", "%4", "%zz", "100%", "%%41",
               "%C3%28", "%ED%A0%80", "%C0%AF", "%F4%90%80%80", "%FF", "%2B+%2b", "%00",
               "abc%41%4a%4A"]
    for _ in range(200):
        parts = []
        for _ in range(rng.randint(1, 12)):
            r = rng.random()
            if r < 0.4:
                parts.append(urllib.parse.quote(random_text(rng.randint(1, 6)), safe=URL_SAFE))
            elif r < 0.55:
                parts.append("+")
            elif r < 0.7:
                parts.append("%" + rng.choice("0123456789abcdefABCDEF") +
                             rng.choice("0123456789abcdefABCDEFgz"))
            elif r < 0.8:
                parts.append(rng.choice(["%", "%2", "%g0"]))
            else:
                parts.append(rng.choice(["é", "x", "中", "="]))
        encoded.append("".join(parts))
    lines = []
    for e in encoded:
        raw = urllib.parse.unquote_to_bytes(e.replace("+", " "))
        try:
            raw.decode("utf-8", errors="strict")
            expected = raw.hex()
        except UnicodeDecodeError:
            expected = "INVALID"
        lines.append(e.encode("utf-8").hex() + "\t" + (expected if expected else "-"))
    write("url_decode.tsv", lines, [
        "hex of the encoded text<TAB>hex of urllib.parse.unquote_to_bytes(text with + as blank),",
        "\"-\" for the empty result, INVALID when that is not strict UTF-8",
        "made by scripts/make-string-fixtures.py"])


def base64_fixtures():
    lines = []
    for n in list(range(1, 33)) + [100, 255, 256, 1000]:
        data = bytes(rng.getrandbits(8) for _ in range(n))
        lines.append(data.hex() + "\t" + base64.b64encode(data).decode("ascii"))
    write("base64_encode.tsv", lines, [
        "hex of the bytes<TAB>base64.b64encode(bytes)", "made by scripts/make-string-fixtures.py"])

    # Decoding with line breaks and blanks, which are skipped; base64.b64decode (non-strict)
    # discards them too.
    lines = []
    for n in list(range(1, 20)) + [57, 58, 76, 300]:
        data = bytes(rng.getrandbits(8) for _ in range(n))
        text = base64.b64encode(data).decode("ascii")
        spread = []
        for ch in text:
            if rng.random() < 0.15:
                spread.append(rng.choice(["\n", "\r\n", " ", "\t"]))
            spread.append(ch)
        spread = "".join(spread)
        assert base64.b64decode(spread) == data
        lines.append(spread.encode("ascii").hex() + "\t" + data.hex())
    write("base64_decode.tsv", lines, [
        "hex of the Base64 text with blanks and line breaks<TAB>hex of base64.b64decode(text)",
        "made by scripts/make-string-fixtures.py"])


def guid_fixtures():
    import uuid
    lines = []
    ids = [uuid.UUID(int=0), uuid.UUID(int=(1 << 128) - 1)]
    ids += [uuid.UUID(int=rng.getrandbits(128)) for _ in range(20)]
    for i, u in enumerate(ids):
        text = str(u)
        if i % 3 == 0:
            text = "{" + text.upper() + "}"
        elif i % 3 == 1:
            text = text.upper()
        short = base64.urlsafe_b64encode(u.bytes).decode("ascii").rstrip("=")
        lines.append(text + "\t" + short)
    write("guid_base64.tsv", lines, [
        "identifier text<TAB>base64.urlsafe_b64encode(16 bytes) without padding",
        "made by scripts/make-string-fixtures.py"])


def gzip_fixtures():
    def gz(name, data):
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(subprocess.run(["gzip", "-9", "-n", "-c"], input=data, check=True,
                                   stdout=subprocess.PIPE).stdout)

    words = ["notification", "tray", "click", "context", "message", "title", "über", "ñ",
             "preferences", "localize", "\n", "the", "a", "of", "42", "<xml/>"]
    text = " ".join(rng.choice(words) for _ in range(20000)).encode("utf-8")
    with open(os.path.join(OUT, "text.txt"), "wb") as f:
        f.write(text)
    gz("text.txt.gz", text)
    gz("hello.gz", b"hello")
    # 4 MiB of zeros: the member is about a thousandth of its output.
    gz("zeros-4MiB.gz", bytes(4 << 20))
    with open(os.path.join(OUT, "text.txt.gz"), "rb") as f:
        whole = f.read()
    with open(os.path.join(OUT, "text-truncated.gz"), "wb") as f:
        f.write(whole[: len(whole) // 2])
    corrupt = bytearray(whole)
    for i in range(len(corrupt) // 2, len(corrupt) // 2 + 16):
        corrupt[i] ^= 0x55
    with open(os.path.join(OUT, "text-corrupt.gz"), "wb") as f:
        f.write(bytes(corrupt))
    # Check against gzip itself that the damaged files are refused.
    for name in ["text-truncated.gz", "text-corrupt.gz"]:
        r = subprocess.run(["gzip", "-t", os.path.join(OUT, name)], capture_output=True)
        assert r.returncode != 0, name


def nfc_fixtures():
    path = NORMALIZATION_TEST
    if os.path.exists(path):
        lines = open(path, encoding="utf-8").read().splitlines()
    elif os.path.exists(path + ".bz2"):
        lines = bz2.open(path + ".bz2", "rt", encoding="utf-8").read().splitlines()
    else:
        sys.exit("NormalizationTest.txt not found: install the Debian package unicode-data")
    kept = []
    part = None
    index = 0
    for line in lines:
        if line.startswith("@Part"):
            part = line.split()[0]
            kept.append(line)
            continue
        if not line or line.startswith("#"):
            continue
        index += 1
        # Part 1 (every character alone) is large: keep every 25th line of it.
        if part == "@Part1" and index % 25:
            continue
        kept.append(line.split("#")[0].rstrip())
    write("NormalizationTest-subset.txt", kept, [
        "Lines of Unicode's NormalizationTest.txt (unicode-data 15.0): all of Parts 0, 2 and 3",
        "and every 25th line of Part 1; columns source;NFC;NFD;NFKC;NFKD in hex code points",
        "made by scripts/make-string-fixtures.py"])


def main():
    os.makedirs(OUT, exist_ok=True)
    url_fixtures()
    base64_fixtures()
    guid_fixtures()
    gzip_fixtures()
    nfc_fixtures()


if __name__ == "__main__":
    main()
