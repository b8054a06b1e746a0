#!/usr/bin/env python3
"""Writes src/platform/gbk_table_data.h from the Windows build's answers.

    ninja -C build/mingw dump_cp936        # the Windows build's dump program
    wine build/mingw/bin/dump_cp936.exe > cp936.txt
    tools/cp936/generate_gbk_table.py cp936.txt > src/platform/gbk_table_data.h

dump_cp936.cc prints what the Windows build (code page 936 through
MultiByteToWideChar / WideCharToMultiByte) makes of every single byte, every
pair and every code unit. Before writing anything the dump is checked:

  * encoding is decoding backwards, plus U+F8F5 -> FF (a byte that decodes to
    no character alone);
  * against glibc's CP936 (through iconv), the only differences are the pairs
    that code page 936 maps to the private-use characters U+E000-U+E864, in
    byte order, with the three user-defined areas first, and the encodings of
    those characters and of U+F8F5.

Any other difference stops the script: the table would then hold something
nobody has looked at.
"""
import ctypes
import ctypes.util
import sys

LEADS = range(0x81, 0xFF)
TRAILS = range(0x40, 0xFF)


def read_dump(path):
    decode, encode = {}, {}
    with open(path, encoding="ascii") as f:
        for line in f:
            kind, a, b = line.split()
            if kind == "D":
                decode[bytes.fromhex(a)] = int(b, 16)
            elif kind == "E":
                encode[int(a, 16)] = bytes.fromhex(b)
            else:
                raise SystemExit("unexpected line: " + line)
    return decode, encode


class Glibc:
    """glibc's iconv, one whole input per call, from the initial state."""

    def __init__(self):
        libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        libc.iconv_open.restype = ctypes.c_void_p
        libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        libc.iconv.restype = ctypes.c_size_t
        libc.iconv.argtypes = [ctypes.c_void_p] + [ctypes.c_void_p] * 4
        self.libc = libc
        self.to_utf16 = libc.iconv_open(b"UTF-16LE", b"CP936")
        self.to_gbk = libc.iconv_open(b"CP936", b"UTF-16LE")

    def convert(self, cd, data):
        src = ctypes.create_string_buffer(data, len(data))
        dst = ctypes.create_string_buffer(16)
        src_p = ctypes.c_char_p(ctypes.addressof(src))
        dst_p = ctypes.c_char_p(ctypes.addressof(dst))
        src_left = ctypes.c_size_t(len(data))
        dst_left = ctypes.c_size_t(16)
        self.libc.iconv(cd, None, None, None, None)
        r = self.libc.iconv(cd, ctypes.byref(src_p), ctypes.byref(src_left),
                            ctypes.byref(dst_p), ctypes.byref(dst_left))
        if r == ctypes.c_size_t(-1).value or src_left.value != 0:
            return None
        return dst.raw[:16 - dst_left.value]

    def decode(self, data):
        out = self.convert(self.to_utf16, data)
        if out is None or len(out) != 2:
            return None
        return int.from_bytes(out, "little")

    def encode(self, unit):
        return self.convert(self.to_gbk, unit.to_bytes(2, "little"))


def user_defined_areas():
    """The pairs of the three user-defined areas, in the order their
    private-use characters follow."""
    for leads, trails in ((range(0xAA, 0xB0), range(0xA1, 0xFF)),
                          (range(0xF8, 0xFF), range(0xA1, 0xFF)),
                          (range(0xA1, 0xA8), [t for t in range(0x40, 0xA1) if t != 0x7F])):
        for lead in leads:
            for trail in trails:
                yield bytes([lead, trail])


