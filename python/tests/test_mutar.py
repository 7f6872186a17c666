"""The mutar module: the cases of mutarm's command-line tests, run through
every way in (bytes, bytearray, memoryview, a stream fed in pieces of 1, 2,
7 bytes and whole, a file on every core), the failures and their texts, and
one list shared by threads."""
import functools
import os
import random
import re
import threading

import pytest

import mutar

# name, old image, new image (None: none), input, output, matches replaced,
# keyword arguments of from_images, run options
CASES = [
    ("worked example", b"cat\nca\n", b"dog\nX\n", b"cab cat", b"Xb dog", 2, {}, {}),
    ("no new image strips", b"cat\nca\n", None, b"cab cat", b"b ", 2, {}, {}),
    ("nothing matched", b"cat\nca\n", b"dog\nX\n", b"dog", b"dog", 0, {}, {}),
    ("empty input", b"cat\n", b"dog\n", b"", b"", 0, {}, {}),
    ("literal lines", b"\\n\n", b"N\n", b"a\\nb\n", b"aNb\n", 1, {"literal": True}, {}),
    ("escapes", b"\\n\n", b"N\n", b"a\\nb\n", b"a\\nbN", 1, {}, {}),
    ("NUL by escape, both sides", b"a\\Ob\n", b"\\O\\O\n", b"xa\0by", b"x\0\0y", 1, {}, {}),
    ("NUL written in a literal line", b"a\0b\n", b"-\n", b"a\0b\0", b"-\0", 1, {"literal": True},
     {}),
    ("0xFF and CR by escape", b"\\xff\\r\n", b"\\377\n", b"\xff\r\xff", b"\xff\xff", 1, {}, {}),
    ("cap", b"cat\nca\n", b"dog\nX\n", b"cab cat", b"Xb cat", 1, {}, {"cap": 1}),
    ("cap of 0", b"cat\nca\n", b"dog\nX\n", b"cab cat", b"cab cat", 0, {}, {"cap": 0}),
    ("cycle limit", b"cat\nca\n", b"dog\nX\n", b"cab cat", b"Xb cat", 1, {}, {"cycles": 1}),
    ("end bound with look-ahead", b"abc\nbx\n", b"1\n2\n", b"abxy", b"abxy", 0, {}, {"end": 2}),
    ("end bound, no look-ahead", b"bx\n", b"2\n", b"abxy", b"a2y", 1, {}, {"end": 2}),
    ("start line", b"c\n", b"Z\n", b"c\nac\ncd\n", b"c\nac\nZd\n", 1, {},
     {"start": 3, "lines": True}),
    # mutarm's rules under MUTAR_COMPAT=dos, then without it.
    ("lines cut into pieces", b"abcdefghijkl\nxy\n", b"1\n2\n3\n", b"abcdefghXjklYxy",
     b"1X2Y3", 3, {"linesize": 10, "dos": True}, {}),
    ("lines never cut", b"abcdefghijkl\nxy\n", b"1\n2\n3\n", b"abcdefghXjklYxy",
     b"abcdefghXjklY2", 1, {"linesize": 10}, {}),
    ("shadowed line", b"var_1\nvar_10\n", b"A\nB\n", b"var_10", b"A0", 1, {}, {}),
    ("longest first", b"var_10\nvar_1\n", b"B\nA\n", b"var_10 var_1", b"B A", 2, {}, {}),
    ("last line without a line end", b"a\nb", b"X\nY\n", b"ab", b"Xb", 1, {"dos": True}, {}),
    ("new image without a line end", b"colour\n", b"color", b"a colour", b"a ", 1,
     {"dos": True}, {}),
    ("CR LF and 0x1A in the images", b"a\r\n\x1aq", b"b\r\n\r", b"a", b"b", 1, {"dos": True},
     {}),
    ("a last line without a line end is a line", b"a\nb", b"X\nY\n", b"ab", b"XY", 2, {}, {}),
    ("new image without a line end is used", b"colour\n", b"color", b"a colour", b"a color", 1,
     {}, {}),
    ("CR LF ends a line, a lone CR and 0x1A are bytes of it", b"a\r\n\x1aq\rz\n", b"b\r\nQ\n",
     b"a\x1aq\rz", b"bQ", 2, {}, {}),
    ("empty old line keeps its number", b"\nab\n", b"1\n2\n", b"ab", b"2", 1, {}, {}),
    ("no overlapping matches", b"aa\n", b"X\n", b"aaa", b"Xa", 1, {}, {}),
    ("replacements not rescanned", b"a\n", b"aa\n", b"aaa", b"aaaaaa", 3, {}, {}),
    ("a longer pattern fails at the end", b"abc\nb\n", b"X\nY\n", b"ab", b"aY", 1, {}, {}),
    ("long pattern", b"x" * 5000 + b"\n", b"Y\n", b"a" + b"x" * 5001, b"aYx", 1,
     {"linesize": 8000}, {}),
]

