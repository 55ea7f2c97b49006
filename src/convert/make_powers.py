#!/usr/bin/env python3
"""Generates (and checks) the table of powers of ten in src/convert/number.cc.

The table holds the extended (x87 80-bit) values nearest to 10^(8 * 2^j) for
j = 0..9, i.e. 10^8, 10^16, ..., 10^4096. Each is computed here with exact
integer arithmetic: the exact power 10^N is rounded to 64 significant bits,
round-to-nearest with ties to even, and written as a long double hex-float
literal 0x1.<16 hex digits>p+E L (the 16 hex digits hold the 63 fraction bits
followed by one zero bit).

  python3 make_powers.py           prints the C++ table initialiser
  python3 make_powers.py --check F  parses the literals in F (number.cc) with
                                    exact Fractions and checks that each is the
                                    nearest 64-bit value to its power (exit 1 if not)
"""
import re
import sys
from fractions import Fraction

SIGNIFICAND_BITS = 64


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
    """0x1.xxxxxxxxxxxxxxxxp+E L for significand * 2^exponent."""
    assert (1 << 63) <= significand < (1 << 64)
    fraction = (significand - (1 << 63)) << 1  # 63 fraction bits + one 0 bit = 64 bits
    return "0x1.%016xp%+dL" % (fraction, exponent + 63)


def parse_hex_literal(text):
    m = re.fullmatch(r"0x1\.([0-9a-fA-F]+)p([+-]\d+)L", text)
    assert m, text
    digits, exponent = m.group(1), int(m.group(2))
    value = Fraction(1) + Fraction(int(digits, 16), 16 ** len(digits))
    return value * Fraction(2) ** exponent


def table():
    return [(8 << j, hex_literal(*nearest_extended(10 ** (8 << j)))) for j in range(10)]


def check(path):
    source = open(path, encoding="ascii").read()
    found = re.findall(r"(0x1\.[0-9a-fA-F]+p[+-]\d+L),\s*//\s*10\^(\d+)", source)
    if len(found) != 10:
        print("expected 10 table literals, found %d" % len(found))
        return 1
    failures = 0
    for (literal, power), (want_power, _) in zip(found, table()):
        power = int(power)
        exact = Fraction(10 ** power)
        value = parse_hex_literal(literal)
        significand, exponent = nearest_extended(10 ** power)
        nearest = Fraction(significand) * Fraction(2) ** exponent
        ulp = Fraction(2) ** exponent
        ok = power == want_power and value == nearest and abs(value - exact) <= ulp / 2
        print("%s 10^%-4d %s  error %.3g ulp" % ("ok  " if ok else "FAIL", power, literal,
                                                float((value - exact) / ulp)))
        failures += not ok
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        sys.exit(check(sys.argv[2]))
    for power, literal in table():
        print("    %s,  // 10^%d" % (literal, power))