def check(decode, encode):
    backwards = {unit: gbk for gbk, unit in decode.items()}
    if len(backwards) != len(decode):
        raise SystemExit("two byte sequences decode to one character")
    extra = {u: g for u, g in encode.items() if backwards.get(u) != g}
    missing = [u for u in backwards if u not in encode]
    if extra != {0xF8F5: b"\xff"} or missing or b"\xff" in decode:
        raise SystemExit("encoding is not decoding backwards plus U+F8F5 -> FF: %r %r" %
                         (extra, missing))

    glibc = Glibc()
    windows_only = []
    for b in range(0x80, 0x100):
        seq = bytes([b])
        if glibc.decode(seq) != decode.get(seq):
            raise SystemExit("byte %02X differs from glibc" % b)
    for lead in LEADS:
        for trail in TRAILS:
            seq = bytes([lead, trail])
            ours, theirs = decode.get(seq), glibc.decode(seq)
            if ours == theirs:
                continue
            if theirs is not None:
                raise SystemExit("pair %s differs from glibc" % seq.hex())
            windows_only.append(seq)
    # The user-defined areas first, area by area; then the rest in byte order.
    areas = list(user_defined_areas())
    in_areas = set(areas)
    expected = areas + [seq for seq in windows_only if seq not in in_areas]
    if sorted(windows_only) != sorted(areas + expected[len(areas):]) or \
            [decode[seq] for seq in expected] != list(range(0xE000, 0xE865)):
        raise SystemExit("the pairs glibc lacks are not U+E000-U+E864 as expected")
    for unit in range(0x80, 0x10000):
        if 0xD800 <= unit <= 0xDFFF:
            continue
        theirs = glibc.encode(unit)
        if encode.get(unit) != theirs and not (0xE000 <= unit <= 0xE864 or unit == 0xF8F5):
            raise SystemExit("U+%04X encodes unlike glibc" % unit)
    return len(windows_only), len(areas)


def literal_of(unit):
    # Ideographs as themselves, so that the file reads as the characters in
    # GBK order; everything else (symbols, private use, holes) escaped.
    if unit == 0:
        return "\\0"
    if 0x4E00 <= unit <= 0x9FFF:
        return chr(unit)
    return "\\u%04X" % unit


def write(decode):
    out = sys.stdout
    out.write("// Generated by tools/cp936/generate_gbk_table.py from the Windows build's\n"
              "// answers (tools/cp936/dump_cp936.cc under Wine). Do not edit.\n"
              "//\n"
              "// The definitions of platform/gbk_tables.h; included by gbk_tables.cc only.\n"
              "#ifndef SPMORV_PLATFORM_GBK_TABLE_DATA_H_\n"
              "#define SPMORV_PLATFORM_GBK_TABLE_DATA_H_\n\n"
              "#include \"platform/gbk_tables.h\"\n\n"
              "namespace spmorv::gbk {\n\n")
    out.write("static_assert(kFirstLead == 0x%02X && kLastLead == 0x%02X && kFirstTrail == 0x%02X &&\n"
              "              kLastTrail == 0x%02X);\n\n" % (LEADS[0], LEADS[-1], TRAILS[0], TRAILS[-1]))
    out.write("constexpr char16_t kByteCharacters[128] = {\n")
    row = ["0x%04X" % decode.get(bytes([b]), 0) for b in range(0x80, 0x100)]
    for i in range(0, 128, 8):
        out.write("    " + ", ".join(row[i:i + 8]) + ",\n")
    out.write("};\n\n")
    out.write("// A code unit that encodes to a byte which, alone, decodes to no character.\n"
              "constexpr char16_t kOneWayUnit = 0xF8F5;\n"
              "constexpr unsigned char kOneWayByte = 0xFF;\n\n")
    out.write("// One row a lead byte, one unit a trail byte; \\0 where the pair is none.\n"
              "constexpr char16_t kPairCharacters[kLastLead - kFirstLead + 1][kTrails + 1] = {\n")
    for lead in LEADS:
        units = [decode.get(bytes([lead, t]), 0) for t in TRAILS]
        out.write("    // %02X\n" % lead)
        for i in range(0, len(units), 64):
            out.write("    u\"" + "".join(literal_of(u) for u in units[i:i + 64]) + "\"\n")
        out.write("    ,\n")
    out.write("};\n\n}  // namespace spmorv::gbk\n\n"
              "#endif  // SPMORV_PLATFORM_GBK_TABLE_DATA_H_\n")


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    decode, encode = read_dump(sys.argv[1])
    windows_only, areas = check(decode, encode)
    sys.stderr.write("%d pairs and bytes; %d beyond glibc's, %d of them user-defined\n" %
                     (len(decode), windows_only, areas))
    write(decode)


if __name__ == "__main__":
    main()