IDS = [c[0] for c in CASES]


def pieces(data, size):
    return [data[i:i + size] for i in range(0, len(data), size)] if size else [data]


@pytest.mark.parametrize("name,old,new,data,want,reps,build,opts", CASES, ids=IDS)
def test_case_every_way_in(name, old, new, data, want, reps, build, opts, tmp_path):
    r = mutar.Replacer.from_images(old, new, **build)
    for kind in (bytes, bytearray, memoryview):
        assert r.replace(kind(data), **opts) == want, kind
    out, counters = r.replace_counted(data, **opts)
    assert out == want
    assert counters.numreps == reps
    assert counters.byteswritten == len(want)
    for size in (1, 2, 7, 0):
        s = r.stream(**opts)
        got = b"".join(s.feed(p) for p in pieces(data, size)) + s.finish()
        assert got == want, size
        assert s.counters == counters, size
    (tmp_path / "in").write_bytes(data)
    (tmp_path / "old").write_bytes(old)
    if new is not None:
        (tmp_path / "new").write_bytes(new)
    fromfiles = mutar.Replacer.from_files(tmp_path / "old", None if new is None else tmp_path / "new",
                                          **build)
    for threads in (0, 1):
        c = fromfiles.replace_file(tmp_path / "in", str(tmp_path / "out"), threads=threads, **opts)
        assert (tmp_path / "out").read_bytes() == want
        assert c == counters


# name, pairs, input, output
PAIRS = [
    ("NUL is a byte", [(b"\0", b"<nul>"), (b"a\0b", b"X")], b"a\0b\0\0a", b"X<nul><nul>a"),
    ("first pair wins", [(b"ab", b"1"), (b"abc", b"2")], b"abc", b"1c"),
    ("None removes", [(b"cat", None), (b"dog", b"")], b"a cat, a dog", b"a , a "),
    ("empty old pattern never matches", [(b"", b"X"), (b"a", b"Y")], b"ba", b"bY"),
    ("bytes-like pairs", [(bytearray(b"ab"), memoryview(b"X"))], b"abab", b"XX"),
    ("a pattern of 100,000 bytes", [(b"ab" * 50000, b"!")], b"c" + b"ab" * 50001, b"c!ab"),
    ("no pairs", [], b"abc", b"abc"),
    ("output four times the input", [(b"a", b"aaaa")], b"ba" * 100000, b"baaaa" * 100000),
]


@pytest.mark.parametrize("name,pairs,data,want", PAIRS, ids=[p[0] for p in PAIRS])
def test_pairs(name, pairs, data, want):
    r = mutar.Replacer(pairs)
    assert r.replace(data) == want
    s = r.stream()
    assert b"".join(s.feed(p) for p in pieces(data, 3)) + s.finish() == want


def test_counters_of_the_worked_example():
    r = mutar.Replacer([(b"cat", b"dog"), (b"ca", b"X")])
    out, c = r.replace_counted(b"cab cat\n")
    assert out == b"Xb dog\n"
    assert tuple(c) == (8, 7, 2, 2, 2, 0)
    assert c.bytesread == 8 and c.lineswritten == 2
    _, c = r.replace_counted(b"cab cat\n", count_cycles=True)
    assert c.numcycles == 2  # the scans at the two c's: no other byte begins a pattern
    _, c = r.replace_counted(b"")
    assert tuple(c) == (0,) * 6


