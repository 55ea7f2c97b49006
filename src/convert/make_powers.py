#!/usr/bin/env python3
"""Generates (and checks) the table of powers of ten in src/convert/number.cc.

The table holds the extended (x87 80-bit) values nearest to 10^(8 * 2^j) for
j = 0..9, i.e. 10^8, 10^16, ..., 10^4096. Each is computed here with exact
integer arithmetic: the exact power 10^N is rounded to 64 significant bits,
round-to-nearest with ties to even, and written as its exact bit pattern
{significand, sign and biased exponent}, with the same value as a hex float
0x1.<16 hex digits>p+E in the comment (the 16 hex digits hold the 63 fraction
bits followed by one zero bit).

  python3 make_powers.py           prints the C++ table initialiser
  python3 make_powers.py --check F  reads the bit patterns and the hex floats in F
                                    (number.cc) with exact Fractions and checks that
                                    both are the nearest 64-bit value to their power
                                    (exit 1 if not)
"""
import re
import sys
from fractions import Fraction

SIGNIFICAND_BITS = 64
EXPONENT_BIAS = 16383


def nearest_extended(n):
    """(significand, exponent) with significand in [2^63, 2^64) and
    significand * 2^exponent the value nearest to n (ties to even)."""
    assert n > 0
    bits = n.bit_length()
    shift = bits - SIGNIFICAND_BITS
    if shift <= 0:
        return n << -shift, shift
    significand = n >> shift
    remainder = n - (significand << shift)
    half = 1 << (shift - 1)
    if remainder > half or (remainder == half and significand & 1):
        significand += 1
        if significand == 1 << SIGNIFICAND_BITS:
            significand >>= 1
            shift += 1
    return significand, shift


def hex_literal(significand, exponent):
    """0x1.xxxxxxxxxxxxxxxxp+E for significand * 2^exponent."""
    assert (1 << 63) <= significand < (1 << 64)
    fraction = (significand - (1 << 63)) << 1  # 63 fraction bits + one 0 bit = 64 bits
    return "0x1.%016xp%+d" % (fraction, exponent + 63)


def bit_pattern(significand, exponent):
    """{0x<significand>, 0x<sign and biased exponent>} for significand * 2^exponent."""
    assert (1 << 63) <= significand < (1 << 64)
    biased = exponent + 63 + EXPONENT_BIAS
    assert 0 < biased < 0x7FFF
    return "{0x%016X, 0x%04X}" % (significand, biased)


def parse_hex_literal(text):
    m = re.fullmatch(r"0x1\.([0-9a-fA-F]+)p([+-]\d+)", text)
    assert m, text
    digits, exponent = m.group(1), int(m.group(2))
    value = Fraction(1) + Fraction(int(digits, 16), 16 ** len(digits))
    return value * Fraction(2) ** exponent


def parse_bit_pattern(significand, sign_exponent):
    significand, sign_exponent = int(significand, 16), int(sign_exponent, 16)
    if sign_exponent >> 15 or not significand >> 63:
        return None  # negative, or without the integer bit: never a power of ten here
    return Fraction(significand) * Fraction(2) ** (sign_exponent - EXPONENT_BIAS - 63)


def table():
    rows = []
    for j in range(10):
        significand, exponent = nearest_extended(10 ** (8 << j))
        rows.append((8 << j, bit_pattern(significand, exponent), hex_literal(significand, exponent)))
    return rows


def check(path):
    source = open(path, encoding="ascii").read()
    pattern = (r"\{0x([0-9a-fA-F]{16}), 0x([0-9a-fA-F]{4})\},\s*//\s*10\^(\d+)\s*=\s*"
               r"(0x1\.[0-9a-fA-F]+p[+-]\d+)")
    found = re.findall(pattern, source)
    if len(found) != 10:
        print("expected 10 table entries, found %d" % len(found))
        return 1
    failures = 0
    for (significand, sign_exponent, power, literal), (want_power, _, _) in zip(found, table()):
        power = int(power)
        exact = Fraction(10 ** power)
        value = parse_bit_pattern(significand, sign_exponent)
        nearest_significand, exponent = nearest_extended(10 ** power)
        nearest = Fraction(nearest_significand) * Fraction(2) ** exponent
        ulp = Fraction(2) ** exponent
        ok = (power == want_power and value == nearest and parse_hex_literal(literal) == nearest
              and abs(nearest - exact) <= ulp / 2)
        print("%s 10^%-4d {0x%s, 0x%s} %s  error %.3g ulp" % (
            "ok  " if ok else "FAIL", power, significand, sign_exponent, literal,
            float((nearest - exact) / ulp)))
        failures += not ok
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        sys.exit(check(sys.argv[2]))
    for power, pattern, literal in table():
        print("    %s,  // 10^%d = %s" % (pattern, power, literal))