def test_shadowed_and_notes():
    r = mutar.Replacer.from_images(b"var_1\nvar_10\n\nab\na\nabc\n", b"")
    assert r.shadowed == ((1, 0), (5, 3))
    notes = r.notes
    assert notes["pairs"] == len(r) == 6
    assert notes["shadowed"] == 2
    assert notes["longest"] == 6
    assert (notes["old_cut_line"], notes["old_tail_unused"]) == (0, False)
    notes = mutar.Replacer.from_images(b"ab\nabcdefg\nb", b"1\n2\n", linesize=5, dos=True).notes
    assert (notes["old_cut_line"], notes["old_tail_unused"]) == (2, True)
    notes = mutar.Replacer.from_images(b"ab\nabcdefg\nb", b"1\n2\n", linesize=5).notes
    assert (notes["old_cut_line"], notes["old_tail_unused"], notes["pairs"]) == (0, False, 3)


@pytest.mark.parametrize("call", [
    lambda r: r.replace("cat"),
    lambda r: r.replace_counted("cat"),
    lambda r: r.stream().feed("cat"),
    lambda r: mutar.Replacer([("cat", b"dog")]),
    lambda r: mutar.Replacer([(b"cat", "dog")]),
    lambda r: mutar.Replacer.from_images("cat\n"),
], ids=["replace", "replace_counted", "feed", "old pattern", "new pattern", "image"])
def test_str_is_refused(call):
    r = mutar.Replacer([(b"cat", b"dog")])
    with pytest.raises(TypeError, match="not str: encode it first"):
        call(r)


def test_bad_pairs():
    with pytest.raises(TypeError):
        mutar.Replacer(b"cat")
    with pytest.raises(TypeError, match="pair 1 must be a tuple"):
        mutar.Replacer([(b"a", b"b"), b"cd"])
    with pytest.raises(ValueError, match="pair 0 must hold two items"):
        mutar.Replacer([(b"a", b"b", b"c")])
    with pytest.raises(ValueError, match="cap must be"):
        mutar.Replacer([(b"a", b"b")]).replace(b"a", cap=-1)
    # A strided view was called no bytes-like object at all.
    with pytest.raises(BufferError, match="data must be contiguous bytes, and this memoryview"):
        mutar.Replacer([(b"a", b"b")]).replace(memoryview(b"abab")[::2])
    # Unsigned formats wrapped: threads=-1 asked for 4294967295 threads.
    for call in (lambda r: r.replace(b"a", threads=-1),
                 lambda r: r.replace_counted(b"a", threads=2**32),
                 lambda r: r.replace_file("in", "out", threads=-1)):
        with pytest.raises(ValueError, match=r"^threads must be from 0 to 4294967295$"):
            call(mutar.Replacer([(b"a", b"b")]))
    with pytest.raises(ValueError, match=r"^linesize must be from 0 to 4294967295$"):
        mutar.Replacer.from_images(b"a\n", linesize=-1)


@pytest.mark.parametrize("old,new,newfile,line,text", [
    (b"a\n\\e\n", None, False, 2, b"\\e"),
    (b"a\nb\n", b"X\n\\q\n", True, 2, b"\\q"),
    (b"x\\x4 \n", None, False, 1, b"x\\x4 "),
], ids=["old image", "new image", "short hex escape"])
def test_illegal_escape(old, new, newfile, line, text):
    with pytest.raises(mutar.Error) as e:
        mutar.Replacer.from_images(old, new)
    assert e.value.status == 2
    assert (e.value.newfile, e.value.line, e.value.text) == (newfile, line, text)
    where = "new" if newfile else "old"
    assert str(e.value) == (f"an illegal escape in a pattern: {text.decode()} "
                            f"(line {line} of the {where} pattern file)")
    # Taken literally, the same lines are patterns.
    mutar.Replacer.from_images(old, new, literal=True)


def test_failures_carry_the_library_texts(tmp_path):
    r = mutar.Replacer([(b"a", b"b")])
    with pytest.raises(mutar.Error, match=r"^the input file could not be opened$"):
        r.replace_file(tmp_path / "absent", tmp_path / "out")
    (tmp_path / "in").write_bytes(b"a")
    with pytest.raises(mutar.Error, match=r"^the output file could not be created$"):
        r.replace_file(tmp_path / "in", tmp_path / "no" / "out")
    with pytest.raises(mutar.Error, match=r"^the output file is the input file$"):
        r.replace_file(tmp_path / "in", tmp_path / "in")
    assert (tmp_path / "in").read_bytes() == b"a"
    s = r.stream()
    assert s.feed(b"a") + s.finish() == b"b"
    with pytest.raises(mutar.Error, match=r"^the stream has ended$") as e:
        s.feed(b"a")
    assert e.value.status == 9
    with pytest.raises(mutar.Error, match=r"^a null pointer or a value out of range$"):
        mutar.Replacer.from_images(b"a\n", linesize=2)
    with pytest.raises(OSError):
        mutar.Replacer.from_files(tmp_path / "absent")


def test_stream_over_file_objects(tmp_path):
    data = b"".join(b"line %d: the cat sat on the mat\n" % i for i in range(5000))
    (tmp_path / "in").write_bytes(data)
    r = mutar.Replacer([(b"cat", b"dog"), (b"mat", b"rug")])
    s = r.stream()
    with open(tmp_path / "in", "rb") as src, open(tmp_path / "out", "wb") as dst:
        for piece in iter(functools.partial(src.read, 4093), b""):
            dst.write(s.feed(piece))
        dst.write(s.finish())
    assert (tmp_path / "out").read_bytes() == data.replace(b"cat", b"dog").replace(b"mat", b"rug")
    assert s.counters.numreps == 10000


def test_stream_gives_back_a_large_output():
    # A stream kept the room of its largest output until it was collected.
    import tracemalloc
    s = mutar.Replacer([(b"cat", b"dog")]).stream()
    tracemalloc.start()
    try:
        before = tracemalloc.get_traced_memory()[0]
        assert len(s.feed(b"a" * (32 << 20))) > (31 << 20)
        kept = tracemalloc.get_traced_memory()[0] - before
    finally:
        tracemalloc.stop()
    assert kept < (4 << 20)


def words(n, seed):
    """n pseudo-random words of a small alphabet, twelve to a line."""
    rng = random.Random(seed)
    vocab = [b"abcdefgh"[i:i + k] for i in range(8) for k in range(1, 5)]
    ws = rng.choices(vocab, k=n)
    return b"".join(b" ".join(ws[i:i + 12]) + b"\n" for i in range(0, n, 12))


def oracle(pairs, data):
    """Leftmost first by list order, as an alternation of re."""
    table = {}
    for o, n in pairs:
        table.setdefault(o, n)
    rx = re.compile(b"|".join(re.escape(o) for o, _ in pairs))
    return rx.sub(lambda m: table[m[0]], data)


PAIRS10MB = [(w, w.upper() + b"!") for w in (b"abc", b"ab", b"bcd", b"cdefg", b"h", b"fgh",
                                                b"efgh", b"e f", b"dc", b"gha")]


def test_ten_megabytes_on_every_core(tmp_path):
    data = words(3_200_000, 7)
    assert len(data) > 10_000_000
    want = oracle(PAIRS10MB, data)
    r = mutar.Replacer(PAIRS10MB)
    out, c = r.replace_counted(data)
    assert out == want
    assert r.replace_counted(data, threads=1) == (want, c)
    (tmp_path / "in").write_bytes(data)
    for threads in (0, 1, 3):
        got = r.replace_file(tmp_path / "in", tmp_path / "out", threads=threads)
        assert (tmp_path / "out").read_bytes() == want, threads
        assert got == c, threads
    s = r.stream()
    assert b"".join(s.feed(p) for p in pieces(data, 1 << 16)) + s.finish() == want


def test_one_list_from_many_threads():
    r = mutar.Replacer(PAIRS10MB)
    inputs = [words(40_000, seed) for seed in range(8)]
    wants = [oracle(PAIRS10MB, d) for d in inputs]
    got = [None] * len(inputs)

    def work(i):
        if i % 2:
            s = r.stream()
            got[i] = b"".join(s.feed(p) for p in pieces(inputs[i], 7 + i)) + s.finish()
        else:
            got[i] = r.replace(inputs[i])

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(inputs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert got == wants


def test_version():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    with open(os.path.join(root, "CMakeLists.txt")) as f:
        assert f"project(mutar VERSION {mutar.__version__}" in f.read()
